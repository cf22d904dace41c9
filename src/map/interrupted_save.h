#pragma once

#include <boost/filesystem/path.hpp>

// Returns a map to one whole state when a save of it was ended part-way (the
// program killed, the machine stopped), from the save's journal alone: a
// committed save is finished, any other is undone (catalog_saving.h tells
// the protocol). A line on standard output names the save's catalogs and
// says which of the two was done.
//
// The run calls it before the map is backed up, so the backup never holds a
// half-saved map. True when there was no journal or the map is whole again.
// False, with the reason logged, when the journal cannot be read, is not one
// the save wrote whole, or does not match the map (nothing is changed then),
// or when a step failed (the steps before it stay done, the journal stays,
// and the next run takes up the rest).
bool RecoverInterruptedSave(const boost::filesystem::path& mapPath);
