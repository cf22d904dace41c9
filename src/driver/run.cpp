#include "driver/run.h"

#include <exception>
#include <string>

#include <boost/filesystem/path.hpp>

#include "driver/backup.h"
#include "driver/batch.h"
#include "driver/folder_locks.h"
#include "driver/output_folder.h"
#include "driver/parameters.h"
#include "map/interrupted_save.h"
#include "map/map_manager.h"
#include "support/log.h"
#include "templates/item_data.h"

namespace {

bool RunSteps()
{
    if (!Template::InitTemplates()) {
        return false;
    }
    boost::filesystem::path mapPath;
    if (!ReadArgs(mapPath)) {
        return false;
    }
    MapManager mapManager;
    const bool haveMap = !mapPath.empty();
    // Held from the recovery to the end of the save, so that no other run
    // takes this run's working files for an interrupted save's, or saves
    // the map between this run's backup and its save.
    FolderLock mapLock;
    if (haveMap) {
        // A save that an earlier run could not finish is finished or undone
        // first, so that the backup holds a whole map. The backup comes
        // before the map is opened, so even a folder that turns out not to
        // be a map has been copied before the run fails.
        if (!LockMapFolder(mapPath, mapLock) || !RecoverInterruptedSave(mapPath) || !BackupMap(mapPath) ||
            !mapManager.Create(mapPath)) {
            return false;
        }
    }
    if (!ClearOutputDirectory()) {
        return false;
    }
    if (!haveMap) {
        return ReadAndCreateCustomItems(nullptr);
    }
    return ReadAndCreateCustomItems(&mapManager) && mapManager.Save();
}

}  // namespace

bool Run()
{
    // Errors that no step turns into a false result still end the run in
    // order: reported, then the verdict "Failed.".
    try {
        return RunSteps();
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: Run: ") + error.what());
    } catch (...) {
        LogError("ERROR: Run: unknown exception.");
    }
    return false;
}
