#include "driver/backup.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/constants.h"
#include "support/directory_copy.h"
#include "support/file_copy.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// Every name inside "Backup Files" may be the backup of some folder, so the
// copy in progress never stands there under a name made from the map's: it
// is made inside a fresh folder that did not exist before, under the map's
// own name, so every name a map can have fits. Nothing found inside "Backup
// Files" is ever taken for debris: a staging folder left by a run that was
// ended during its copy stays until the user removes it, and the backups
// beside it stay whole.
const std::string StagingFolderPattern = "unfinished backup %%%%%%%%";

// Enough fresh random names that a clash on every one means something else
// is wrong.
const int StagingFolderAttempts = 100;

// The map folder's own name: its last name component, trailing separators
// ignored. Empty for a bare root, and for "." and "..", which would name
// "Backup Files" itself or the folder around it.
std::string MapFolderName(const fs::path& mapPath)
{
    const std::string name = LastNameComponent(mapPath);
    if (name == "." || name == "..") {
        return std::string();
    }
    return name;
}

// Where the earlier backup waits inside the staging folder while the new copy
// takes its place: any name but the map's own.
std::string ReplacedBackupName(const std::string& mapName)
{
    return mapName == "replaced" ? "replaced-earlier" : "replaced";
}

// Creates a folder inside "Backup Files" under a name that nothing had, so
// that the creation itself can clobber nothing.
fs::path CreateStagingFolder()
{
    for (int attempt = 0; attempt < StagingFolderAttempts; ++attempt) {
        const fs::path candidate = BackupFolder / fs::unique_path(StagingFolderPattern);
        boost::system::error_code error;
        if (fs::create_directory(candidate, error)) {
            return candidate;
        }
        if (error && error != boost::system::errc::file_exists) {
            throw fs::filesystem_error("boost::filesystem::create_directory", candidate, error);
        }
    }
    throw std::runtime_error("no fresh folder name could be created in " + BackupFolder.string());
}

// Replaces the earlier backup by the complete copy with two renames, so that
// one of the two stands whole on disk at every moment; the staging folder,
// with the earlier backup in it, is removed last. When the copy cannot take
// its place, the earlier backup is put back.
void PutInPlace(const fs::path& staging, const std::string& mapName)
{
    const fs::path backup = BackupFolder / mapName;
    const fs::path earlier = staging / ReplacedBackupName(mapName);
    const bool hasEarlier = fs::symlink_status(backup).type() != fs::file_not_found;
    if (hasEarlier) {
        fs::rename(backup, earlier);
    }
    try {
        fs::rename(staging / mapName, backup);
    } catch (...) {
        if (hasEarlier) {
            boost::system::error_code ignored;
            fs::rename(earlier, backup, ignored);
        }
        throw;
    }
    fs::remove_all(staging);
}

// Removes the staging folder after a failure, unless the earlier backup is
// still inside it: then that folder is the one place that holds it.
void DiscardStaging(const fs::path& staging, const std::string& mapName)
{
    boost::system::error_code ignored;
    const fs::file_status earlier = fs::symlink_status(staging / ReplacedBackupName(mapName), ignored);
    if (earlier.type() == fs::file_not_found) {
        fs::remove_all(staging, ignored);
    }
}

bool MakeBackup(const fs::path& mapPath)
{
    const std::string mapName = MapFolderName(mapPath);
    if (mapName.empty()) {
        LogError("ERROR: BackupMap: map path \"" + mapPath.string() + "\" names no folder to back up.");
        return false;
    }
    if (!fs::exists(BackupFolder)) {
        fs::create_directory(BackupFolder);
    }
    const fs::path staging = CreateStagingFolder();
    try {
        if (!CopyDirectoryAndContents(mapPath, staging / mapName)) {
            DiscardStaging(staging, mapName);
            LogError("ERROR: BackupMap: could not backup map.");
            return false;
        }
        // The copy is on the disk before it replaces the earlier backup, so
        // that a power cut after the run never leaves the map's new catalogs
        // without a whole backup of the old ones.
        FlushCopiesToDisk(staging);
        PutInPlace(staging, mapName);
    } catch (...) {
        DiscardStaging(staging, mapName);
        throw;
    }
    return true;
}

}  // namespace

bool BackupMap(const fs::path& mapPath)
{
    try {
        return MakeBackup(mapPath);
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: BackupMap: ") + error.what() + ".");
        return false;
    }
}
