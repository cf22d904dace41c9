/*
 * Takes each of the run's two folder locks once, without waiting, and turns the outcome into the
 * run's answer. A Busy lock stops the run with a message naming the folder, while other outcomes
 * let it go on, at most with a warning.
 */
#include "driver/folder_locks.h"

#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/log.h"

namespace fs = boost::filesystem;

namespace {

std::string InUse(const std::string& operation, const std::string& what, const fs::path& folder)
{
    return "ERROR: " + operation + ": another run of catalog-forge is using the " + what + "(" + folder.string() +
           "); this run changed nothing.";
}

void WarnUnlocked(const fs::path& folder, const boost::system::error_code& error)
{
    std::cout << "Warning: the folder(" << folder.string() << ") cannot be locked (" << error.message()
              << "), so nothing keeps another run from using it at the same time." << std::endl;
}

// Only for messages: when the current folder cannot be read, "." still names something.
fs::path WorkingFolder()
{
    boost::system::error_code error;
    const fs::path folder = fs::current_path(error);
    return error ? fs::path(".") : folder;
}

}  // namespace

bool LockWorkingFolder(FolderLock& lock)
{
    boost::system::error_code error;
    const FolderLock::Result result = lock.Take(".", error);
    if (result == FolderLock::Result::Busy) {
        std::cerr << InUse("main", "working folder", WorkingFolder()) << std::endl;
        return false;
    }
    // Here every result but Locked and Busy warns; the map folder below warns only on Unsupported.
    if (result != FolderLock::Result::Locked) {
        WarnUnlocked(WorkingFolder(), error);
    }
    return true;
}

bool LockMapFolder(const fs::path& mapPath, FolderLock& lock)
{
    // A map that is the working folder itself is locked already.
    boost::system::error_code error;
    // When the test fails, as for a missing path, the error leaves this false and the lock is
    // still tried.
    if (fs::equivalent(mapPath, ".", error)) {
        return true;
    }
    const FolderLock::Result result = lock.Take(mapPath, error);
    if (result == FolderLock::Result::Busy) {
        LogError(InUse("Run", "map folder", mapPath));
        return false;
    }
    if (result == FolderLock::Result::Unsupported) {
        WarnUnlocked(mapPath, error);
    }
    return true;
}
