#include "driver/backup.h"

#include <exception>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/constants.h"
#include "support/directory_copy.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// A fresh copy is made beside the earlier backup under this suffix, so that
// the earlier backup stays until the new one is complete. The name never ends
// in the map suffix, so it cannot be the backup of a map, and it differs from
// the backup it belongs to.
const std::string PartialCopySuffix = ".partial";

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

void RemoveQuietly(const fs::path& folder)
{
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
}

// Copies the map into partialCopy; whatever part of it was made is removed
// when the copy fails.
bool CopyMap(const fs::path& mapPath, const fs::path& partialCopy)
{
    try {
        if (CopyDirectoryAndContents(mapPath, partialCopy)) {
            return true;
        }
    } catch (...) {
        RemoveQuietly(partialCopy);
        throw;
    }
    RemoveQuietly(partialCopy);
    return false;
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
    const fs::path backup = BackupFolder / mapName;
    const fs::path partialCopy = BackupFolder / (mapName + PartialCopySuffix);
    // Left behind by a run that was ended during its copy.
    fs::remove_all(partialCopy);
    if (!CopyMap(mapPath, partialCopy)) {
        LogError("ERROR: BackupMap: could not backup map.");
        return false;
    }
    fs::remove_all(backup);
    fs::rename(partialCopy, backup);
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
