#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>
#include <pugixml.hpp>

#include "templates/custom_item_row.h"
#include "templates/visited_nodes.h"

class MapManager;

// What is known of one variable name of a template.
struct VariableInfo {
    // True when the template uses the name alone between two "#".
    bool required = false;
    // For a loop variable: the QOLT_foreach element that declares it, while
    // that element is being processed; null for every other variable.
    pugi::xml_node foreachNode;
};

using VariableMap = boost::unordered_map<std::string, VariableInfo, boost::hash<std::string>>;
// Catalog file name (with its extension) to the document, owned by the map.
using CatalogDocumentMap =
    boost::unordered_map<std::string, std::unique_ptr<pugi::xml_document>, boost::hash<std::string>>;

// The part common to a template and to a custom item. Each object owns the
// documents of its catalogDocuments; objects are never copied as a whole.
//
// The members of the three classes are defined, group by group, in the files
// named above each group.
class ItemData {
public:
    // item_data.cpp
    ItemData();
    ItemData(const ItemData&) = delete;
    ItemData& operator=(const ItemData&) = delete;

    // Makes this (freshly constructed) object a deep copy of the source: the
    // same name and variables, and a document of its own per catalog file.
    void DeepCopyFrom(const ItemData& source);

    // template.cpp
    // Puts the row's values into this item's documents after checking the row
    // against the item's variables.
    bool SetVariable(const CustomItemRow& row);

    // variable_substitution.cpp
    // The template walk: template mode registers and checks variables, item
    // mode substitutes values, evaluates formulas and expands repetitions.
    bool SetVariablesInXMLNode(pugi::xml_node node, const CustomItemRow& values, VisitedNodes& visitedNodes,
                               bool templateMode);
    bool SetVariablesInAttrsOfXMLNode(pugi::xml_node node, const CustomItemRow& values, bool templateMode);

    // formula.cpp
    // Replaces every formula in the node's own attribute values by its result.
    bool EvaluateFormulasInXMLNode(pugi::xml_node node);

    std::string name;
    VariableMap variables;
    CatalogDocumentMap catalogDocuments;
};

class CustomItem;

class Template : public ItemData {
public:
    // item_data.cpp
    Template();

    // template.cpp
    // Compiles the three attribute-value patterns; the first step of a run.
    static bool InitTemplates();

    // Loads every ".xml" entry of the template folder and registers its
    // variables.
    bool Create(const boost::filesystem::path& templateFolder);

    // Fills the freshly constructed item from this template and the row.
    bool CreateCustomItem(const CustomItemRow& row, CustomItem& item);

    std::string templateName;
    std::uint32_t instanceCount = 0;
};

class CustomItem : public ItemData {
public:
    // item_data.cpp
    CustomItem();

    // merge.cpp
    // Merges the item's objects into the loaded map's documents.
    bool AddToMap(MapManager* map);

    // item_output.cpp
    // Appends the item's objects to the files of "Output".
    bool Output();
};
