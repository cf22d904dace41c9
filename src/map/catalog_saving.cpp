#include "map/catalog_saving.h"

#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <utility>

// For FlushFileToDisk, MayWrite and TakeOverOldFile alone.
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <boost/filesystem/operations.hpp>

#include "map/working_names.h"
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

// Pushes the file's written content from the system's buffers to the disk, so
// that the rename which follows never puts an unwritten file in place of a
// catalog.
bool FlushFileToDisk(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return fsync(fileno(file)) == 0;
#endif
}

// Hands the document to pugixml's writer and remembers whether any write of
// the file failed. pugixml writes in pieces of a few kilobytes; gathered here
// into pieces of a megabyte, a large catalog costs a few dozen writes to the
// system instead of thousands.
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

// A folder, or a file this user may not write, could not be written in
// place, so such a target fails here, before anything is written. Gives the
// old file's permissions, or no_perms for a target that does not exist yet.
bool CheckTarget(const fs::path& target, fs::perms& oldPermissions)
{
    oldPermissions = fs::no_perms;
    boost::system::error_code error;
    const fs::file_status status = StatusOf(target, error);
    if (error) {
        return false;
    }
    if (!fs::exists(status)) {
        return true;
    }
    if (fs::is_directory(status) || !MayWrite(target, status.permissions())) {
        return false;
    }
    oldPermissions = status.permissions() & fs::perms_mask;
    return true;
}

// Finds the file the catalog writes. A catalog that leads to a file an earlier
// one writes would replace that one's content, so it fails; the earlier
// catalogs' files are looked up in a set, so a save of many catalogs costs
// no more per catalog than a save of few.
bool FindTarget(const fs::path& catalogFile, PendingCatalog& catalog, std::set<fs::path>& targets)
{
    return ResolveCatalogFile(catalogFile, catalog.target) && targets.insert(catalog.target).second;
}

// Frees one of the save's names. The run has finished or undone an
// interrupted save before it began, so a regular file still there holds no
// content that a catalog needs. A save makes only regular files under these
// names; anything else there is not ours, stays, and fails the catalog.
bool FreeLeftoverName(const fs::path& name)
{
    boost::system::error_code error;
    const fs::file_type type = fs::symlink_status(name, error).type();
    if (type == fs::file_not_found) {
        return true;
    }
    if (error || type != fs::regular_file) {
        return false;
    }
    fs::remove(name, error);
    return !error;
}

// True when nothing at all is at the path; a symbolic link that leads nowhere
// counts as something.
bool NameIsFree(const fs::path& path)
{
    boost::system::error_code ignored;
    return fs::symlink_status(path, ignored).type() == fs::file_not_found;
}

// Opens the catalog's new file beside the target; never writes through an
// entry that is not ours.
OwnedFile CreateNewFile(PendingCatalog& catalog)
{
    if (!FreeLeftoverName(catalog.newName)) {
        return nullptr;
    }
    // "x" makes the open fail rather than reuse an entry that appeared since
    // the name was freed.
    OwnedFile file(std::fopen(catalog.newName.string().c_str(), "wbx"));
    if (file) {
        catalog.newFile = catalog.newName;
    }
    return file;
}

// The replacement keeps the old file's owner, group and permissions where the
// system lets it; failing to copy them loses no content, so it does not fail
// the save. The owner comes first, since a change of owner clears the setuid
// and setgid bits; a user who may not give the file away can still keep a
// group of the user's own.
void TakeOverOldFile(std::FILE* file, const PendingCatalog& catalog, fs::perms oldPermissions)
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
bool WriteNewFile(PendingCatalog& catalog)
{
    fs::perms oldPermissions = fs::no_perms;
    if (!CheckTarget(catalog.target, oldPermissions)) {
        return false;
    }
    OwnedFile file = CreateNewFile(catalog);
    if (!file) {
        return false;
    }
    TakeOverOldFile(file.get(), catalog, oldPermissions);
    CheckedFileWriter writer(file.get());
    catalog.document->save(writer, "    ", pugi::format_default, pugi::encoding_auto);
    const bool written = writer.Finish() && std::fflush(file.get()) == 0 && !std::ferror(file.get()) &&
                         FlushFileToDisk(file.get());
    // A file that does not close cleanly may not hold what was written, so it
    // must never be renamed into place.
    const bool closed = std::fclose(file.release()) == 0;
    return written && closed;
}

// Gives the old file a second name, so that it can be put back when a later
// catalog cannot be put in place. A catalog the map did not have keeps its
// complete new file instead: then the kept file tells an interrupted save's
// recovery, at the next run, that the catalog was made by the save (the kept
// file and the catalog are one file) and must go when the save is undone. A
// hard link costs no copy; where the file system has none, the file is
// copied.
bool KeepOldFile(PendingCatalog& catalog)
{
    catalog.created = NameIsFree(catalog.target);
    const fs::path& source = catalog.created ? catalog.newFile : catalog.target;
    const fs::path& name = catalog.keptName;
    if (!FreeLeftoverName(name)) {
        return false;
    }
    boost::system::error_code error;
    fs::create_hard_link(source, name, error);
    if (error) {
        error.clear();
        fs::copy_file(source, name, fs::copy_option::fail_if_exists, error);
    }
    if (!error) {
        catalog.keptFile = name;
        return true;
    }
    // A part-way copy is ours to remove; an entry that appeared since the
    // name was freed is not.
    if (error != boost::system::errc::file_exists) {
        boost::system::error_code ignored;
        fs::remove(name, ignored);
    }
    return false;
}

// Puts the old file back over a catalog that was already put in place, or
// removes a catalog that the map did not have before.
void PutBack(PendingCatalog& catalog)
{
    boost::system::error_code error;
    if (catalog.created) {
        fs::remove(catalog.target, error);
    } else {
        fs::rename(catalog.keptFile, catalog.target, error);
    }
    if (!error) {
        catalog.inPlace = false;
        if (!catalog.created) {
            catalog.keptFile.clear();
        }
    }
}

}  // namespace

PendingCatalog::PendingCatalog(std::string catalogName, const pugi::xml_document& catalogDocument)
    : name(std::move(catalogName)), document(&catalogDocument)
{
}

std::optional<std::string> WriteNewFiles(const fs::path& folder, PendingCatalogs& catalogs,
                                         const std::vector<std::string>& mapCatalogs, NameHash hash)
{
    // Every catalog file of the map is found first, so that no working name
    // takes one, also a file a link leads to under a name of any form.
    std::set<fs::path> taken;
    for (const std::string& name : mapCatalogs) {
        fs::path target;
        if (ResolveCatalogFile(AppendToPath(folder, name), target)) {
            taken.insert(target);
        }
    }
    std::vector<bool> found(catalogs.size());
    std::set<fs::path> targets;
    for (std::size_t index = 0; index < catalogs.size(); ++index) {
        found[index] = FindTarget(AppendToPath(folder, catalogs[index].name), catalogs[index], targets);
        if (found[index]) {
            taken.insert(catalogs[index].target);
        }
    }
    for (std::size_t index = 0; index < catalogs.size(); ++index) {
        PendingCatalog& catalog = catalogs[index];
        if (!found[index]) {
            return catalog.name;
        }
        catalog.newName = ChooseWorkingName(catalog.target, NewFileSuffix, taken, hash);
        catalog.keptName = ChooseWorkingName(catalog.target, KeptFileSuffix, taken, hash);
        if (!WriteNewFile(catalog)) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> KeepOldFiles(PendingCatalogs& catalogs)
{
    for (PendingCatalog& catalog : catalogs) {
        if (!KeepOldFile(catalog)) {
            return catalog.name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> PutNewFilesInPlace(PendingCatalogs& catalogs)
{
    for (PendingCatalog& catalog : catalogs) {
        boost::system::error_code error;
        fs::rename(catalog.newFile, catalog.target, error);
        if (error) {
            return catalog.name;
        }
        catalog.inPlace = true;
        catalog.newFile.clear();
    }
    return std::nullopt;
}

void RollBack(PendingCatalogs& catalogs)
{
    bool allPutBack = true;
    for (PendingCatalog& catalog : catalogs) {
        if (catalog.inPlace) {
            PutBack(catalog);
            allPutBack = allPutBack && !catalog.inPlace;
        }
    }
    // The next run finishes a roll-back that stopped here: a waiting new file
    // tells it to go back, and the kept files are what it goes back to.
    if (!allPutBack) {
        return;
    }
    // Every kept file goes before any new file, so that a roll-back ended
    // half-way still leaves a new file waiting, and never a catalog that only
    // its kept file would show to be old.
    RemoveKeptFiles(catalogs);
    for (const PendingCatalog& catalog : catalogs) {
        if (!catalog.newFile.empty()) {
            boost::system::error_code ignored;
            fs::remove(catalog.newFile, ignored);
        }
    }
}

void RemoveKeptFiles(const PendingCatalogs& catalogs)
{
    for (const PendingCatalog& catalog : catalogs) {
        if (!catalog.keptFile.empty()) {
            boost::system::error_code ignored;
            fs::remove(catalog.keptFile, ignored);
        }
    }
}

bool ResolveCatalogFile(const fs::path& catalogFile, fs::path& resolved)
{
    fs::path current = catalogFile;
    for (int hop = 0; hop <= MaxLinkHops; ++hop) {
        boost::system::error_code error;
        const fs::file_status status = fs::symlink_status(current, error);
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

