#pragma once

#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

// How a generated node is recognised among the children of a map node: its
// element name and the attribute values it must carry. The values are kept as
// data and compared as values, so no value can change what is selected.
struct XPathStep {
    // Empty for a node without a name, which never has a counterpart.
    std::string elementName;
    // (attribute name, value) pairs a candidate must all carry, in the order
    // of the generated node; empty for a step on the bare name.
    std::vector<std::pair<std::string, std::string>> attributes;

    bool operator==(const XPathStep& other) const
    {
        return elementName == other.elementName && attributes == other.attributes;
    }
};

// Returns the first child of the context, in document order, that stands for
// the same object or field as the generated node, or a null node.
pugi::xml_node FindMatchingNode(pugi::xml_node context, pugi::xml_node generated);

// Whether the candidate is an element of the step's name that carries every
// (attribute name, value) pair of the step.
bool MatchesStep(pugi::xml_node candidate, const XPathStep& step);

// The step that identifies the node: a key attribute, all attributes, its
// first attribute or its bare name, by fixed rules.
XPathStep BuildXPathStep(pugi::xml_node node);

// The step on the node's name and the one attribute.
XPathStep BuildXPathStepWithAttribute(pugi::xml_attribute attribute, pugi::xml_node node);

// The step on the node's name and all of its attributes; the bare name for a
// node without attributes.
XPathStep BuildXPathStepWithAllAttributes(pugi::xml_node node);
