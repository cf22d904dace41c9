#include "templates/attribute_value.h"

#include <new>

namespace {

std::size_t CountAttributes(pugi::xml_node node)
{
    std::size_t count = 0;
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute; attribute = attribute.next_attribute()) {
        ++count;
    }
    return count;
}

bool SameShape(pugi::xml_node original, pugi::xml_node copy)
{
    if (CountAttributes(original) != CountAttributes(copy)) {
        return false;
    }
    pugi::xml_node originalChild = original.first_child();
    pugi::xml_node copyChild = copy.first_child();
    for (; originalChild && copyChild;
         originalChild = originalChild.next_sibling(), copyChild = copyChild.next_sibling()) {
        if (!SameShape(originalChild, copyChild)) {
            return false;
        }
    }
    return !originalChild && !copyChild;
}

}  // namespace

void WriteAttributeValue(pugi::xml_attribute attribute, const std::string& value)
{
    if (!attribute.set_value(value.c_str())) {
        throw std::bad_alloc();
    }
}

pugi::xml_node AppendCompleteCopy(pugi::xml_node parent, pugi::xml_node original)
{
    const pugi::xml_node copy = parent.append_copy(original);
    if (!copy || !SameShape(original, copy)) {
        throw std::bad_alloc();
    }
    return copy;
}
