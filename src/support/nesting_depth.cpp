/*
 * Measures how deeply elements nest below a node, walking them depth first in a loop and skipping
 * non-element nodes. The node itself is not counted, so a lone child element gives 1.
 * NestingDepthProblem gives a message above MaxNestingDepth, else an empty string.
 */
#include "support/nesting_depth.h"

namespace {

pugi::xml_node FirstChildElement(pugi::xml_node node)
{
    pugi::xml_node child = node.first_child();
    while (child && child.type() != pugi::node_element) {
        child = child.next_sibling();
    }
    return child;
}

pugi::xml_node NextSiblingElement(pugi::xml_node node)
{
    pugi::xml_node sibling = node.next_sibling();
    while (sibling && sibling.type() != pugi::node_element) {
        sibling = sibling.next_sibling();
    }
    return sibling;
}

}  // namespace

std::size_t NestingDepth(pugi::xml_node root)
{
    std::size_t deepest = 0;
    std::size_t depth = 0;
    pugi::xml_node node = FirstChildElement(root);
    while (node) {
        ++depth;
        if (depth > deepest) {
            deepest = depth;
        }
        const pugi::xml_node child = FirstChildElement(node);
        if (child) {
            node = child;
            continue;
        }
        // Climbs to the nearest ancestor that has a later sibling element.
        pugi::xml_node next = NextSiblingElement(node);
        // depth > 1 keeps the climb below root: at depth 1, a missing sibling ends the walk.
        while (!next && depth > 1) {
            node = node.parent();
            --depth;
            next = NextSiblingElement(node);
        }
        node = next;
        // The sibling sits at the same depth, and the loop's increment restores it: with
        // <r><a><b/></a><c/></r> walked from r, b reaches 2, then c is back at 1.
        --depth;
    }
    return deepest;
}

std::string NestingDepthProblem(pugi::xml_node root, const std::string& filePath)
{
    if (NestingDepth(root) <= MaxNestingDepth) {
        return std::string();
    }
    return filePath + " is nested more than " + std::to_string(MaxNestingDepth) + " levels deep.";
}
