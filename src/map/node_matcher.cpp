#include "map/node_matcher.h"

#include <cstring>

namespace {

// Attributes that identify a node by themselves.
const char* const KeyAttributeNames[] = {"id", "index", "Terms", "CardId"};
// A node whose name contains one of these is identified by all its attributes.
const char* const AllAttributeNodeNameParts[] = {"Array"};
// A node with one of these names is identified by all its attributes.
const char* const AllAttributeNodeNames[] = {"Cost", "Effect", "LayoutButtons"};

bool IsKeyAttribute(pugi::xml_attribute attribute)
{
    for (const char* key : KeyAttributeNames) {
        if (std::strcmp(attribute.name(), key) == 0) {
            return true;
        }
    }
    return false;
}

bool IsIdentifiedByAllAttributes(pugi::xml_node node)
{
    const std::string name = node.name();
    for (const char* part : AllAttributeNodeNameParts) {
        if (name.find(part) != std::string::npos) {
            return true;
        }
    }
    for (const char* listed : AllAttributeNodeNames) {
        if (name == listed) {
            return true;
        }
    }
    return false;
}

// strcmp stops at the first difference; comparing a std::string with a
// C string would measure the C string first, for every candidate.
bool SameText(const std::string& text, const char* other)
{
    return std::strcmp(text.c_str(), other) == 0;
}

// Like an XPath attribute test: some attribute of that name holds the value.
bool HasAttributeValue(pugi::xml_node candidate, const std::string& name, const std::string& value)
{
    for (pugi::xml_attribute attribute : candidate.attributes()) {
        if (SameText(name, attribute.name()) && SameText(value, attribute.value())) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool MatchesStep(pugi::xml_node candidate, const XPathStep& step)
{
    if (candidate.type() != pugi::node_element || !SameText(step.elementName, candidate.name())) {
        return false;
    }
    for (const auto& required : step.attributes) {
        if (!HasAttributeValue(candidate, required.first, required.second)) {
            return false;
        }
    }
    return true;
}

pugi::xml_node FindMatchingNode(pugi::xml_node context, pugi::xml_node generated)
{
    const XPathStep step = BuildXPathStep(generated);
    if (step.elementName.empty()) {
        return pugi::xml_node();
    }
    for (pugi::xml_node candidate : context.children()) {
        if (MatchesStep(candidate, step)) {
            return candidate;
        }
    }
    return pugi::xml_node();
}

XPathStep BuildXPathStep(pugi::xml_node node)
{
    for (pugi::xml_attribute attribute : node.attributes()) {
        if (IsKeyAttribute(attribute)) {
            return BuildXPathStepWithAttribute(attribute, node);
        }
    }
    if (IsIdentifiedByAllAttributes(node)) {
        return BuildXPathStepWithAllAttributes(node);
    }
    if (node.first_attribute() && node.first_child()) {
        return BuildXPathStepWithAttribute(node.first_attribute(), node);
    }
    return XPathStep{node.name(), {}};
}

XPathStep BuildXPathStepWithAttribute(pugi::xml_attribute attribute, pugi::xml_node node)
{
    return XPathStep{node.name(), {{attribute.name(), attribute.value()}}};
}

XPathStep BuildXPathStepWithAllAttributes(pugi::xml_node node)
{
    XPathStep step{node.name(), {}};
    for (pugi::xml_attribute attribute : node.attributes()) {
        step.attributes.emplace_back(attribute.name(), attribute.value());
    }
    return step;
}
