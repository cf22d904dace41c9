#pragma once

#include <boost/filesystem/path.hpp>

#include "support/folder_lock.h"

// The two locks of a run. Each is taken without waiting: a run that finds
// its folder in use reports it and does nothing else. Where the file system
// cannot lock a folder, one warning line says so and the run goes on.

// The working folder, for the whole run, before "errorLog.txt" is opened, so
// that a second run there never empties the first run's log. Its message
// goes to standard error alone, since the log is the other run's.
bool LockWorkingFolder(FolderLock& lock);

// The target map's folder, from the recovery of an interrupted save to the
// end of the save. A path with no folder at it is left to the steps that
// report it.
bool LockMapFolder(const boost::filesystem::path& mapPath, FolderLock& lock);
