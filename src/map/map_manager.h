#pragma once

#include <memory>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>
#include <pugixml.hpp>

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
};

