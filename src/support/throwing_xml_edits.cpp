#include "support/throwing_xml_edits.h"

#include <cstddef>
#include <new>
#include <string>

#include "support/xml_memory.h"

namespace {

bool BothEmptyOrNot(const char* original, const char* copy)
{
    return (*original == '\0') == (*copy == '\0');
}

// A text that pugixml could not allocate for the copy is left empty there.
bool SameAttributesAndTexts(pugi::xml_node original, pugi::xml_node copy)
{
    if (!BothEmptyOrNot(original.name(), copy.name()) || !BothEmptyOrNot(original.value(), copy.value())) {
        return false;
    }
    pugi::xml_attribute a = original.first_attribute();
    pugi::xml_attribute b = copy.first_attribute();
    for (; a && b; a = a.next_attribute(), b = b.next_attribute()) {
        if (!BothEmptyOrNot(a.name(), b.name()) || !BothEmptyOrNot(a.value(), b.value())) {
            return false;
        }
    }
    return !a && !b;
}

// Whether the copy has the original's nodes and, on each, as many
// attributes and every text, walking both trees side by side without
// recursion.
bool SameShape(pugi::xml_node original, pugi::xml_node copy)
{
    pugi::xml_node a = original;
    pugi::xml_node b = copy;
    for (;;) {
        if (!SameAttributesAndTexts(a, b) || !a.first_child() != !b.first_child()) {
            return false;
        }
        if (a.first_child()) {
            a = a.first_child();
            b = b.first_child();
            continue;
        }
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

// Whether pugixml could allocate everything that a copy needed. Where it
// takes its memory from AllocateXmlMemory, which counts the blocks it could
// not give, a copy made without a new failure is whole; elsewhere the copy is
// walked and compared with the original.
class CopyCheck {
public:
    CopyCheck()
        : counted_(pugi::get_memory_allocation_function() == AllocateXmlMemory),
          failuresBefore_(XmlAllocationFailures())
    {
    }

    bool Whole(pugi::xml_node original, pugi::xml_node copy) const
    {
        return counted_ ? XmlAllocationFailures() == failuresBefore_ : SameShape(original, copy);
    }

private:
    bool counted_;
    std::size_t failuresBefore_;
};

}  // namespace

void WriteAttributeValue(pugi::xml_attribute attribute, const std::string& value)
{
    if (!attribute.set_value(value.c_str())) {
        throw std::bad_alloc();
    }
}

pugi::xml_node AppendCompleteCopy(pugi::xml_node parent, pugi::xml_node original)
{
    const CopyCheck check;
    const pugi::xml_node copy = parent.append_copy(original);
    if (!copy || !check.Whole(original, copy)) {
        throw std::bad_alloc();
    }
    return copy;
}

void AppendAttributeCopy(pugi::xml_node node, pugi::xml_attribute attribute)
{
    // pugixml appends the attribute even when it cannot allocate its texts,
    // and leaves them empty.
    const pugi::xml_attribute copy = node.append_copy(attribute);
    if (!copy || !BothEmptyOrNot(attribute.name(), copy.name()) || !BothEmptyOrNot(attribute.value(), copy.value())) {
        throw std::bad_alloc();
    }
}

void ReplaceAttributesWithCopies(pugi::xml_node node, pugi::xml_node source)
{
    node.remove_attributes();
    for (pugi::xml_attribute attribute : source.attributes()) {
        AppendAttributeCopy(node, attribute);
    }
}

pugi::xml_node AppendChildElement(pugi::xml_node parent, const std::string& name)
{
    const pugi::xml_node child = parent.append_child(name.c_str());
    if (!child) {
        throw std::bad_alloc();
    }
    // pugixml keeps the node when it cannot allocate its name, which would
    // then be written as an element without a name.
    if (!BothEmptyOrNot(name.c_str(), child.name())) {
        parent.remove_child(child);
        throw std::bad_alloc();
    }
    return child;
}

void ResetToCompleteCopy(pugi::xml_document& document, const pugi::xml_document& prototype)
{
    const CopyCheck check;
    document.reset(prototype);
    if (!check.Whole(prototype, document)) {
        throw std::bad_alloc();
    }
}
