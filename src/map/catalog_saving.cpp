#include "map/catalog_saving.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <utility>

// For FlushFileToDisk and MayWrite alone.
#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <boost/filesystem/operations.hpp>

#include "support/file_status.h"
#include "support/path.h"

namespace fs = boost::filesystem;

namespace {

// Appended to a catalog's file name for the two files of a save in progress:
// the new content while it is written, and the old content while the new
// files are put in place. Neither ends in ".xml", so a file left by an
// interrupted save is never loaded as a catalog. Each catalog has one name of
// each kind, so that every save reuses the names an interrupted one left
// rather than adding more.
const std::string NewFileSuffix = ".saving~";
const std::string KeptFileSuffix = ".kept~";
// The longest file name the file systems take: NAME_MAX bytes on POSIX, and
// never fewer than 255 bytes on NTFS, whose limit is in UTF-16 units.
const std::size_t MaxFileNameBytes = 255;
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

// The file that a catalog's name stands for: the catalog file itself or, when
// it is a symbolic link, the file at the end of its links, so that the save
// replaces the file the link leads to and the link stays a link. A link that
// leads nowhere gives the path it names, which the save then creates. The
// folder is made canonical, so that two catalogs that lead to one file are
// seen to be one. False for a loop of links or a file-system error.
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

// Finds the file the catalog writes. A catalog that leads to a file an earlier
// one writes would replace that one's content, so it fails.
bool FindTarget(const fs::path& catalogFile, PendingCatalogs& catalogs, std::size_t index)
{
    PendingCatalog& catalog = catalogs[index];
    if (!ResolveCatalogFile(catalogFile, catalog.target)) {
        return false;
    }
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
        if (catalogs[earlier].target == catalog.target) {
            return false;
        }
    }
    return true;
}

// Stays the same from save to save and on every platform, unlike the
// library's string hash: FNV-1a, 32 bits, as eight hex digits.
std::string ShortHash(const std::string& text)
{
    std::uint32_t hash = 2166136261u;
    for (const char byte : text) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 16777619u;
    }
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash));
    return digits;
}

// The name of one of a save's files beside the target: the target's name and
// the suffix or, where that would be longer than a file name may be, the
// target's name cut short and a hash of the whole name, so that a catalog
// name of any legal length has its own.
fs::path LeftoverName(const fs::path& target, const std::string& suffix)
{
    const std::string name = target.filename().string();
    std::string leftover = name + suffix;
    if (leftover.size() > MaxFileNameBytes) {
        const std::string tail = "~" + ShortHash(name) + suffix;
        std::size_t kept = MaxFileNameBytes - tail.size();
        // Never cut a UTF-8 character in two.
        while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) {
            --kept;
        }
        leftover = name.substr(0, kept) + tail;
    }
    return AppendToPath(target.parent_path(), leftover);
}

// Frees one of the save's names. What an interrupted save left under it can
// go without loss: a new file holds a content that never reached its
// catalog, and a kept file a second copy of an old content, while the
// catalog beside it is complete, since a catalog is only ever replaced or put
// back by a rename, which leaves it whole. A save makes only regular files
// under these names; anything else there is not ours, stays, and fails the
// catalog.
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
    boost::system::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_not_found;
}

// Opens the catalog's new file beside the target; never writes through an
// entry that is not ours.
OwnedFile CreateNewFile(PendingCatalog& catalog)
{
    const fs::path name = LeftoverName(catalog.target, NewFileSuffix);
    if (!FreeLeftoverName(name)) {
        return nullptr;
    }
    // "x" makes the open fail rather than reuse an entry that appeared since
    // the name was freed.
    OwnedFile file(std::fopen(name.string().c_str(), "wbx"));
    if (file) {
        catalog.newFile = name;
    }
    return file;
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
    // The replacement keeps the old file's permissions; failing to copy them
    // loses no content, so it does not fail the save.
    if (oldPermissions != fs::no_perms) {
        boost::system::error_code ignored;
        fs::permissions(catalog.newFile, oldPermissions, ignored);
    }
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
// catalog cannot be put in place. A hard link costs no copy; where the file
// system has none, the old file is copied.
bool KeepOldFile(PendingCatalog& catalog)
{
    if (NameIsFree(catalog.target)) {
        return true;
    }
    const fs::path name = LeftoverName(catalog.target, KeptFileSuffix);
    if (!FreeLeftoverName(name)) {
        return false;
    }
    boost::system::error_code error;
    fs::create_hard_link(catalog.target, name, error);
    if (error) {
        error.clear();
        fs::copy_file(catalog.target, name, fs::copy_option::fail_if_exists, error);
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
    if (catalog.keptFile.empty()) {
        fs::remove(catalog.target, error);
    } else {
        fs::rename(catalog.keptFile, catalog.target, error);
    }
    if (!error) {
        catalog.inPlace = false;
        catalog.keptFile.clear();
    }
}

// A kept old file goes once its catalog holds the old content again, or once
// the save is complete; one that could not be put back stays beside the map.
void RemoveLeftovers(const PendingCatalogs& catalogs, bool saved)
{
    for (const PendingCatalog& catalog : catalogs) {
        boost::system::error_code ignored;
        if (!catalog.newFile.empty() && !catalog.inPlace) {
            fs::remove(catalog.newFile, ignored);
        }
        if (!catalog.keptFile.empty() && (saved || !catalog.inPlace)) {
            fs::remove(catalog.keptFile, ignored);
        }
    }
}

}  // namespace

PendingCatalog::PendingCatalog(std::string catalogName, const pugi::xml_document& catalogDocument)
    : name(std::move(catalogName)), document(&catalogDocument)
{
}

std::optional<std::string> WriteNewFiles(const fs::path& folder, PendingCatalogs& catalogs)
{
    for (std::size_t index = 0; index < catalogs.size(); ++index) {
        PendingCatalog& catalog = catalogs[index];
        if (!FindTarget(AppendToPath(folder, catalog.name), catalogs, index) || !WriteNewFile(catalog)) {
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
    }
    return std::nullopt;
}

void RollBack(PendingCatalogs& catalogs)
{
    for (PendingCatalog& catalog : catalogs) {
        if (catalog.inPlace) {
            PutBack(catalog);
        }
    }
    RemoveLeftovers(catalogs, false);
}

void RemoveKeptFiles(const PendingCatalogs& catalogs)
{
    RemoveLeftovers(catalogs, true);
}
