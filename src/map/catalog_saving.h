#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <pugixml.hpp>

// Writes catalog documents into a folder all or nothing. Every catalog is
// written beside its old file before any old file is replaced, and the old
// files are kept until every new one is in place, so a failure leaves the
// folder as it was, and an interrupted save leaves each catalog either old or
// new, never partly written.
//
// A save runs the phases in this order, each only when the one before it
// succeeded: WriteNewFiles, KeepOldFiles, PutNewFilesInPlace. A phase that
// fails gives the name of the catalog it failed on; the save then calls
// RollBack. A save whose phases all succeeded calls RemoveKeptFiles.

// One catalog on its way to disk: written to newFile first, then renamed over
// target, its old file kept under keptFile until the save is complete. The
// target is the file the catalog's links lead to, and newFile and keptFile lie
// beside it, so that each rename stays within one folder.
struct PendingCatalog {
    PendingCatalog(std::string catalogName, const pugi::xml_document& catalogDocument);

    std::string name;
    const pugi::xml_document* document;
    boost::filesystem::path target;  // empty until the catalog's file is found
    boost::filesystem::path newFile;  // empty until the new file exists
    bool inPlace = false;
    boost::filesystem::path keptFile;  // empty while no old file is kept
};

using PendingCatalogs = std::vector<PendingCatalog>;

// Finds each catalog's file inside the folder and writes its new file beside
// it, in order; stops at the first catalog whose file is not ours to replace
// or whose new file cannot be written whole. Nothing in the folder has
// changed yet.
std::optional<std::string> WriteNewFiles(const boost::filesystem::path& folder, PendingCatalogs& catalogs);

// Gives every old file a second name; stops at the first that cannot have
// one. No catalog has changed yet.
std::optional<std::string> KeepOldFiles(PendingCatalogs& catalogs);

// Renames every new file over its catalog, in order; stops at the first
// rename that fails, with the catalogs before it already new.
std::optional<std::string> PutNewFilesInPlace(PendingCatalogs& catalogs);

// Puts the old file back over every catalog that is already new, and removes
// the save's own files; an old file that could not be put back stays beside
// its catalog under its kept name.
void RollBack(PendingCatalogs& catalogs);

// Once every catalog is new, the old files are no longer needed.
void RemoveKeptFiles(const PendingCatalogs& catalogs);
