#include "map/map_manager.h"

#include <cstdio>
#include <iostream>
#include <vector>

// For FlushFileToDisk alone.
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <boost/filesystem/operations.hpp>

#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"
#include "support/xml_loader.h"

namespace fs = boost::filesystem;

namespace {

// Appended to a catalog's file name while its new content is written; the
// result never ends in ".xml", so a file left by an interrupted save is never
// loaded as a catalog.
const std::string NewFileSuffix = ".saving";
// Appended to a catalog's file name for the old content while the new files
// are put in place; not ".xml" either.
const std::string KeptFileSuffix = ".kept";
const int NewFileNameAttempts = 100;

// The status of the path; a path that leads nowhere is no error, just a file
// that does not exist.
fs::file_status StatusOf(const fs::path& path, boost::system::error_code& error)
{
    const fs::file_status status = fs::status(path, error);
    if (status.type() == fs::file_not_found) {
        error.clear();
    }
    return status;
}

fs::path DataFolderOf(const fs::path& mapPath)
{
    return AppendToPath(mapPath, GameDataFolder.string());
}

void LogCreateFileSystemError(const std::string& action, const fs::path& path, const boost::system::error_code& error)
{
    LogError("ERROR: MapManager::Create: could not " + action + "(" + path.string() + "): " + error.message() + ".");
}

// Pushes the file's written content from the system's buffers to the disk, so
// that the rename which follows never puts an unwritten file in place of a
// catalog.
bool FlushFileToDisk(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Hands the document to pugixml's writer and remembers whether any write of
// the file failed.
class CheckedFileWriter : public pugi::xml_writer {
public:
    explicit CheckedFileWriter(std::FILE* file) : file_(file) {}

    void write(const void* data, size_t size) override
    {
        if (!failed_ && std::fwrite(data, 1, size, file_) != size) {
            failed_ = true;
        }
    }

    bool failed() const { return failed_; }

private:
    std::FILE* file_;
    bool failed_ = false;
};

// One marked catalog on its way to disk: written to newFile first, then
// renamed over target, its old file kept under keptFile until the save is
// complete.
struct PendingCatalog {
    std::string name;
    fs::path target;
    fs::path newFile;  // empty until the new file exists
    bool inPlace = false;
    fs::path keptFile;  // empty while no old file is kept
};

// Writing the old file in place would fail for a folder or a read-only file,
// so such a target fails here too, before anything is written. Gives the old
// file's permissions, or no_perms for a target that does not exist yet.
bool CheckTarget(const fs::path& target, fs::perms& oldPermissions)
{
    oldPermissions = fs::no_perms;
    boost::system::error_code error;
    const fs::file_status status = StatusOf(target, error);
    if (error) {
        return false;
    }
    if (!fs::exists(status)) {
        return true;
    }
    if (fs::is_directory(status) || (status.permissions() & fs::owner_write) == 0) {
        return false;
    }
    oldPermissions = status.permissions() & fs::perms_mask;
    return true;
}

// True when nothing at all is at the path; a symbolic link that leads nowhere
// counts as something.
bool NameIsFree(const fs::path& path)
{
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_not_found;
}

// The name of a file beside the target for the given attempt.
fs::path NameBeside(const fs::path& target, const std::string& suffix, int attempt)
{
    return target.string() + suffix + (attempt == 0 ? std::string() : std::to_string(attempt));
}

// Opens a file of a fresh name beside the target; never replaces or writes
// through an existing entry.
std::FILE* CreateNewFile(PendingCatalog& catalog)
{
    for (int attempt = 0; attempt < NewFileNameAttempts; ++attempt) {
        const fs::path name = NameBeside(catalog.target, NewFileSuffix, attempt);
        if (!NameIsFree(name)) {
            continue;
        }
        // "x" makes the open fail rather than reuse an entry that appeared
        // since the test above.
        std::FILE* file = std::fopen(name.string().c_str(), "wbx");
        if (file) {
            catalog.newFile = name;
        }
        return file;
    }
    return nullptr;
}

// The document in the catalog form: declaration, four blanks per level, line
// feeds, UTF-8 without byte-order mark.
bool WriteNewFile(const pugi::xml_document& document, PendingCatalog& catalog)
{
    fs::perms oldPermissions = fs::no_perms;
    if (!CheckTarget(catalog.target, oldPermissions)) {
        return false;
    }
    std::FILE* file = CreateNewFile(catalog);
    if (!file) {
        return false;
    }
    // The replacement keeps the old file's permissions; failing to copy them
    // loses no content, so it does not fail the save.
    if (oldPermissions != fs::no_perms) {
        boost::system::error_code ignored;
        fs::permissions(catalog.newFile, oldPermissions, ignored);
    }
    CheckedFileWriter writer(file);
    document.save(writer, "    ", pugi::format_default, pugi::encoding_auto);
    const bool written =
        !writer.failed() && std::fflush(file) == 0 && !std::ferror(file) && FlushFileToDisk(file);
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

// Gives the old file a second name, so that it can be put back when a later
// catalog cannot be put in place. A hard link costs no copy; where the file
// system has none, the old file is copied.
bool KeepOldFile(PendingCatalog& catalog)
{
    if (NameIsFree(catalog.target)) {
        return true;
    }
    for (int attempt = 0; attempt < NewFileNameAttempts; ++attempt) {
        const fs::path name = NameBeside(catalog.target, KeptFileSuffix, attempt);
        if (!NameIsFree(name)) {
            continue;
        }
        boost::system::error_code error;
        fs::create_hard_link(catalog.target, name, error);
        if (error) {
            error.clear();
            fs::copy_file(catalog.target, name, fs::copy_option::fail_if_exists, error);
        }
        if (!error) {
            catalog.keptFile = name;
            return true;
        }
        // A part-way copy is ours to remove; an entry that appeared since the
        // test above is not.
        if (error != boost::system::errc::file_exists) {
            boost::system::error_code ignored;
            fs::remove(name, ignored);
        }
        return false;
    }
    return false;
}

// Puts the old file back over a catalog that was already put in place, or
// removes a catalog that the map did not have before.
void PutBack(PendingCatalog& catalog)
{
    boost::system::error_code error;
    if (catalog.keptFile.empty()) {
        fs::remove(catalog.target, error);
    } else {
        fs::rename(catalog.keptFile, catalog.target, error);
    }
    if (!error) {
        catalog.inPlace = false;
        catalog.keptFile.clear();
    }
}

// A kept old file goes once its catalog holds the old content again, or once
// the save is complete; one that could not be put back stays beside the map.
void RemoveLeftovers(const std::vector<PendingCatalog>& catalogs, bool saved)
{
    for (const PendingCatalog& catalog : catalogs) {
        boost::system::error_code ignored;
        if (!catalog.newFile.empty() && !catalog.inPlace) {
            fs::remove(catalog.newFile, ignored);
        }
        if (!catalog.keptFile.empty() && (saved || !catalog.inPlace)) {
            fs::remove(catalog.keptFile, ignored);
        }
    }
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
    if (created) {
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

    mapPath = mapFolder;
    const fs::path dataFolder = DataFolderOf(mapPath);
    const bool hasDataFolder = fs::exists(StatusOf(dataFolder, error));
    if (error) {
        LogCreateFileSystemError("test data folder", dataFolder, error);
        return false;
    }
    if (!hasDataFolder) {
        std::cout << "Warning: MapManager::Create: map(" << mapFolder.string()
                  << ") does not have a Game Data folder, but that's okay." << std::endl;
        created = true;
        return true;
    }

    std::cout << "Reading from map " << dataFolder.string() << std::endl << "{" << std::endl;
    fs::directory_iterator entry(dataFolder, error);
    while (!error && entry != fs::directory_iterator()) {
        const std::string fileName = entry->path().filename().string();
        if (ExtensionOf(fileName) == CatalogExtension) {
            std::cout << "Reading from map data file " << fileName << "...";
            std::unique_ptr<pugi::xml_document>& document = catalogDocuments[fileName];
            document = std::make_unique<pugi::xml_document>();
            // Joined here rather than taken from the listing, so that a report
            // names the file with "/" separators on every platform.
            const std::string report =
                LoadXMLDocument(document.get(), AppendToPath(dataFolder, fileName).string());
            if (!report.empty()) {
                EndProgressLineAndLogError(report);
                return false;
            }
            std::cout << " done." << std::endl;
        }
        entry.increment(error);
    }
    if (error) {
        LogCreateFileSystemError("list data folder", dataFolder, error);
        return false;
    }
    std::cout << "}" << std::endl << std::endl;
    created = true;
    return true;
}

bool MapManager::Save()
{
    fs::path dataFolder = mapPath;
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

    // Every marked catalog is written beside its old file before any old file
    // is replaced, and the old files are kept until every new one is in
    // place, so a failure leaves the map as it was, and an interrupted save
    // leaves each catalog either old or new, never partly written.
    std::vector<PendingCatalog> pending;
    const PendingCatalog* failed = nullptr;
    for (const auto& entry : catalogDocuments) {
        const auto mark = modifiedCatalogs.find(entry.first);
        if (mark == modifiedCatalogs.end() || !mark->second) {
            continue;
        }
        pending.push_back(
            PendingCatalog{entry.first, AppendToPath(dataFolder, entry.first), fs::path(), false, fs::path()});
        if (!WriteNewFile(*entry.second, pending.back())) {
            failed = &pending.back();
            break;
        }
    }
    if (!failed) {
        for (PendingCatalog& catalog : pending) {
            if (!KeepOldFile(catalog)) {
                failed = &catalog;
                break;
            }
        }
    }
    if (!failed) {
        for (PendingCatalog& catalog : pending) {
            boost::system::error_code error;
            fs::rename(catalog.newFile, catalog.target, error);
            if (error) {
                failed = &catalog;
                break;
            }
            catalog.inPlace = true;
        }
    }
    if (failed) {
        for (PendingCatalog& catalog : pending) {
            if (catalog.inPlace) {
                PutBack(catalog);
            }
        }
    }
    RemoveLeftovers(pending, !failed);
    if (failed) {
        LogError("ERROR: MapManager::Save: Failed to save changes to file(" + failed->name + ") in map(" +
                 LastNameComponent(mapPath) + ").");
        return false;
    }
    modifiedCatalogs.clear();
    return true;
}
