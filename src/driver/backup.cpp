#include "driver/backup.h"

#include "support/log.h"

bool BackupMap(const boost::filesystem::path& mapPath)
{
    LogError("ERROR: BackupMap: not built yet (" + mapPath.string() + ").");
    return false;
}
