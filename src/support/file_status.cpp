/*
 * Asks the library about paths so that a failed status never passes for a missing file. The open
 * tests follow links and refuse any path whose status failed; PresenceOf reports absence only when
 * two tests in a row agree, and RemoveSurely relies on it to tell a file already gone from one
 * still there.
 */
#include "support/file_status.h"

#include <string>

namespace fs = boost::filesystem;

fs::file_status StatusOf(const fs::path& path, boost::system::error_code& error)
{
    const fs::file_status status = fs::status(path, error);
    // Only a missing entry loses its error; any other failure keeps the error, with the type
    // status_error.
    if (status.type() == fs::file_not_found) {
        error.clear();
    }
    return status;
}

bool NamesNoFile(const fs::path& path)
{
    return path.native().find('\0') != std::string::npos;
}

bool MayOpenForReading(const fs::path& path)
{
    boost::system::error_code ignored;
    return !NamesNoFile(path) && fs::status(path, ignored).type() == fs::regular_file;
}

bool MayOpenForWriting(const fs::path& path)
{
    if (NamesNoFile(path)) {
        return false;
    }
    boost::system::error_code ignored;
    const fs::file_type type = fs::status(path, ignored).type();
    return type == fs::regular_file || type == fs::file_not_found;
}

namespace {

// ENOTDIR too: a file where a folder of the path should be leaves nothing
// at the path.
bool MeansAbsent(const fs::file_status& status, const boost::system::error_code& error)
{
    return status.type() == fs::file_not_found &&
           (!error || error == boost::system::errc::no_such_file_or_directory ||
            error == boost::system::errc::not_a_directory);
}

}  // namespace

Presence PresenceOf(const fs::path& path, boost::system::error_code& error, bool followLinks)
{
    for (int test = 0; test < 2; ++test) {
        const fs::file_status status = followLinks ? fs::status(path, error) : fs::symlink_status(path, error);
        // A test that finds something, or fails for another reason, ends the loop: ENOENT then
        // EACCES gives Unknown.
        if (!MeansAbsent(status, error)) {
            if (!error) {
                return Presence::Present;
            }
            return Presence::Unknown;
        }
    }
    error.clear();
    return Presence::Absent;
}

void RemoveSurely(const fs::path& path, boost::system::error_code& error)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        // A false with no error means nothing was removed; PresenceOf then checks the path, and
        // only Present leads to another attempt.
        if (fs::remove(path, error) || error) {
            return;
        }
        if (PresenceOf(path, error) != Presence::Present) {
            return;
        }
    }
    error = boost::system::errc::make_error_code(boost::system::errc::io_error);
}
