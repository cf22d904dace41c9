#include "templates/merge.h"

#include <iostream>
#include <string>

#include "map/map_manager.h"
#include "map/node_matcher.h"
#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"
#include "support/throwing_xml_edits.h"
#include "templates/catalog_document.h"
#include "templates/item_data.h"
#include "templates/template_language.h"

namespace {

// Removes the keyword from the object and gives the index of its word in the
// table, or the fallback when the value is none of the words.
int ReadKeyword(pugi::xml_node object, const std::string& keyword, const std::string (&words)[3], int fallback)
{
    const std::string value = TakeAttribute(object, keyword);
    for (int index = 0; index < 3; ++index) {
        if (value == words[index]) {
            return index;
        }
    }
    return fallback;
}

std::string ObjectText(pugi::xml_node node)
{
    return std::string(node.name()) + " " + IdAttribute + "=" + node.attribute(IdAttribute.c_str()).value();
}

// For an object whose state in the map is one that its keyword value rules out.
std::string ExistenceMessage(pugi::xml_node object, const std::string& catalogName, const std::string& state,
                             ShouldAlreadyExist should)
{
    return "ERROR: CustomItem::AddToMap: object \"" + ObjectText(object) + "\" in file \"" + catalogName + "\" " +
           state + ", which is a problem since \"" + ShouldAlreadyExistAttribute + "=" +
           ShouldAlreadyExistValues[static_cast<int>(should)] + "\".";
}

bool Fail(const std::string& message)
{
    EndProgressLineAndLogError(message);
    return false;
}

// The index of the map's "Catalog" element for the catalog file; the file
// and the element are made (and marked) when the map lacks them.
CatalogIndex& MapCatalog(MapManager& map, const std::string& catalogName)
{
    std::unique_ptr<pugi::xml_document>& document = map.catalogDocuments[catalogName];
    if (!document) {
        document = std::make_unique<pugi::xml_document>();
        map.modifiedCatalogs[catalogName] = true;
    }
    pugi::xml_node catalog = FirstCatalogElement(*document);
    if (!catalog) {
        catalog = AppendChildElement(*document, CatalogNodeName);
        map.modifiedCatalogs[catalogName] = true;
    }
    return map.CatalogIndexOf(catalogName, catalog);
}

// Merges each child of the item node into its counterpart among the existing
// node's children, or appends a copy of it.
void ModifyChildren(pugi::xml_node existing, pugi::xml_node item)
{
    for (pugi::xml_node child : item.children()) {
        const pugi::xml_node counterpart = FindMatchingNode(existing, child);
        if (counterpart) {
            ModifyNode(counterpart, child);
        } else {
            AppendCompleteCopy(existing, child);
        }
    }
}

// Merges one object into the map catalog; false after a violated rule.
bool MergeObject(pugi::xml_node object, CatalogIndex& mapCatalog, const std::string& catalogName, MapManager& map)
{
    const ShouldAlreadyExist should = ReadShouldAlreadyExist(object);
    const WhatToDoIfExists what = ReadWhatToDoIfExists(object);
    const pugi::xml_node counterpart = mapCatalog.Find(object);
    if (!counterpart) {
        if (should == ShouldAlreadyExist::Yes) {
            return Fail(ExistenceMessage(object, catalogName, "does not exist in the map", should));
        }
        mapCatalog.AppendCopy(object);
        map.modifiedCatalogs[catalogName] = true;
        return true;
    }
    if (should == ShouldAlreadyExist::No) {
        return Fail(ExistenceMessage(counterpart, catalogName, "already exists in the map", should));
    }
    switch (what) {
    case WhatToDoIfExists::Modify:
        // The object's attributes identify it in the catalog's index; its
        // fields do not.
        mapCatalog.ReplaceAttributes(counterpart, object);
        ModifyChildren(counterpart, object);
        break;
    case WhatToDoIfExists::Overwrite:
        mapCatalog.Replace(counterpart, object);
        break;
    case WhatToDoIfExists::DoNothing:
        return true;
    }
    map.modifiedCatalogs[catalogName] = true;
    return true;
}

}  // namespace

ShouldAlreadyExist ReadShouldAlreadyExist(pugi::xml_node object)
{
    return static_cast<ShouldAlreadyExist>(ReadKeyword(object, ShouldAlreadyExistAttribute, ShouldAlreadyExistValues,
                                                       static_cast<int>(ShouldAlreadyExist::No)));
}

WhatToDoIfExists ReadWhatToDoIfExists(pugi::xml_node object)
{
    return static_cast<WhatToDoIfExists>(ReadKeyword(object, WhatToDoIfExistsAttribute, WhatToDoIfExistsValues,
                                                     static_cast<int>(WhatToDoIfExists::DoNothing)));
}

void ModifyNode(pugi::xml_node existing, pugi::xml_node item)
{
    ReplaceAttributesWithCopies(existing, item);
    ModifyChildren(existing, item);
}

bool CustomItem::AddToMap(MapManager* map)
{
    // Outside a batch the indexes last for this item only, since nothing
    // then keeps the documents from being changed between items.
    const CatalogIndexScope scope(map);
    std::cout << "Merging map " << LastNameComponent(map->mapPath) << " with CustomItem " << name << "...";
    for (const auto& entry : catalogDocuments) {
        const std::string& catalogName = entry.first;
        CatalogIndex& mapCatalog = MapCatalog(*map, catalogName);
        const pugi::xml_node itemCatalog = FirstCatalogElement(*entry.second);
        for (pugi::xml_node object : itemCatalog.children()) {
            if (!MergeObject(object, mapCatalog, catalogName, *map)) {
                return false;
            }
        }
    }
    // Not flushed, like the item's own progress line: every message goes to
    // standard error only after standard output has been flushed.
    std::cout << " done." << '\n' << '\n';
    return true;
}
