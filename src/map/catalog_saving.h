#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <pugixml.hpp>

#include "map/working_names.h"

// Writes catalog documents into a folder all or nothing. Every catalog is
// written beside its old file before any old file is replaced, and the old
// files are kept until every new one is in place, so a failure leaves the
// folder as it was, and an interrupted save leaves each catalog either old or
// new, never partly written.
//
// A save runs the phases in this order, each only when the one before it
// succeeded: WriteNewFiles, KeepOldFiles, PutNewFilesInPlace. A phase that
// fails gives the name of the catalog it failed on; the save then calls
// RollBack. A save whose phases all succeeded calls RemoveKeptFiles. What a
// save that was ended part-way leaves is recognised and finished or undone
// by RecoverInterruptedSave (interrupted_save.h) at the next run.

// One catalog on its way to disk: written to newFile first, then renamed over
// target, its old file kept under keptFile until the save is complete. The
// target is the file the catalog's links lead to, and newFile and keptFile lie
// beside it, so that each rename stays within one folder; their names are
// chosen before anything is written.
struct PendingCatalog {
    PendingCatalog(std::string catalogName, const pugi::xml_document& catalogDocument);

    std::string name;
    const pugi::xml_document* document;
    boost::filesystem::path target;  // empty until the catalog's file is found
    boost::filesystem::path newName;
    boost::filesystem::path keptName;
    boost::filesystem::path newFile;  // empty while no new file waits
    bool inPlace = false;
    boost::filesystem::path keptFile;  // empty while no file is kept
    bool created = false;  // the map did not have the target before
};

using PendingCatalogs = std::vector<PendingCatalog>;

// Finds each catalog's file inside the folder, chooses its working names and
// writes its new file beside it, in order; stops at the first catalog whose
// file is not ours to replace or whose new file cannot be written whole.
// Nothing in the folder has changed yet. mapCatalogs names every catalog of
// the map, so that no working name takes the file of one.
std::optional<std::string> WriteNewFiles(const boost::filesystem::path& folder, PendingCatalogs& catalogs,
                                         const std::vector<std::string>& mapCatalogs, NameHash hash = StableHash);

// Gives every old file a second name, and every catalog the map did not have
// its new file's; stops at the first that cannot have one. No catalog has
// changed yet.
std::optional<std::string> KeepOldFiles(PendingCatalogs& catalogs);

// Renames every new file over its catalog, in order; stops at the first
// rename that fails, with the catalogs before it already new.
std::optional<std::string> PutNewFilesInPlace(PendingCatalogs& catalogs);

// Puts the old file back over every catalog that is already new, and removes
// the save's own files. When an old file could not be put back, every kept
// and waiting new file stays, so that the next run completes the roll-back.
void RollBack(PendingCatalogs& catalogs);

// Once every catalog is new, the old files are no longer needed.
void RemoveKeptFiles(const PendingCatalogs& catalogs);

// The file that a catalog's name stands for: the catalog file itself or, when
// it is a symbolic link, the file at the end of its links, so that the save
// replaces the file the link leads to and the link stays a link. A link that
// leads nowhere gives the path it names, which the save then creates. The
// folder is made canonical, so that two catalogs that lead to one file are
// seen to be one. False for a loop of links or a file-system error.
bool ResolveCatalogFile(const boost::filesystem::path& catalogFile, boost::filesystem::path& resolved);
