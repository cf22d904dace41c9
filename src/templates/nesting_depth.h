#pragma once

#include <cstddef>

#include <pugixml.hpp>

// The template walk, the item walk and the merge into a map each recurse
// once per level of a template's tree (an item is never deeper than its
// template, and the merge follows the item), so a template nested deeper than
// this is refused when it is loaded. Real catalogs nest a handful of levels;
// at this bound the deepest of those walks takes about a third of a 1 MB
// stack.
constexpr std::size_t MaxTemplateNestingDepth = 500;

// The level of the deepest node beneath the root, the root's children being
// at level 1; 0 for a root without children. Counted without recursion, so
// that a tree of any depth can be measured.
std::size_t NestingDepth(pugi::xml_node root);
