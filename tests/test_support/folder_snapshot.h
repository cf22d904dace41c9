#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/path.hpp>

// A tree of files as a map of relative path to type and bytes, so that no
// comparison depends on the order of a listing.
struct SnapshotEntry {
    char type;            // 'f' file, 'd' folder, 'l' link, '?' anything else
    std::string content;  // a file's bytes, a link's target
    bool operator==(const SnapshotEntry& other) const { return type == other.type && content == other.content; }
};
using FolderSnapshot = std::map<std::string, SnapshotEntry>;

// Every entry below the folder; empty when nothing is there. With
// followLinks, a link counts as what it leads to, as in a backup's copy.
FolderSnapshot Snapshot(const boost::filesystem::path& root, bool followLinks = false);

// The snapshot without the entries at or below the given relative paths.
FolderSnapshot Without(FolderSnapshot snapshot, const std::vector<std::string>& tops);

// Whether the path is the folder or lies below it (relative paths, "/").
bool IsUnder(const std::string& path, const std::string& folder);

// An entry that a comparison may find beside the expected ones.
using ExtraAllowed = std::function<bool(const std::string&)>;

// One line per entry that is missing, extra (unless allowed) or different;
// empty when the snapshots are equal. Names pass through `shown` first, so
// that very long ones stay readable.
std::string Differences(const FolderSnapshot& expected, const FolderSnapshot& actual,
                        const ExtraAllowed& allowed = nullptr,
                        const std::function<std::string(const std::string&)>& shown = nullptr);
