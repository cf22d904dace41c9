#pragma once

#include <boost/unordered_set.hpp>
#include <pugixml.hpp>

// The nodes that repetitions have already produced and processed during one
// item-mode walk of a document, so that the walk skips them when it reaches
// them among the later children of their parent.
//
// Nodes are told apart by their address. pugixml hands the memory of a
// removed node to nodes made later, so a node leaves the set before it
// leaves the document: remove nodes through RemoveFromDocument while a set
// is in use, and every address in the set stays that of a live node.
class VisitedNodes {
public:
    bool Contains(pugi::xml_node node) const;
    void Add(pugi::xml_node node);

    // Forgets the node and everything beneath it, then removes the node from
    // its parent.
    void RemoveFromDocument(pugi::xml_node node);

private:
    boost::unordered_set<pugi::xml_node_struct*> nodes_;
};
