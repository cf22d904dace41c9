#include "support/directory_copy.h"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "support/file_copy.h"
#include "support/log.h"

namespace fs = boost::filesystem;

namespace {

void LogCopyError(const std::string& details)
{
    LogError("ERROR: CopyDirectoryAndContents: " + details);
}

// A link to nothing is handed to the file copy, which reports that it
// cannot open it. Anything else that is neither a file nor a folder (a named
// pipe, a socket, a device) is never opened: opening a pipe waits for a
// writer that never comes.
bool IsCopiedAsFile(fs::file_type type)
{
    return type == fs::regular_file || type == fs::file_not_found;
}

fs::filesystem_error NotARegularFile(const fs::path& entry, const fs::path& target)
{
    return fs::filesystem_error("not a regular file or folder", entry, target,
                                boost::system::errc::make_error_code(boost::system::errc::operation_not_supported));
}

// Checks both folders and creates the destination; false (logged) when the
// copy cannot begin.
bool PrepareDestination(const fs::path& source, const fs::path& destination)
{
    try {
        if (!fs::exists(source) || !fs::is_directory(source)) {
            LogCopyError("Source directory " + source.string() + " does not exist or is not a directory.");
            return false;
        }
        if (fs::exists(destination)) {
            LogCopyError("Destination directory " + destination.string() + " already exists.");
            return false;
        }
        if (!fs::create_directory(destination)) {
            LogCopyError("Unable to create destination directory " + destination.string());
            return false;
        }
    } catch (const fs::filesystem_error& error) {
        LogCopyError(error.what());
        return false;
    }
    return true;
}

// The folders of the copy in progress: each level's source and destination,
// from the top down to the folder whose entries are in hand. An entry that
// leads back to one of them (a link to "." or to a folder above it, a link to
// where the copy is written, a mount of a folder inside itself) would be
// copied into its own copy again and again, so it is refused as an entry
// that cannot be copied. Each level gets a chain of its own, so a sub-folder
// whose listing fails leaves nothing behind on the chain of its parent.
using FolderChain = std::vector<fs::path>;

// The folder of the chain that the entry leads to, compared by device and
// inode; null when there is none.
const fs::path* LoopTarget(const fs::path& entry, const FolderChain& chain)
{
    const auto found = std::find_if(chain.begin(), chain.end(),
                                    [&](const fs::path& folder) { return fs::equivalent(entry, folder); });
    return found != chain.end() ? &*found : nullptr;
}

bool CopyFolder(const fs::path& source, const fs::path& destination, FolderChain chain);

// Copies one sub-folder, unless it leads back into the copy in progress.
bool CopySubFolder(const fs::path& entry, const fs::path& target, const FolderChain& chain)
{
    if (const fs::path* folder = LoopTarget(entry, chain)) {
        LogCopyError(entry.string() + " leads back into the copy in progress (to " + folder->string() +
                     "), so its copy would never end.");
        return false;
    }
    return CopyFolder(entry, target, chain);
}

bool CopyFolder(const fs::path& source, const fs::path& destination, FolderChain chain)
{
    if (!PrepareDestination(source, destination)) {
        return false;
    }
    chain.push_back(source);
    chain.push_back(destination);
    bool copiedAll = true;
    for (fs::directory_iterator entry(source); entry != fs::directory_iterator(); ++entry) {
        try {
            const fs::path& entryPath = entry->path();
            // The name is joined as it stands on disk: it is a name, not text
            // written by a user, so no separator conversion applies.
            const fs::path target = destination / entryPath.filename();
            // Links are followed: the status is that of what they point to.
            const fs::file_type type = fs::status(entryPath).type();
            if (type == fs::directory_file) {
                if (!CopySubFolder(entryPath, target, chain)) {
                    copiedAll = false;
                }
            } else if (IsCopiedAsFile(type)) {
                // Fails when the target exists: nothing is overwritten.
                CopyFileToNewFile(entryPath, target);
            } else {
                throw NotARegularFile(entryPath, target);
            }
        } catch (const fs::filesystem_error& error) {
            // Also a sub-folder whose listing failed inside the nested call.
            LogCopyError(error.what());
            copiedAll = false;
        }
    }
    return copiedAll;
}

}  // namespace

bool CopyDirectoryAndContents(const fs::path& source, const fs::path& destination)
{
    return CopyFolder(source, destination, FolderChain());
}
