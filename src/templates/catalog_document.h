#pragma once

#include <pugixml.hpp>

// The document's first top-level element named "Catalog", whose children are
// the objects; the null node when it has none.
pugi::xml_node FirstCatalogElement(const pugi::xml_node& document);
