#pragma once

#include <pugixml.hpp>

// Whether the ancestor lies above the node, below the document node; a node
// is no strict descendant of itself.
bool IsStrictDescendantOf(pugi::xml_node node, pugi::xml_node ancestor);
