/*
 * Builds and compares maps of a folder tree. Snapshot walks the tree and records each entry's type
 * and bytes under its path relative to the root. Without drops whole subtrees by a relative
 * prefix, using IsUnder as its test. Differences lists, one line each, what separates two
 * snapshots. File bytes come from ReadFile, so an unreadable file makes Snapshot throw.
 */
#include "folder_snapshot.h"

#include <algorithm>

#include <boost/filesystem/operations.hpp>

#include "scratch_dir.h"

namespace fs = boost::filesystem;

FolderSnapshot Snapshot(const fs::path& root, bool followLinks)
{
    FolderSnapshot snapshot;
    // A root that is absent, or only a dangling link, gives the empty map instead of letting the
    // iterator fail.
    if (!fs::exists(fs::symlink_status(root))) {
        return snapshot;
    }
    // The root's length plus one for the separator: for the root "/tmp/x" (6 characters) skip is
    // 7, so "/tmp/x/a/b" becomes "a/b".
    const std::size_t skip = root.string().size() + 1;
    for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
        const fs::path& path = it->path();
        const std::string relative = path.string().substr(skip);
        // With followLinks, a link to a file is recorded as 'f' with the target's bytes. A link
        // whose target is missing has no type here and lands in '?'.
        const fs::file_status status = followLinks ? fs::status(path) : fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            snapshot[relative] = {'l', fs::read_symlink(path).string()};
        } else if (fs::is_regular_file(status)) {
            snapshot[relative] = {'f', ReadFile(path)};
        } else if (fs::is_directory(status)) {
            snapshot[relative] = {'d', ""};
        } else {
            snapshot[relative] = {'?', ""};
        }
    }
    return snapshot;
}

bool IsUnder(const std::string& path, const std::string& folder)
{
    // The added "/" keeps siblings apart: "dir" and "dir/x" are under "dir", "dir2/x" is not.
    // Passing 0 to rfind allows a match only at the start.
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

FolderSnapshot Without(FolderSnapshot snapshot, const std::vector<std::string>& tops)
{
    for (auto it = snapshot.begin(); it != snapshot.end();) {
        const bool drop =
            std::any_of(tops.begin(), tops.end(), [&](const std::string& top) { return IsUnder(it->first, top); });
        // erase returns the following element, so an erased iterator is never advanced.
        it = drop ? snapshot.erase(it) : std::next(it);
    }
    return snapshot;
}

std::string Differences(const FolderSnapshot& expected, const FolderSnapshot& actual, const ExtraAllowed& allowed,
                        const std::function<std::string(const std::string&)>& shown)
{
    const auto show = [&shown](const std::string& path) { return shown ? shown(path) : path; };
    std::string lines;
    // Missing and changed entries come before extras. Within each group the map keeps the lines
    // sorted by path.
    for (const auto& [path, entry] : expected) {
        const auto found = actual.find(path);
        if (found == actual.end()) {
            lines += "  missing: " + show(path) + "\n";
        } else if (found->second.type != entry.type) {
            lines += "  differs: " + show(path) + " is of type '" + found->second.type + "', not '" + entry.type +
                     "'\n";
        } else if (found->second.content != entry.content) {
            // Only the sizes are printed, since contents may be long or binary; equal sizes with
            // different bytes still count.
            lines += "  differs: " + show(path) + " holds " + std::to_string(found->second.content.size()) +
                     " bytes that are not the " + std::to_string(entry.content.size()) + " expected\n";
        }
    }
    for (const auto& [path, entry] : actual) {
        // An empty allowed function admits no extras.
        if (expected.count(path) == 0 && !(allowed && allowed(path))) {
            lines += "  extra: " + show(path) + "\n";
        }
    }
    return lines;
}
