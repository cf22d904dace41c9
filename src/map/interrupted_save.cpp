/*
 * Brings a map back to one whole state at the start of a run when a save of it was ended part-way.
 * The temporary journal is removed first, then the journal is read and parsed, and MismatchWithMap
 * checks each catalog it names against the files the data folder's catalogs lead to now. Only when
 * every check passes does a committed journal go to FinishSave and any other to UndoSave. Every
 * failure is logged, and the map is left for the next run.
 */
#include "map/interrupted_save.h"

#include <algorithm>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "map/catalog_saving.h"
#include "map/save_journal.h"
#include "map/working_names.h"
#include "support/constants.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// For problems found before any step is taken, so the map is unchanged and its backup is still
// worth comparing against.
void LogJournalProblem(const fs::path& journal, const std::string& problem)
{
    LogError("ERROR: RecoverInterruptedSave: the save journal(" + journal.string() + ") " + problem +
             ", so the map was left as it is. Compare its catalogs with their backup in \"" +
             BackupFolder.string() + "\" before you remove the journal.");
}

void LogStepError(const SaveStepError& failed)
{
    LogError("ERROR: RecoverInterruptedSave: could not " + failed.action + "(" + failed.paths +
             "): " + failed.error.message() + ".");
}

// The files that the catalogs of the data folder lead to, as the save finds
// them; empty with the problem when one cannot be told.
bool FindCatalogFiles(const fs::path& dataFolder, std::set<fs::path>& files, std::string& problem)
{
    boost::system::error_code error;
    // An error from opening the listing or from any increment ends the loop; it is tested once,
    // after the loop.
    fs::directory_iterator entry(dataFolder, error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        fs::path target;
        if (ExtensionOf(name) != CatalogExtension) {
            continue;
        }
        // A single catalog whose link cannot be followed fails the whole check, since a working
        // file could then not be told from a catalog file.
        if (!ResolveCatalogFile(AppendToPath(dataFolder, name), target)) {
            problem = "cannot be checked against the map: the file that " + name + " leads to cannot be found";
            return false;
        }
        files.insert(target);
    }
    if (error) {
        problem = "cannot be checked against the map: " + error.message();
    }
    return !error;
}

bool IsCatalogName(const std::string& name)
{
    // A name that is only the extension, or one with a folder in it, names no catalog file of the
    // data folder.
    return name.find('/') == std::string::npos && ExtensionOf(name) == CatalogExtension &&
           name.size() > CatalogExtension.size();
}

// A working file lies beside its catalog's file, under a working name of
// that file's, and is no catalog's file.
bool IsWorkingFileOf(const fs::path& file, const fs::path& target, const std::string& suffix,
                     const std::set<fs::path>& catalogFiles)
{
    // A working file that is also some catalog's file is refused, so that undoing or finishing
    // never removes or renames a catalog.
    return file.parent_path() == target.parent_path() && HasWorkingSuffix(file.filename().string(), suffix) &&
           catalogFiles.count(file) == 0;
}

// Whether the journal names only the map's catalogs and their working
// files; the problem, when it does not. A journal that a save wrote always
// does: anything else was changed or belongs to another map.
std::string MismatchWithMap(const fs::path& dataFolder, const SaveJournal& journal)
{
    std::set<fs::path> catalogFiles;
    std::string problem;
    if (!FindCatalogFiles(dataFolder, catalogFiles, problem)) {
        return problem;
    }
    std::set<fs::path> named;
    for (const JournalCatalog& catalog : journal.catalogs) {
        if (!IsCatalogName(catalog.name)) {
            return "names no catalog of a map: " + catalog.name;
        }
        fs::path target;
        // The link is followed again now, so a catalog whose link changed since the save no longer
        // matches its recorded target.
        if (!ResolveCatalogFile(AppendToPath(dataFolder, catalog.name), target) || target != catalog.target) {
            return "does not match the map: its catalog " + catalog.name + " does not lead to " +
                   catalog.target.string();
        }
        // A catalog the map lacked has only a new file; the kept file and its copy are checked
        // only when it existed.
        std::vector<std::pair<fs::path, std::string>> working = {{catalog.newFile, NewFileSuffix}};
        if (catalog.existed) {
            working.emplace_back(catalog.keptFile, KeptFileSuffix);
            working.emplace_back(catalog.keptCopy, KeptCopySuffix);
        }
        // Targets and working files share one set, so a working file that is also another
        // catalog's target counts as named twice.
        if (!named.insert(catalog.target).second) {
            return "names a file twice: " + catalog.target.string();
        }
        for (const auto& [file, suffix] : working) {
            if (!IsWorkingFileOf(file, catalog.target, suffix, catalogFiles)) {
                return "names a file that is no working file of the catalog " + catalog.name + ": " + file.string();
            }
            if (!named.insert(file).second) {
                return "names a file twice: " + file.string();
            }
        }
    }
    return std::string();
}

// The line that tells the user what became of the catalogs, each named once
// and in sorted order, said of one catalog or of several.
std::string RecoveryLine(const std::string& mapName, bool undone, std::vector<std::string> catalogs)
{
    // Each duplicate is dropped before counting, so {"b", "a", "a"} gives "a, b" and the plural
    // wording.
    std::sort(catalogs.begin(), catalogs.end());
    catalogs.erase(std::unique(catalogs.begin(), catalogs.end()), catalogs.end());
    std::string named;
    for (const std::string& name : catalogs) {
        named += (named.empty() ? "" : ", ") + name;
    }
    const bool one = catalogs.size() == 1;
    const std::string state = undone ? (one ? " is as it was before it." : " are as they were before it.")
                                     : (one ? " is as it wrote it." : " are as it wrote them.");
    return "Warning: the interrupted save of map(" + mapName + ") was " + (undone ? "undone: " : "finished: ") +
           named + state;
}

}  // namespace

bool RecoverInterruptedSave(const fs::path& mapPath)
{
    const fs::path dataFolder = AppendToPath(mapPath, GameDataFolder.string());
    const fs::path journalFile = AppendToPath(dataFolder, JournalFileName);
    boost::system::error_code error;
    // This comes before the journal is read, since a temporary journal is no journal whatever it
    // holds; if it cannot be removed, nothing else is done.
    RemoveTemporaryJournal(dataFolder, error);
    if (error) {
        LogStepError({"remove", AppendToPath(dataFolder, TemporaryJournalFileName).string(), error});
        return false;
    }
    std::string text;
    const JournalRead read = ReadJournalFile(dataFolder, text, error);
    // No journal means no save was ended part-way, so there is nothing to do.
    if (read == JournalRead::Absent) {
        return true;
    }
    if (read == JournalRead::Failed) {
        LogJournalProblem(journalFile, "cannot be read: " + error.message());
        return false;
    }
    SaveJournal journal;
    // An empty problem means the journal is fine; the map is checked only once the text has
    // parsed.
    std::string problem = ParseJournal(text, journal);
    if (problem.empty()) {
        problem = MismatchWithMap(dataFolder, journal);
    }
    if (!problem.empty()) {
        LogJournalProblem(journalFile, problem);
        return false;
    }
    // Only a committed journal goes forward; "begun" and "undoing" are both undone.
    const bool forward = journal.state == SaveState::Committed;
    const std::optional<SaveStepError> failed =
        forward ? FinishSave(dataFolder, journal) : UndoSave(dataFolder, journal);
    if (failed) {
        LogStepError(*failed);
        return false;
    }
    std::vector<std::string> catalogs;
    for (const JournalCatalog& catalog : journal.catalogs) {
        catalogs.push_back(catalog.name);
    }
    std::cout << RecoveryLine(LastNameComponent(mapPath), !forward, catalogs) << std::endl;
    return true;
}
