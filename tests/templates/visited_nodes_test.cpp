/*
 * Tests VisitedNodes, which records pugixml nodes with Add and answers Contains.
 * RemoveFromDocument takes a node out of its document and forgets it together with the nodes below
 * it.
 */
#include "templates/visited_nodes.h"

#include <gtest/gtest.h>

#include "xml_text.h"

namespace {

TEST(VisitedNodesTest, HoldsTheNodesAddedAndNothingElse)
{
    auto document = ParseDocument("<Catalog><A/><B/></Catalog>");
    const pugi::xml_node a = document->first_child().child("A");
    VisitedNodes visited;
    visited.Add(a);
    EXPECT_TRUE(visited.Contains(a));
    EXPECT_FALSE(visited.Contains(document->first_child().child("B")));
    EXPECT_FALSE(visited.Contains(pugi::xml_node()));
}

TEST(VisitedNodesTest, ARemovedNodeNeverMakesALaterNodeCountAsVisited)
{
    pugi::xml_document document;
    pugi::xml_node removed = document.append_child("Removed");
    pugi::xml_node inner = removed.append_child("Inner");
    VisitedNodes visited;
    visited.Add(removed);
    visited.Add(inner);
    // Addresses are kept so the nodes appended after the removal can be shown to reuse them.
    const pugi::xml_node_struct* removedAddress = removed.internal_object();
    const pugi::xml_node_struct* innerAddress = inner.internal_object();

    visited.RemoveFromDocument(removed);
    pugi::xml_node later = document.append_child("Later");
    const pugi::xml_node laterInner = later.append_child("LaterInner");

    // pugixml gives the new nodes the memory of the removed ones, which is
    // what makes identity by address alone unsound.
    ASSERT_EQ(later.internal_object(), removedAddress);
    ASSERT_EQ(laterInner.internal_object(), innerAddress);
    // Contains must answer false although the addresses match, so the set cannot identify nodes by
    // internal pointer alone.
    EXPECT_FALSE(visited.Contains(later));
    EXPECT_FALSE(visited.Contains(laterInner));
    EXPECT_EQ(Compact(document), "<Later><LaterInner/></Later>");
}

TEST(VisitedNodesTest, RemovingANodeKeepsTheOthers)
{
    auto document = ParseDocument("<Catalog><A/><B/></Catalog>");
    const pugi::xml_node catalog = document->first_child();
    const pugi::xml_node b = catalog.child("B");
    VisitedNodes visited;
    visited.Add(b);
    // Removing A must leave B's entry and B's place in the document untouched.
    visited.RemoveFromDocument(catalog.child("A"));
    EXPECT_TRUE(visited.Contains(b));
    EXPECT_EQ(Compact(*document), "<Catalog><B/></Catalog>");
}

}  // namespace
