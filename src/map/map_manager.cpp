#include "map/map_manager.h"

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "map/catalog_saving.h"
#include "support/constants.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/nesting_depth.h"
#include "support/path.h"
#include "support/xml_loader.h"

namespace fs = boost::filesystem;

namespace {

using CatalogDocuments = decltype(MapManager::catalogDocuments);
using CatalogMarks = decltype(MapManager::modifiedCatalogs);
using CatalogNames = boost::unordered_set<std::string, boost::hash<std::string>>;

fs::path DataFolderOf(const fs::path& mapPath)
{
    return AppendToPath(mapPath, GameDataFolder.string());
}

void LogCreateFileSystemError(const std::string& action, const fs::path& path, const boost::system::error_code& error)
{
    LogError("ERROR: MapManager::Create: could not " + action + "(" + path.string() + "): " + error.message() + ".");
}

// The refusals of a map folder; each comes before anything is stored.
bool CheckMapFolder(const fs::path& mapFolder, bool alreadyCreated)
{
    if (alreadyCreated) {
        LogError("ERROR: MapManager::Create: MapManager \"" + mapFolder.string() + "\" has already been created.");
        return false;
    }
    boost::system::error_code error;
    const fs::file_status status = StatusOf(mapFolder, error);
    if (error) {
        LogCreateFileSystemError("test file path", mapFolder, error);
        return false;
    }
    if (!fs::exists(status)) {
        LogError("ERROR: MapManager::Create: file path \"" + mapFolder.string() + "\" does not exist!");
        return false;
    }
    if (!fs::is_directory(status)) {
        LogError("ERROR: MapManager::Create: file path(" + mapFolder.string() + ") is not a directory!");
        return false;
    }
    const std::string extension = ExtensionOf(LastNameComponent(mapFolder));
    if (extension != MapExtension) {
        LogError("ERROR: MapManager::Create: file path's extension(" + extension +
                 ") does not match expected extension(" + MapExtension + ").");
        return false;
    }
    return true;
}

// The document is entered before it is loaded, so that one that fails to load
// stays with the others and is freed with the manager.
bool LoadCatalog(const fs::path& dataFolder, const std::string& fileName, CatalogDocuments& documents,
                 CatalogNames& loaded)
{
    std::cout << "Reading from map data file " << fileName << "...";
    std::unique_ptr<pugi::xml_document>& document = documents[fileName];
    document = std::make_unique<pugi::xml_document>();
    // Joined here rather than taken from the listing, so that a report names
    // the file with "/" separators on every platform.
    const std::string filePath = AppendToPath(dataFolder, fileName).string();
    const std::string report = LoadXMLDocument(document.get(), filePath);
    if (!report.empty()) {
        EndProgressLineAndLogError(report);
        return false;
    }
    // Refused before any walk, merge or save meets the catalog: the library
    // removes and saves nodes by recursion, and a save indents every level.
    const std::string depthProblem = NestingDepthProblem(*document, filePath);
    if (!depthProblem.empty()) {
        EndProgressLineAndLogError("ERROR: MapManager::Create: " + depthProblem);
        return false;
    }
    loaded.insert(fileName);
    std::cout << " done." << std::endl;
    return true;
}

// Every ".xml" entry of the data folder, in the order of the listing, inside
// the block that lists them.
bool LoadDataFolder(const fs::path& dataFolder, CatalogDocuments& documents, CatalogNames& loaded)
{
    std::cout << "Reading from map " << dataFolder.string() << std::endl << "{" << std::endl;
    boost::system::error_code error;
    fs::directory_iterator entry(dataFolder, error);
    while (!error && entry != fs::directory_iterator()) {
        const std::string fileName = entry->path().filename().string();
        if (ExtensionOf(fileName) == CatalogExtension && !LoadCatalog(dataFolder, fileName, documents, loaded)) {
            return false;
        }
        entry.increment(error);
    }
    if (error) {
        LogCreateFileSystemError("list data folder", dataFolder, error);
        return false;
    }
    std::cout << "}" << std::endl << std::endl;
    return true;
}

// A map without a data folder has no catalogs yet, which is fine.
bool LoadCatalogs(const fs::path& mapPath, CatalogDocuments& documents, CatalogNames& loaded)
{
    const fs::path dataFolder = DataFolderOf(mapPath);
    boost::system::error_code error;
    // A map taken for one without catalogs would have each of them written
    // over with the run's objects alone, so a failed test is no absence.
    const Presence presence = PresenceOf(dataFolder, error, true);
    if (presence == Presence::Unknown) {
        LogCreateFileSystemError("test data folder", dataFolder, error);
        return false;
    }
    if (presence == Presence::Absent) {
        std::cout << "Warning: MapManager::Create: map(" << mapPath.string()
                  << ") does not have a Game Data folder, but that's okay." << std::endl;
        return true;
    }
    return LoadDataFolder(dataFolder, documents, loaded);
}

// Creates each missing folder of the data folder path, one element at a time,
// and gives the data folder. A failure leaves every catalog unwritten.
bool MakeDataFolder(const fs::path& mapPath, fs::path& dataFolder)
{
    dataFolder = mapPath;
    for (const fs::path& element : GameDataFolder) {
        dataFolder = AppendToPath(dataFolder, element.string());
        boost::system::error_code error;
        if (fs::exists(StatusOf(dataFolder, error))) {
            continue;
        }
        if (!error) {
            fs::create_directory(dataFolder, error);
        }
        if (error) {
            LogError("ERROR: MapManager::Save: something went wrong while creating non-existent directory(" +
                     dataFolder.string() + ").");
            return false;
        }
    }
    return true;
}

// The catalogs to write back, in the order of the documents.
std::vector<CatalogToSave> MarkedCatalogs(const CatalogDocuments& documents, const CatalogMarks& marks,
                                          const CatalogNames& loaded)
{
    std::vector<CatalogToSave> catalogs;
    for (const auto& entry : documents) {
        const auto mark = marks.find(entry.first);
        if (mark != marks.end() && mark->second) {
            catalogs.push_back({entry.first, entry.second.get(), loaded.count(entry.first) != 0});
        }
    }
    return catalogs;
}

}  // namespace

MapManager::MapManager() = default;

CatalogIndex& MapManager::CatalogIndexOf(const std::string& catalogName, pugi::xml_node catalog)
{
    std::unique_ptr<CatalogIndex>& index = catalogIndexes_[catalogName];
    if (!index || index->Catalog() != catalog) {
        index = std::make_unique<CatalogIndex>(catalog);
    }
    return *index;
}

CatalogIndexScope::CatalogIndexScope(MapManager* map) : map_(map)
{
    if (map_) {
        ++map_->indexScopes_;
    }
}

CatalogIndexScope::~CatalogIndexScope()
{
    if (map_ && --map_->indexScopes_ == 0) {
        map_->catalogIndexes_.clear();
    }
}

bool MapManager::Create(const fs::path& mapFolder)
{
    if (!CheckMapFolder(mapFolder, created)) {
        return false;
    }
    mapPath = mapFolder;
    if (!LoadCatalogs(mapPath, catalogDocuments, loadedCatalogs_)) {
        return false;
    }
    created = true;
    return true;
}

bool MapManager::Save()
{
    fs::path dataFolder;
    if (!MakeDataFolder(mapPath, dataFolder)) {
        return false;
    }
    const std::vector<CatalogToSave> marked = MarkedCatalogs(catalogDocuments, modifiedCatalogs, loadedCatalogs_);
    if (marked.empty()) {
        modifiedCatalogs.clear();
        return true;
    }
    // Every catalog of the map, so that no working name takes the file of one.
    std::vector<std::string> mapCatalogs;
    for (const auto& entry : catalogDocuments) {
        mapCatalogs.push_back(entry.first);
    }
    CatalogSave save = MakeCatalogSave(dataFolder, marked);
    std::optional<std::string> failed = PlanSave(save, mapCatalogs);
    for (auto step : {BeginSave, WriteNewFiles, KeepOldFiles, CommitSave, PutNewFilesInPlace}) {
        if (!failed) {
            failed = step(save);
        }
    }
    if (failed) {
        RollBack(save);
        LogError("ERROR: MapManager::Save: Failed to save changes to file(" + *failed + ") in map(" +
                 LastNameComponent(mapPath) + ").");
        return false;
    }
    EndSave(save);
    modifiedCatalogs.clear();
    return true;
}
