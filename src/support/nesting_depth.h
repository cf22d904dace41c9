#pragma once

#include <cstddef>
#include <string>

#include <pugixml.hpp>

// The template walk, the item walk and the merge into a map each recurse
// once per level of a template's tree (an item is never deeper than its
// template, and the merge follows the item), and the library's own removal of
// a map object recurses once per level of that object; so a template or a map
// catalog nested deeper than this is refused when it is loaded. Real catalogs
// nest a handful of levels; at this bound the deepest of those walks takes
// about a third of a 1 MB stack.
constexpr std::size_t MaxNestingDepth = 500;

// The level of the deepest element beneath the root, the root's child
// elements being at level 1; 0 for a root without child elements. Only
// elements count: the text inside the innermost element adds no level.
// Counted without recursion, so that a tree of any depth can be measured.
std::size_t NestingDepth(pugi::xml_node root);

// Empty when the document loaded from the file keeps within MaxNestingDepth;
// otherwise the reason, which names the file and the bound, for the loader's
// caller to log behind its own prefix.
std::string NestingDepthProblem(pugi::xml_node root, const std::string& filePath);
