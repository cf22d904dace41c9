#pragma once

#include <boost/filesystem/path.hpp>

#include "map/working_names.h"

// Returns a map to one whole state when a save of it was ended part-way (the
// program killed, the machine stopped): from the working files that the save
// left beside the map's catalogs, and beside the files their links lead to,
// it tells how far the save came. While any new file still waits, the save
// had not put every catalog in place, and each catalog gets its old file
// back; otherwise every catalog is new and only the kept files go. A line on
// standard output names the catalogs whose files were put back or completed.
//
// The run calls it before the map is backed up, so the backup never holds a
// half-saved map. True when there was nothing to do or the map is whole
// again. False, with the reason logged, when a step failed (the steps before
// it stay done, and the next run takes up the rest) or when a working file
// could be any of several catalogs', in which case nothing is changed.
bool RecoverInterruptedSave(const boost::filesystem::path& mapPath, NameHash hash = StableHash);
