#include "map/catalog_saving.h"

#include <cerrno>
#include <cstdio>
#include <exception>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

// For MayWrite and TakeOverOldFile alone.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <boost/filesystem/operations.hpp>

#include "map/working_names.h"
#include "support/content_hash.h"
#include "support/file_copy.h"
#include "support/file_status.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// More symbolic links than this in a row are taken for a loop, as the kernel
// does.
const int MaxLinkHops = 40;

// Closes a file that a failure left open; a file whose content matters is
// closed explicitly, and that close is checked.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

// Hands the document to pugixml's writer, remembers whether any write of the
// file failed, and hashes what it writes, for the journal. pugixml writes in
// pieces of a few kilobytes; gathered here into pieces of a megabyte, a large
// catalog costs a few dozen writes to the system instead of thousands.
class CheckedFileWriter : public pugi::xml_writer {
public:
    explicit CheckedFileWriter(std::FILE* file) : file_(file)
    {
        // Without the memory for gathering, every piece goes to the file as
        // it comes; the save never fails for want of it.
        try {
            pending_.reserve(PieceBytes);
        } catch (const std::bad_alloc&) {
        }
    }

    void write(const void* data, size_t size) override
    {
        hasher_.Add(data, size);
        // Appending never outgrows the reserved capacity, so it cannot throw.
        if (pending_.size() + size > pending_.capacity()) {
            WritePending();
        }
        if (size >= pending_.capacity()) {
            Write(data, size);
        } else {
            pending_.append(static_cast<const char*>(data), size);
        }
    }

    // Hands what is gathered to the file; false when any write failed.
    bool Finish()
    {
        WritePending();
        return !failed_;
    }

    ContentPrint Print() const { return hasher_.Print(); }

private:
    static constexpr std::size_t PieceBytes = std::size_t(1) << 20;

    void Write(const void* data, size_t size)
    {
        if (!failed_ && std::fwrite(data, 1, size, file_) != size) {
            failed_ = true;
        }
    }

    void WritePending()
    {
        Write(pending_.data(), pending_.size());
        pending_.clear();
    }

    std::FILE* file_;
    std::string pending_;
    ContentHasher hasher_;
    bool failed_ = false;
};

// This user may write the file, by the system's own test with the effective
// ids, which knows groups, access lists and read-only mounts. A file that
// nobody may write is read-only on purpose, and is refused also to an
// administrator, whom the system's test lets through.
bool MayWrite(const fs::path& file, fs::perms permissions)
{
    if ((permissions & (fs::owner_write | fs::group_write | fs::others_write)) == 0) {
        return false;
    }
#ifdef _WIN32
    // The write bits are all that Windows' read-only attribute gives.
    return true;
#else
    return faccessat(AT_FDCWD, file.c_str(), W_OK, AT_EACCESS) == 0;
#endif
}

// A catalog the map has must still be a file this user may write: a folder,
// or a file that may not be written, could not be replaced, so such a target
// fails here, before anything is written. A catalog the map lacked must
// still be missing. Gives the old file's permissions, or no_perms for a
// catalog the map lacked.
bool CheckTarget(const JournalCatalog& catalog, fs::perms& oldPermissions)
{
    oldPermissions = fs::no_perms;
    boost::system::error_code error;
    if (!catalog.existed) {
        return PresenceOf(catalog.target, error) == Presence::Absent;
    }
    const fs::file_status status = fs::status(catalog.target, error);
    if (error || !fs::is_regular_file(status) || !MayWrite(catalog.target, status.permissions())) {
        return false;
    }
    oldPermissions = status.permissions() & fs::perms_mask;
    return true;
}

// A working name of the target where nothing stands, not yet taken by this
// save nor by a catalog of the map; false when the folder cannot be tested.
bool ChooseFreeName(const fs::path& target, const std::string& suffix, std::set<fs::path>& taken, NameHash hash,
                    fs::path& chosen)
{
    for (;;) {
        chosen = ChooseWorkingName(target, suffix, taken, hash);
        boost::system::error_code error;
        const Presence presence = PresenceOf(chosen, error);
        if (presence != Presence::Present) {
            return presence == Presence::Absent;
        }
    }
}

// The replacement keeps the old file's owner, group and permissions where the
// system lets it; failing to copy them loses no content, so it does not fail
// the save. The content comes first, since a write by a user other than root
// clears the setgid bit; then the owner, since a change of owner clears the
// setuid and setgid bits; then the permissions. A user who may not give the
// file away can still keep a group of the user's own.
void TakeOverOldFile(std::FILE* file, const JournalCatalog& catalog, fs::perms oldPermissions)
{
    if (oldPermissions == fs::no_perms) {
        return;
    }
#ifdef _WIN32
    boost::system::error_code ignored;
    fs::permissions(catalog.newFile, oldPermissions, ignored);
#else
    const int descriptor = fileno(file);
    struct stat old;
    if (::stat(catalog.target.c_str(), &old) == 0 && ::fchown(descriptor, old.st_uid, old.st_gid) != 0) {
        const int ignored = ::fchown(descriptor, static_cast<uid_t>(-1), old.st_gid);
        static_cast<void>(ignored);
    }
    const int ignored = ::fchmod(descriptor, static_cast<mode_t>(oldPermissions));
    static_cast<void>(ignored);
#endif
}

// The document in the catalog form: declaration, four blanks per level, line
// feeds, UTF-8 without byte-order mark.
bool WriteNewFile(JournalCatalog& catalog, const pugi::xml_document& document)
{
    fs::perms oldPermissions = fs::no_perms;
    if (!CheckTarget(catalog, oldPermissions)) {
        return false;
    }
    // "x": the name was free when it was chosen, and whatever appeared there
    // since is not the save's to write through.
    OwnedFile file(std::fopen(catalog.newFile.string().c_str(), "wbx"));
    if (!file) {
        return false;
    }
    CheckedFileWriter writer(file.get());
    document.save(writer, "    ", pugi::format_default, pugi::encoding_auto);
    bool written = writer.Finish() && std::fflush(file.get()) == 0 && !std::ferror(file.get());
    if (written) {
        TakeOverOldFile(file.get(), catalog, oldPermissions);
        // Never a rename that puts an unwritten file in place of a catalog.
        written = FlushFileToDisk(file.get());
    }
    // A file that does not close cleanly may not hold what was written, so it
    // must never be renamed into place.
    const bool closed = std::fclose(file.release()) == 0;
    catalog.written = writer.Print();
    return written && closed;
}

// The old file's second name. A hard link costs no copy; where the file
// system has none, a copy is made and flushed under a name of its own and
// only then takes the kept name, so a kept file is always whole.
bool KeepOldFile(const JournalCatalog& catalog)
{
    boost::system::error_code error;
    fs::create_hard_link(catalog.target, catalog.keptFile, error);
    if (!error) {
        return true;
    }
    try {
        CopyFileToNewFile(catalog.target, catalog.keptCopy, CopyFlush::Wait);
    } catch (const std::exception&) {
        return false;
    }
    RenameWithoutReplacing(catalog.keptCopy, catalog.keptFile, error);
    return !error;
}

std::optional<SaveStepError> StepError(const std::string& action, const std::string& paths,
                                       const boost::system::error_code& error)
{
    return SaveStepError{action, paths, error};
}

std::string Pair(const fs::path& from, const fs::path& to)
{
    return from.string() + ", " + to.string();
}

// The folders whose entries the save changes: the data folder, where the
// journal is, and each folder that holds a catalog's file.
std::set<fs::path> FoldersOf(const fs::path& dataFolder, const SaveJournal& journal)
{
    std::set<fs::path> folders = {dataFolder};
    for (const JournalCatalog& catalog : journal.catalogs) {
        folders.insert(catalog.target.parent_path());
    }
    return folders;
}

std::optional<SaveStepError> FlushFolders(const std::set<fs::path>& folders)
{
    for (const fs::path& folder : folders) {
        boost::system::error_code error;
        FlushFolderToDisk(folder, error);
        if (error) {
            return StepError("flush folder", folder.string(), error);
        }
    }
    return std::nullopt;
}

// A working file the journal names goes; one that is not there is no error.
std::optional<SaveStepError> RemoveWorkingFile(const fs::path& file)
{
    if (file.empty()) {
        return std::nullopt;
    }
    boost::system::error_code error;
    RemoveSurely(file, error);
    return error ? StepError("remove", file.string(), error) : std::nullopt;
}

std::optional<SaveStepError> RemoveNewFiles(const SaveJournal& journal)
{
    for (const JournalCatalog& catalog : journal.catalogs) {
        if (auto failed = RemoveWorkingFile(catalog.newFile)) {
            return failed;
        }
    }
    return std::nullopt;
}

std::optional<SaveStepError> RemoveKeptFiles(const SaveJournal& journal)
{
    for (const JournalCatalog& catalog : journal.catalogs) {
        for (const fs::path& file : {catalog.keptFile, catalog.keptCopy}) {
            if (auto failed = RemoveWorkingFile(file)) {
                return failed;
            }
        }
    }
    return std::nullopt;
}

// The journal goes last of all, once what it names is gone.
std::optional<SaveStepError> RemoveJournalStep(const fs::path& dataFolder)
{
    boost::system::error_code error;
    RemoveJournal(dataFolder, error);
    return error ? StepError("remove", AppendToPath(dataFolder, JournalFileName).string(), error) : std::nullopt;
}

// Puts the catalog's new file in place. Going forward after an end, a new
// file that is no longer there was put in place before the end.
std::optional<SaveStepError> PutInPlace(const JournalCatalog& catalog, bool resuming)
{
    boost::system::error_code error;
    if (catalog.existed) {
        fs::rename(catalog.newFile, catalog.target, error);
    } else {
        RenameWithoutReplacing(catalog.newFile, catalog.target, error);
    }
    if (!error) {
        return std::nullopt;
    }
    const boost::system::error_code renameError = error;
    if (resuming && renameError == boost::system::errc::no_such_file_or_directory &&
        PresenceOf(catalog.newFile, error) == Presence::Absent) {
        return std::nullopt;
    }
    // Ended between the second name and the removal of the first, a rename
    // without a rename that refuses to replace left the file under both.
    if (resuming && renameError == boost::system::errc::file_exists && fs::equivalent(catalog.newFile, catalog.target, error)) {
        return RemoveWorkingFile(catalog.newFile);
    }
    return StepError("rename", Pair(catalog.newFile, catalog.target), renameError);
}

// What stands at a catalog's name while the save goes back.
enum class AtTarget { Nothing, WhatTheSaveWrote, SomethingElse };

std::optional<SaveStepError> FindAtTarget(const JournalCatalog& catalog, AtTarget& found)
{
    found = AtTarget::Nothing;
    boost::system::error_code error;
    const Presence presence = PresenceOf(catalog.target, error);
    if (presence == Presence::Unknown) {
        return StepError("test file", catalog.target.string(), error);
    }
    if (presence == Presence::Absent) {
        return std::nullopt;
    }
    found = AtTarget::SomethingElse;
    const fs::file_status status = fs::symlink_status(catalog.target, error);
    if (error) {
        return StepError("test file", catalog.target.string(), error);
    }
    if (status.type() != fs::regular_file || !catalog.written) {
        return std::nullopt;
    }
    ContentPrint print;
    if (!PrintOfFile(catalog.target, print, error)) {
        return StepError("read file", catalog.target.string(), error);
    }
    if (print == *catalog.written) {
        found = AtTarget::WhatTheSaveWrote;
    }
    return std::nullopt;
}

// The old file back over a catalog the save replaced: one that holds what
// the save wrote, or nothing. A kept file that is no longer there was put
// back before; one that is still the catalog's file, or a copy beside a
// catalog that holds something else, belongs to a catalog never replaced.
std::optional<SaveStepError> PutBack(const JournalCatalog& catalog)
{
    boost::system::error_code error;
    if (fs::equivalent(catalog.keptFile, catalog.target, error)) {
        return std::nullopt;
    }
    const Presence kept = PresenceOf(catalog.keptFile, error);
    if (kept != Presence::Present) {
        return kept == Presence::Absent ? std::nullopt : StepError("test file", catalog.keptFile.string(), error);
    }
    AtTarget found;
    if (auto failed = FindAtTarget(catalog, found)) {
        return failed;
    }
    if (found == AtTarget::SomethingElse) {
        return std::nullopt;
    }
    fs::rename(catalog.keptFile, catalog.target, error);
    return error ? StepError("rename", Pair(catalog.keptFile, catalog.target), error) : std::nullopt;
}

// A catalog the map lacked goes again, but only where it is the very file
// the save wrote: anything else at its name is not the save's.
std::optional<SaveStepError> RemoveCreated(const JournalCatalog& catalog)
{
    AtTarget found;
    if (auto failed = FindAtTarget(catalog, found)) {
        return failed;
    }
    return found == AtTarget::WhatTheSaveWrote ? RemoveWorkingFile(catalog.target) : std::nullopt;
}

// The save's working files go, then the journal, each removal on the disk
// before the next step relies on it.
std::optional<SaveStepError> RemoveSaveFiles(const fs::path& dataFolder, const SaveJournal& journal,
                                             const std::set<fs::path>& folders, bool newFilesToo)
{
    if (auto failed = newFilesToo ? RemoveNewFiles(journal) : std::nullopt) {
        return failed;
    }
    if (auto failed = RemoveKeptFiles(journal)) {
        return failed;
    }
    if (auto failed = FlushFolders(folders)) {
        return failed;
    }
    return RemoveJournalStep(dataFolder);
}

// Once every catalog is new, its renames on the disk, the old files go.
std::optional<SaveStepError> EndAfterPlacing(const fs::path& dataFolder, const SaveJournal& journal)
{
    const std::set<fs::path> folders = FoldersOf(dataFolder, journal);
    if (auto failed = FlushFolders(folders)) {
        return failed;
    }
    return RemoveSaveFiles(dataFolder, journal, folders, false);
}

std::optional<std::string> FirstCatalog(const CatalogSave& save)
{
    return save.journal.catalogs.front().name;
}

}  // namespace

CatalogSave MakeCatalogSave(const fs::path& dataFolder, const std::vector<CatalogToSave>& catalogs)
{
    CatalogSave save;
    save.dataFolder = dataFolder;
    for (const CatalogToSave& catalog : catalogs) {
        JournalCatalog entry;
        entry.name = catalog.name;
        entry.existed = catalog.existed;
        save.journal.catalogs.push_back(entry);
        save.documents.push_back(catalog.document);
    }
    return save;
}

std::optional<std::string> PlanSave(CatalogSave& save, const std::vector<std::string>& mapCatalogs, NameHash hash)
{
    // Every catalog file of the map is found first, so that no working name
    // takes one, also a file a link leads to under a name of any form.
    std::set<fs::path> taken;
    for (const std::string& name : mapCatalogs) {
        fs::path target;
        if (ResolveCatalogFile(AppendToPath(save.dataFolder, name), target)) {
            taken.insert(target);
        }
    }
    // A catalog that leads to a file an earlier one writes would replace that
    // one's content, so it fails.
    std::set<fs::path> targets;
    for (JournalCatalog& catalog : save.journal.catalogs) {
        if (!ResolveCatalogFile(AppendToPath(save.dataFolder, catalog.name), catalog.target) ||
            !targets.insert(catalog.target).second) {
            return catalog.name;
        }
        taken.insert(catalog.target);
    }
    for (JournalCatalog& catalog : save.journal.catalogs) {
        const bool named = ChooseFreeName(catalog.target, NewFileSuffix, taken, hash, catalog.newFile) &&
                           (!catalog.existed ||
                            (ChooseFreeName(catalog.target, KeptFileSuffix, taken, hash, catalog.keptFile) &&
                             ChooseFreeName(catalog.target, KeptCopySuffix, taken, hash, catalog.keptCopy)));
        if (!named) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> BeginSave(CatalogSave& save)
{
    save.journal.state = SaveState::Begun;
    boost::system::error_code error;
    WriteJournal(save.dataFolder, save.journal, true, save.journalWritten, error);
    return error ? FirstCatalog(save) : std::nullopt;
}

std::optional<std::string> WriteNewFiles(CatalogSave& save)
{
    for (std::size_t index = 0; index < save.documents.size(); ++index) {
        JournalCatalog& catalog = save.journal.catalogs[index];
        if (!WriteNewFile(catalog, *save.documents[index])) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> KeepOldFiles(CatalogSave& save)
{
    for (const JournalCatalog& catalog : save.journal.catalogs) {
        if (catalog.existed && !KeepOldFile(catalog)) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> CommitSave(CatalogSave& save)
{
    if (FlushFolders(FoldersOf(save.dataFolder, save.journal))) {
        return FirstCatalog(save);
    }
    // From here the journal on the disk may say "committed", even when the
    // write reports a failure, so a failure goes back by the undoing state.
    save.commitTried = true;
    save.journal.state = SaveState::Committed;
    boost::system::error_code error;
    bool placed = false;
    WriteJournal(save.dataFolder, save.journal, false, placed, error);
    return error ? FirstCatalog(save) : std::nullopt;
}

std::optional<std::string> PutNewFilesInPlace(CatalogSave& save)
{
    for (const JournalCatalog& catalog : save.journal.catalogs) {
        if (PutInPlace(catalog, false)) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

void EndSave(const CatalogSave& save)
{
    static_cast<void>(EndAfterPlacing(save.dataFolder, save.journal));
}

void RollBack(CatalogSave& save)
{
    if (!save.journalWritten) {
        return;
    }
    if (save.commitTried) {
        // Should the mark fail, the journal still says "committed", and the
        // next run completes the save instead: a whole state too.
        save.journal.state = SaveState::Undoing;
        boost::system::error_code ignored;
        bool placed = false;
        WriteJournal(save.dataFolder, save.journal, false, placed, ignored);
    }
    static_cast<void>(UndoSave(save.dataFolder, save.journal));
}

std::optional<SaveStepError> FinishSave(const fs::path& dataFolder, const SaveJournal& journal)
{
    std::optional<SaveStepError> failed;
    for (const JournalCatalog& catalog : journal.catalogs) {
        const std::optional<SaveStepError> placed = PutInPlace(catalog, true);
        failed = failed ? failed : placed;
    }
    return failed ? failed : EndAfterPlacing(dataFolder, journal);
}

std::optional<SaveStepError> UndoSave(const fs::path& dataFolder, const SaveJournal& journal)
{
    const std::set<fs::path> folders = FoldersOf(dataFolder, journal);
    // Before the commit no catalog has changed, and a kept file may not be
    // whole: only the files go.
    // Every catalog that can go back does, also after one that cannot; the
    // files that the rest needs stay, with the journal, for the next run.
    if (journal.state == SaveState::Undoing) {
        std::optional<SaveStepError> failed;
        for (const JournalCatalog& catalog : journal.catalogs) {
            const std::optional<SaveStepError> back = catalog.existed ? PutBack(catalog) : RemoveCreated(catalog);
            failed = failed ? failed : back;
        }
        if (failed || (failed = FlushFolders(folders))) {
            return failed;
        }
    }
    return RemoveSaveFiles(dataFolder, journal, folders, true);
}

bool ResolveCatalogFile(const fs::path& catalogFile, fs::path& resolved)
{
    fs::path current = catalogFile;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        boost::system::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
        // Nothing there makes the save write the path itself, in place of
        // what a link there leads to: believed only when two tests agree.
        if (status.type() == fs::file_not_found && PresenceOf(current, error) != Presence::Absent) {
            return false;
        }
        if (error && status.type() != fs::file_not_found) {
            return false;
        }
        if (status.type() != fs::symlink_file) {
            const fs::path folder = fs::canonical(current.parent_path(), error);
            if (error) {
                return false;
            }
            resolved = AppendToPath(folder, current.filename().string());
            return true;
        }
        const fs::path next = fs::read_symlink(current, error);
        if (error) {
            return false;
        }
        current = next.is_absolute() ? next : current.parent_path() / next;
    }
    return false;
}
