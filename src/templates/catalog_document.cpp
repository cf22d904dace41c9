/*
 * Finds a document's catalog element and removes attributes from a node, keeping the value of the
 * first one removed.
 */
#include "templates/catalog_document.h"

#include "support/constants.h"

pugi::xml_node FirstCatalogElement(pugi::xml_node document)
{
    for (pugi::xml_node child : document.children()) {
        if (child.type() == pugi::node_element && CatalogNodeName == child.name()) {
            return child;
        }
    }
    return pugi::xml_node();
}

std::string TakeAttribute(pugi::xml_node node, const std::string& name)
{
    // Read before the loop, because the loop removes the attribute that this value comes from.
    const std::string value = node.attribute(name.c_str()).value();
    // One pass, so that many copies of the name cost no more than reading them.
    for (pugi::xml_attribute attribute = node.first_attribute(); attribute;) {
        // Taken before any removal, because a removed attribute can no longer be stepped from.
        const pugi::xml_attribute next = attribute.next_attribute();
        if (name == attribute.name()) {
            node.remove_attribute(attribute);
        }
        attribute = next;
    }
    return value;
}
