#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include <boost/unordered_map.hpp>
#include <pugixml.hpp>

// The objects of one map catalog (the element children of its "Catalog"
// element), indexed so that finding the counterpart of a generated object
// costs the same however many objects the catalog holds. A look-up gives
// exactly what FindMatchingNode gives on the catalog.
//
// The index stays exact only while every change to the catalog's objects goes
// through it: appending a copy, replacing an object and replacing an object's
// attributes are the changes the merge makes. Changes inside an object (its
// fields) do not matter: only an object's name and attributes identify it.
//
// Entries hold no text of the document: they are keyed by a hash of the
// element name, attribute name and value, and every candidate is checked
// against the live node, so a hash collision only costs a comparison.
class CatalogIndex {
public:
    explicit CatalogIndex(pugi::xml_node catalog);
    CatalogIndex(const CatalogIndex&) = delete;
    CatalogIndex& operator=(const CatalogIndex&) = delete;

    pugi::xml_node Catalog() const { return catalog_; }

    // The first object in document order that corresponds to the generated
    // node, or a null node; the index is made at the first look-up.
    pugi::xml_node Find(pugi::xml_node generated);

    // Appends a deep copy of the node as the catalog's last child.
    pugi::xml_node AppendCopy(pugi::xml_node original);

    // Removes the object with its subtree and appends a deep copy of the
    // replacement at the end of the catalog.
    pugi::xml_node Replace(pugi::xml_node object, pugi::xml_node replacement);

    // Gives the object copies of the source's attributes in place of its
    // own; the object keeps its place.
    void ReplaceAttributes(pugi::xml_node object, pugi::xml_node source);

private:
    // One object that may carry a key; number is its place in document order.
    struct Entry {
        std::uint64_t number;
        pugi::xml_node object;  // null once the object has left the key
    };
    // The objects that carry one key, in document order.
    struct Candidates {
        std::vector<Entry> entries;
        std::size_t firstLive = 0;  // every entry before it has left
        std::size_t left = 0;       // entries whose object has left
    };

    static bool NumberBefore(const Entry& entry, std::uint64_t number);

    void Build();
    // Forgets everything after a change that failed part-way, so that the
    // next look-up builds the index again from the document.
    void Invalidate() noexcept;

    void Add(pugi::xml_node object, std::uint64_t number);
    void Remove(pugi::xml_node object);
    void AddKey(std::size_t key, pugi::xml_node object, std::uint64_t number);
    void RemoveKey(std::size_t key, std::uint64_t number);

    pugi::xml_node catalog_;
    bool built_ = false;
    std::uint64_t nextNumber_ = 0;
    boost::unordered_map<std::size_t, Candidates> candidates_;
    boost::unordered_map<pugi::xml_node_struct*, std::uint64_t> numbers_;
};
