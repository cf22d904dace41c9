/*
 * Tracks visited pugixml nodes by their internal address; null nodes are never looked up or
 * stored, and RemoveFromDocument forgets a node and its whole subtree before detaching it.
 */
#include "templates/visited_nodes.h"

namespace {

class Forgetter : public pugi::xml_tree_walker {
public:
    explicit Forgetter(boost::unordered_set<pugi::xml_node_struct*>& nodes) : nodes_(nodes) {}

    bool for_each(pugi::xml_node& node) override
    {
        nodes_.erase(node.internal_object());
        return true;
    }

private:
    boost::unordered_set<pugi::xml_node_struct*>& nodes_;
};

}  // namespace

bool VisitedNodes::Contains(pugi::xml_node node) const
{
    return node && nodes_.count(node.internal_object()) != 0;
}

void VisitedNodes::Add(pugi::xml_node node)
{
    if (node) {
        nodes_.insert(node.internal_object());
    }
}

void VisitedNodes::RemoveFromDocument(pugi::xml_node node)
{
    if (!nodes_.empty()) {
        // traverse calls for_each only on descendants, so the node itself is erased here first.
        nodes_.erase(node.internal_object());
        Forgetter forgetter(nodes_);
        node.traverse(forgetter);
    }
    node.parent().remove_child(node);
}
