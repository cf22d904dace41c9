/*
 * Turns pugixml's silent allocation failures into std::bad_alloc. A value write that returns false
 * throws, and so does a copy that comes back null or with fewer nodes or attributes than its
 * original. SameShape walks the original and the copy in step, depth first, to tell a partial copy
 * from a whole one.
 */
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

// Whether the copy has the original's nodes and, on each, as many
// attributes, walking both trees side by side without recursion.
bool SameShape(pugi::xml_node original, pugi::xml_node copy)
{
    pugi::xml_node a = original;
    pugi::xml_node b = copy;
    for (;;) {
        if (CountAttributes(a) != CountAttributes(b) || !a.first_child() != !b.first_child()) {
            return false;
        }
        if (a.first_child()) {
            a = a.first_child();
            b = b.first_child();
            continue;
        }
        // Climbing back up: wherever a has no next sibling, b must have none either. The walk
        // stops at original, so it never leaves the copied subtree.
        while (a != original && !a.next_sibling()) {
            if (b.next_sibling()) {
                return false;
            }
            a = a.parent();
            b = b.parent();
        }
        if (a == original) {
            return true;
        }
        if (!b.next_sibling()) {
            return false;
        }
        a = a.next_sibling();
        b = b.next_sibling();
    }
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
    // A null copy and a short copy are treated alike, so the caller sees one exception for either.
    if (!copy || !SameShape(original, copy)) {
        throw std::bad_alloc();
    }
    return copy;
}
