#include "templates/catalog_document.h"

#include "support/constants.h"

pugi::xml_node FirstCatalogElement(const pugi::xml_node& document)
{
    for (const pugi::xml_node& child : document.children()) {
        if (child.type() == pugi::node_element && CatalogNodeName == child.name()) {
            return child;
        }
    }
    return pugi::xml_node();
}
