#pragma once

#include <pugixml.hpp>

// The nodes that a repetition has already produced and processed during one
// item-mode walk of a document.
// TODO(engine): identity that stays sound when pugixml reuses the memory of
// removed nodes.
class VisitedNodes {
public:
    bool Contains(pugi::xml_node node) const;
    void Add(pugi::xml_node node);
};
