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

// Where the two renames leave the earlier backup inside the staging folder
// while the new copy takes its place: any name but the map's own.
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

// Where the system cannot swap two folders in one step: two renames, so
// that one of the two backups stands whole on disk at every moment, the
// earlier one inside the staging folder between them. When the copy cannot
// take its place, the earlier backup is put back.
void ReplaceByRenames(const fs::path& copy, const fs::path& backup, const fs::path& earlier)
{
    fs::rename(backup, earlier);
    try {
        fs::rename(copy, backup);
    } catch (...) {
        boost::system::error_code ignored;
        fs::rename(earlier, backup, ignored);
        throw;
    }
}

// Puts the complete copy in the earlier backup's place. Where the system can,
// the two trade places in one step, so the map's name in "Backup Files" never
// stands empty, and the earlier backup ends in the staging folder under the
// map's name. The staging folder, with the earlier backup in it, is removed
// last; a failure there costs nothing, since the new backup is in place.
void PutInPlace(const fs::path& staging, const std::string& mapName)
{
    const fs::path backup = BackupFolder / mapName;
    const fs::path copy = staging / mapName;
    if (fs::symlink_status(backup).type() == fs::file_not_found) {
        fs::rename(copy, backup);
    } else if (!ExchangeEntries(copy, backup)) {
        ReplaceByRenames(copy, backup, staging / ReplacedBackupName(mapName));
    }
    // The swap is on the disk before the map is saved, so that the map's new
    // catalogs never outlive a power cut that the swap did not.
    FlushFolderToDisk(BackupFolder);
    boost::system::error_code ignored;
    fs::remove_all(staging, ignored);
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
        // A backup in it counts only once its name in the working folder is
        // on the disk too.
        FlushFolderToDisk(BackupFolder.has_parent_path() ? BackupFolder.parent_path() : fs::path("."));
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
        FlushTreeToDisk(staging);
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
