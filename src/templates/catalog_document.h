#pragma once

#include <string>

#include <pugixml.hpp>

// The document's first top-level element named "Catalog", whose children are
// the objects; the null node when it has none.
pugi::xml_node FirstCatalogElement(pugi::xml_node document);

// Gives the value of the node's first attribute of that name (empty when it
// has none) and removes every attribute of that name: pugixml loads a name
// written twice on one element, and no copy of it may stay behind.
std::string TakeAttribute(pugi::xml_node node, const std::string& name);
