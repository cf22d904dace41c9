#include "support/directory_copy.h"

#include <string>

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

}  // namespace

bool CopyDirectoryAndContents(const fs::path& source, const fs::path& destination)
{
    if (!PrepareDestination(source, destination)) {
        return false;
    }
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
                if (!CopyDirectoryAndContents(entryPath, target)) {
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
