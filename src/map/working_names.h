#pragma once

#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

// The names of the working files that a save puts beside a catalog's file:
// the new content while it is written ("<name>.saving~"), the old content
// while the new files are put in place ("<name>.kept~"), and, where the file
// system refuses a second name for the old file, its copy while it is made
// ("<name>.keeping~"). None ends in ".xml", so a file left by an interrupted
// save is never loaded as a catalog. The save chooses them; the save's
// journal names them, so no run ever has to tell them by their names.

extern const std::string NewFileSuffix;
extern const std::string KeptFileSuffix;
extern const std::string KeptCopySuffix;

// A hash of a file name for the names that must be shortened. Tests pass one
// that collides.
using NameHash = std::string (*)(const std::string& text);

// Stays the same from run to run and on every platform, unlike the library's
// string hash: FNV-1a, 64 bits, as sixteen hex digits, so that two names
// with one hash must be crafted.
std::string StableHash(const std::string& text);

// The name a save gives first to the working file of the target: the target's
// name and the suffix or, where that would be longer than a file name may be,
// the target's name cut short (never inside a UTF-8 character) and the hash
// of the whole name.
boost::filesystem::path PreferredWorkingName(const boost::filesystem::path& target, const std::string& suffix,
                                             NameHash hash = StableHash);

// The working name for the target that is not yet in taken, which it then
// joins: the preferred name when it is free, else a fallback name of its own
// form. Taken holds the names already chosen by the save and the files of
// every catalog of the map, so no two working files of one save share a name
// and none takes a catalog's file.
boost::filesystem::path ChooseWorkingName(const boost::filesystem::path& target, const std::string& suffix,
                                          std::set<boost::filesystem::path>& taken, NameHash hash = StableHash);

// Whether the file name ends in the suffix, with something before it.
bool HasWorkingSuffix(const std::string& fileName, const std::string& suffix);
