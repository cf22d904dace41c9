#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>
#include <pugixml.hpp>

#include "map/save_journal.h"
#include "map/working_names.h"

// The save protocol. A save writes the catalogs marked for it into the map
// all or nothing, and a save ended part-way (the program killed, the machine
// stopped) is finished or undone at the start of the next run from its
// journal (save_journal.h) alone, never from the names or the identities of
// the files it finds. The steps, in order:
//
//  1. Plan: each catalog's file is found through its links, and its working
//     names are chosen where nothing stands: a new file and, for a catalog
//     the map has, a kept file and a name for a copy of the old file.
//  2. Begin: the journal is written, in the state "begun", and flushed. It
//     names every file the save may make, and no other file is ever made.
//  3. Each new file is written whole and flushed. Each old file gets a
//     second name, the kept file (a hard link); where the file system
//     refuses hard links, a copy of it is made under the copy's name,
//     flushed, and only then renamed to the kept name. The folders are
//     flushed.
//  4. Commit: the journal, in the state "committed" and with what each new
//     file holds, takes the first one's place and is flushed.
//  5. Each new file is renamed over its catalog. A catalog the map lacked
//     goes in place only where nothing stands at its name.
//  6. The folders are flushed, the kept files are removed, then the journal.
//
// What a failure or an end at any moment leaves, and what follows:
//  - No journal, before 2 or after 6: every catalog is old, or every one is
//    new. The next run has nothing to do.
//  - A temporary journal, which a journal is written as before a rename
//    puts it in place: no journal yet, whatever it holds. The next run
//    removes it before it reads the journal.
//  - "begun", from 2 until 4 is on the disk: no catalog has changed. A save
//    that fails removes its working files and the journal; the next run does
//    the same for a save that was ended, and says the save was undone.
//  - "committed", from 4 until the journal is gone: each catalog is new, or
//    its new file still waits. A save that fails in 5 marks the journal
//    "undoing" and goes back (below). The next run goes forward: every new
//    file that still waits is put in place, then the kept files and the
//    journal are removed, and it says the save was finished.
//  - "undoing", from a failure after 4: the save, or the next run after an
//    end, puts each kept file back over its catalog, removes each catalog
//    the map lacked where it holds just what the save wrote, then removes
//    the new files, the kept files and the journal; the next run says the
//    save was undone.
// Every step of going forward or back may be taken again, so a run ended
// while it finishes or undoes a save leaves a state that the next run
// handles alike. Only files that the journal names are ever removed or
// renamed. A test of a file that fails for any reason but the file's plain
// absence fails the step, and absence is believed only when two tests agree,
// so no failed test is ever taken for a missing file.

// A save in progress. The journal holds what the next run would need; the
// documents are those of its catalogs, in the same order.
struct CatalogSave {
    boost::filesystem::path dataFolder;
    SaveJournal journal;
    std::vector<const pugi::xml_document*> documents;
    bool journalWritten = false;
    bool commitTried = false;
};

// A save of the catalogs into the data folder, in the given order; existed
// says whether the map had the catalog when it was loaded.
struct CatalogToSave {
    std::string name;
    const pugi::xml_document* document;
    bool existed;
};
CatalogSave MakeCatalogSave(const boost::filesystem::path& dataFolder, const std::vector<CatalogToSave>& catalogs);

// The steps 1 to 5 in order; each gives the name of the catalog that it
// failed on, after which RollBack ends the save. mapCatalogs names every
// catalog of the map, so that no working name takes the file of one.
std::optional<std::string> PlanSave(CatalogSave& save, const std::vector<std::string>& mapCatalogs,
                                    NameHash hash = StableHash);
std::optional<std::string> BeginSave(CatalogSave& save);
std::optional<std::string> WriteNewFiles(CatalogSave& save);
std::optional<std::string> KeepOldFiles(CatalogSave& save);
std::optional<std::string> CommitSave(CatalogSave& save);
std::optional<std::string> PutNewFilesInPlace(CatalogSave& save);

// Step 6, once every catalog is new. What it cannot remove stays named by the
// journal, which then stays too, for the next run to end the save.
void EndSave(const CatalogSave& save);

// Undoes a save that failed: the map's catalogs are as they were. What
// cannot be undone now stays named by the journal, for the next run.
void RollBack(CatalogSave& save);

// A step of going forward or back that failed: what it did, on which paths.
struct SaveStepError {
    std::string action;
    std::string paths;
    boost::system::error_code error;
};

// Goes forward with a committed save; for the next run.
std::optional<SaveStepError> FinishSave(const boost::filesystem::path& dataFolder, const SaveJournal& journal);

// Goes back with a save that was begun or is undoing.
std::optional<SaveStepError> UndoSave(const boost::filesystem::path& dataFolder, const SaveJournal& journal);

// The file that a catalog's name stands for: the catalog file itself or, when
// it is a symbolic link, the file at the end of its links, so that the save
// replaces the file the link leads to and the link stays a link. A link that
// leads nowhere gives the path it names, which the save then creates. The
// folder is made canonical, so that two catalogs that lead to one file are
// seen to be one. False for a loop of links or a file-system error.
bool ResolveCatalogFile(const boost::filesystem::path& catalogFile, boost::filesystem::path& resolved);
