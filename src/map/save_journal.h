#pragma once

#include <optional>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

#include "support/content_hash.h"

// The journal of a save: a small file in the map's data folder that says
// which catalogs a save writes, where their new and old contents wait, and
// how far the save has come. The save writes it before it makes any other
// file and changes it at each turn of the save; the next run reads it and
// nothing else to finish or undo a save that was ended part-way (see
// catalog_saving.h for the protocol). It is always replaced whole, by a
// rename, so a journal on the disk is one the save wrote completely.

extern const std::string JournalFileName;
// The journal while it is written, before a rename puts it in place.
extern const std::string TemporaryJournalFileName;

enum class SaveState {
    Begun,      // the working files are being made; every catalog is old
    Committed,  // every new and kept file is on the disk: the save goes forward
    Undoing,    // the save failed after its commit: it goes back
};

// One catalog of the save. Every path is absolute, through no link.
struct JournalCatalog {
    std::string name;             // the catalog's file name in the data folder
    bool existed = false;         // the map had the catalog before the save
    boost::filesystem::path target;    // the file the catalog's name leads to
    boost::filesystem::path newFile;   // the new content, beside the target
    boost::filesystem::path keptFile;  // the old content; empty for a catalog the map lacked
    boost::filesystem::path keptCopy;  // where a copy of the old content is made first, where
                                       // the file system refuses a second name
    std::optional<ContentPrint> written;  // the new file's content, from the commit on
};

struct SaveJournal {
    SaveState state = SaveState::Begun;
    std::vector<JournalCatalog> catalogs;
};

std::string FormatJournal(const SaveJournal& journal);

// Reads a journal's text; the empty text on success, else what is wrong
// with it (incomplete, changed, or of a form the save never writes).
std::string ParseJournal(const std::string& text, SaveJournal& journal);

// Writes the journal into the folder under a temporary name, flushes it,
// renames it into place and flushes the folder. A first journal never
// replaces one that is there (EEXIST then); a later one replaces the save's
// own. Placed tells whether the journal stands in the folder, also when
// the flush of the folder then failed.
void WriteJournal(const boost::filesystem::path& folder, const SaveJournal& journal, bool first, bool& placed,
                  boost::system::error_code& error);

enum class JournalRead { Absent, Read, Failed };

// Reads the folder's journal. Absent only when the folder surely holds none:
// a failed test is never taken for absence.
JournalRead ReadJournalFile(const boost::filesystem::path& folder, std::string& text,
                            boost::system::error_code& error);

// Removes a temporary journal that a run ended while writing it, or before
// it could rename it into place: no journal yet, it holds nothing that a
// catalog needs. Its absence is no error.
void RemoveTemporaryJournal(const boost::filesystem::path& folder, boost::system::error_code& error);

// Removes the journal and flushes the folder; the journal's absence is no
// error.
void RemoveJournal(const boost::filesystem::path& folder, boost::system::error_code& error);
