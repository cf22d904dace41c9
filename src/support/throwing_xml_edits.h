#pragma once

// Edits of pugixml documents that raise std::bad_alloc where pugixml itself
// fails quietly when it cannot allocate: a false result, no node, or a copy
// that silently lacks the texts it could not allocate. Every edit that makes
// an item or changes the map goes through these, so that a failed allocation
// fails the run instead of leaving a partial value, node or object to be
// written.

#include <string>

#include <pugixml.hpp>

// Sets the attribute's value. pugixml reports a failed allocation only by a
// false result; it is raised as std::bad_alloc so that the run fails instead
// of keeping a value that was never replaced.
void WriteAttributeValue(pugi::xml_attribute attribute, const std::string& value);

// Appends a deep copy of the node as the last child of the parent, raising
// std::bad_alloc when pugixml could not allocate the whole copy (it then
// returns no node, or silently leaves out the parts it could not allocate).
pugi::xml_node AppendCompleteCopy(pugi::xml_node parent, pugi::xml_node original);

// Appends a copy of the attribute to the node, and a new element of that name
// as the node's last child, raising std::bad_alloc when pugixml could not,
// also when it could make the element but not its name.
void AppendAttributeCopy(pugi::xml_node node, pugi::xml_attribute attribute);
pugi::xml_node AppendChildElement(pugi::xml_node parent, const std::string& name);

// Gives the node copies of the source's attributes, in the source's order, in
// place of its own, raising std::bad_alloc when pugixml could not.
void ReplaceAttributesWithCopies(pugi::xml_node node, pugi::xml_node source);

// Resets the document from the prototype, raising std::bad_alloc when
// pugixml could not allocate the whole copy.
void ResetToCompleteCopy(pugi::xml_document& document, const pugi::xml_document& prototype);
