#include "templates/item_output.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <exception>
#include <fstream>
#include <iterator>
#include <list>
#include <memory>
#include <optional>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/functional/hash.hpp>
#include <boost/unordered_map.hpp>

#include "support/constants.h"
#include "support/file_status.h"
#include "support/log.h"
#include "support/path.h"
#include "templates/catalog_document.h"
#include "templates/item_data.h"
#include "templates/template_language.h"

namespace {

// The identity of a file, by which a held stream is known to be still the
// file that its path names.
struct FileIdentity {
    unsigned long long device = 0;
    unsigned long long inode = 0;
};

// Empty when nothing can be found at the path (or it cannot be tested).
std::optional<FileIdentity> IdentityAt(const boost::filesystem::path& file)
{
#ifdef _WIN32
    // A file held open there cannot be removed or replaced, so its path
    // always names it.
    boost::system::error_code ignored;
    if (!boost::filesystem::exists(file, ignored)) {
        return std::nullopt;
    }
    return FileIdentity{};
#else
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileIdentity{static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
#endif
}

bool SameFile(const std::optional<FileIdentity>& a, const std::optional<FileIdentity>& b)
{
    return a && b && a->device == b->device && a->inode == b->inode;
}

struct HeldFile {
    std::string path;
    std::unique_ptr<std::ofstream> stream;
    // Taken from the path right after the open: the stream gives no access
    // to its descriptor, and the moment between is too short to matter.
    std::optional<FileIdentity> identity;
};

// The open "Output" files of a batch, most recently used first. Several
// catalogs of the same file name share one stream, so their objects reach the
// file in the order in which they were written. Only so many stay open that
// the process keeps well inside its open-file limit: a template may have more
// catalog files than that, and the least recently used is closed first.
struct HeldFiles {
    using Files = std::list<HeldFile>;
    Files files;
    boost::unordered_map<std::string, Files::iterator, boost::hash<std::string>> byPath;
    std::size_t capacity = 1;
};
std::unique_ptr<HeldFiles> heldFiles;

// A quarter of the open-file limit, read once per batch, and no more than a
// template's catalog files are likely to need at once.
std::size_t HeldFileCapacity()
{
    constexpr std::size_t most = 64;
#ifdef _WIN32
    return most;
#else
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return most;
    }
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, most);
#endif
}

void LogOutputError(const std::string& problem, const boost::filesystem::path& file)
{
    LogError("ERROR: CustomItem::Output: " + problem + " \"" + file.string() + "\".");
}

std::unique_ptr<std::ofstream> OpenForAppending(const boost::filesystem::path& file)
{
    // A named pipe would keep the open waiting for a reader; anything but a
    // regular file, or nothing yet, cannot be written as an "Output" file.
    std::unique_ptr<std::ofstream> out;
    if (MayOpenForWriting(file)) {
        out = std::make_unique<std::ofstream>(file.string(), std::ios::out | std::ios::app);
    }
    if (!out || !out->is_open()) {
        LogOutputError("could not open", file);
        return nullptr;
    }
    return out;
}

// The keywords steer only the merge into a map, so they never reach "Output".
void RemoveKeywords(pugi::xml_node object)
{
    TakeAttribute(object, ShouldAlreadyExistAttribute);
    TakeAttribute(object, WhatToDoIfExistsAttribute);
}

void PrintObjects(pugi::xml_node catalog, std::ostream& out)
{
    for (pugi::xml_node object : catalog.children()) {
        RemoveKeywords(object);
        object.print(out, "\t", pugi::format_default, pugi::encoding_auto, 0);
    }
}

// Appends the objects of the catalog to the file, opened and closed for this
// call alone.
bool AppendObjectsOnce(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    const std::unique_ptr<std::ofstream> out = OpenForAppending(file);
    if (!out) {
        return false;
    }
    PrintObjects(catalog, *out);
    out->close();
    if (out->fail()) {
        LogOutputError("could not write to", file);
        return false;
    }
    return true;
}

void Forget(HeldFiles::Files::iterator held)
{
    heldFiles->byPath.erase(held->path);
    heldFiles->files.erase(held);
}

// Closes the held file and forgets it; false (logged) when the close fails.
// A close is where a network file system reports a write that it had
// deferred, so it fails the item like a write that failed.
bool Release(HeldFiles::Files::iterator held)
{
    held->stream->close();
    const bool closed = !held->stream->fail();
    if (!closed) {
        LogOutputError("could not write to", held->path);
    }
    Forget(held);
    return closed;
}

// The held stream of the file, made the most recently used, or a newly
// opened one; null (logged) when the file cannot be opened, or when a held
// file closed to make room for it, or to open it anew, fails its close. A
// held stream whose path has since been removed, or now names another file,
// is closed and the path opened anew, as an item without a holder would open
// it.
std::ofstream* HeldStreamOf(const boost::filesystem::path& file)
{
    HeldFiles& held = *heldFiles;
    const auto found = held.byPath.find(file.string());
    if (found != held.byPath.end()) {
        if (SameFile(found->second->identity, IdentityAt(file))) {
            held.files.splice(held.files.begin(), held.files, found->second);
            return held.files.front().stream.get();
        }
        if (!Release(found->second)) {
            return nullptr;
        }
    }
    if (held.files.size() >= held.capacity && !Release(std::prev(held.files.end()))) {
        return nullptr;
    }
    std::unique_ptr<std::ofstream> stream = OpenForAppending(file);
    if (!stream) {
        return nullptr;
    }
    held.files.push_front(HeldFile{file.string(), std::move(stream), IdentityAt(file)});
    held.byPath[file.string()] = held.files.begin();
    return held.files.front().stream.get();
}

// Appends the objects of the catalog to the file's held stream and flushes
// them so that a failed write shows now.
bool AppendObjectsToHeldFile(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    std::ofstream* const out = HeldStreamOf(file);
    if (out == nullptr) {
        return false;
    }
    PrintObjects(catalog, *out);
    out->flush();
    if (out->fail()) {
        LogOutputError("could not write to", file);
        // Closed like the stream of a single call, so nothing more of it
        // reaches the file.
        Forget(heldFiles->files.begin());
        return false;
    }
    return true;
}

bool AppendObjects(pugi::xml_node catalog, const boost::filesystem::path& file)
{
    return heldFiles ? AppendObjectsToHeldFile(catalog, file) : AppendObjectsOnce(catalog, file);
}

}  // namespace

HeldOutputFiles::HeldOutputFiles() : holds_(!heldFiles)
{
    if (holds_) {
        heldFiles = std::make_unique<HeldFiles>();
        heldFiles->capacity = HeldFileCapacity();
    }
}

HeldOutputFiles::~HeldOutputFiles()
{
    // A batch leaves files held here only when it has failed already, so
    // these closes go unchecked.
    if (holds_) {
        heldFiles.reset();
    }
}

bool HeldOutputFiles::Close()
{
    if (!holds_) {
        return true;
    }
    // Every file is closed, so that each failed one is named.
    bool closedAll = true;
    while (!heldFiles->files.empty()) {
        closedAll = Release(heldFiles->files.begin()) && closedAll;
    }
    return closedAll;
}

bool CustomItem::Output()
{
    try {
        for (const auto& entry : catalogDocuments) {
            const pugi::xml_node catalog = FirstCatalogElement(*entry.second);
            if (!catalog) {
                continue;
            }
            if (!AppendObjects(catalog, AppendToPath(OutputFolder, entry.first))) {
                return false;
            }
        }
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: CustomItem::Output: ") + error.what());
        return false;
    }
    return true;
}
