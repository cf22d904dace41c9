#pragma once

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>
#include <boost/unordered_set.hpp>
#include <pugixml.hpp>

#include "map/catalog_index.h"

// The target map of a run: its folder, one document per catalog file and the
// marks of the catalogs to write back. The merge works on the fields directly.
class MapManager {
public:
    MapManager();
    MapManager(const MapManager&) = delete;
    MapManager& operator=(const MapManager&) = delete;

    // Loads every catalog of the map folder.
    bool Create(const boost::filesystem::path& mapFolder);

    // Writes back every catalog marked in modifiedCatalogs: all of them, or,
    // on failure, none.
    bool Save();

    boost::filesystem::path mapPath;
    boost::unordered_map<std::string, std::unique_ptr<pugi::xml_document>, boost::hash<std::string>> catalogDocuments;
    boost::unordered_map<std::string, bool, boost::hash<std::string>> modifiedCatalogs;
    bool created = false;

    // The index of the named catalog's objects, for the catalog's "Catalog"
    // element; made at the first call for that element. The merge finds and
    // changes objects only through it.
    CatalogIndex& CatalogIndexOf(const std::string& catalogName, pugi::xml_node catalog);

private:
    friend class CatalogIndexScope;

    boost::unordered_map<std::string, std::unique_ptr<CatalogIndex>, boost::hash<std::string>> catalogIndexes_;
    // The catalogs loaded from the map: the save replaces these, and puts
    // any other only where nothing stands at its name, so that a catalog
    // the map had is never taken for one the merge added.
    boost::unordered_set<std::string, boost::hash<std::string>> loadedCatalogs_;
    int indexScopes_ = 0;
};

// While a scope lives, the map's catalogs change only through their indexes,
// so each index is kept from one merge to the next. The indexes go when the
// last scope ends: the documents may then be changed or replaced from
// outside, and an index must never outlive the nodes it points to.
class CatalogIndexScope {
public:
    // A null map (a run without one) keeps nothing.
    explicit CatalogIndexScope(MapManager* map);
    ~CatalogIndexScope();
    CatalogIndexScope(const CatalogIndexScope&) = delete;
    CatalogIndexScope& operator=(const CatalogIndexScope&) = delete;

private:
    MapManager* map_;
};

