#pragma once

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

// The status of the path, following links; a path that leads nowhere is no
// error, just a file that does not exist.
boost::filesystem::file_status StatusOf(const boost::filesystem::path& path, boost::system::error_code& error);

// A path whose text holds a NUL byte names no file: the system calls would
// see only the text before it, which may well name another entry.
bool NamesNoFile(const boost::filesystem::path& path);

// Whether the path may be opened for reading: a regular file, links
// followed. Opening a named pipe waits for a writer, and a socket or a device
// may block or never end, so each of those counts as a file that cannot be
// opened, as a folder does.
bool MayOpenForReading(const boost::filesystem::path& path);

// Whether the path may be opened for writing: a regular file, links followed,
// or nothing there yet (the open creates the file). Anything else, a named
// pipe waiting for a reader included, counts as a file that cannot be opened.
bool MayOpenForWriting(const boost::filesystem::path& path);

enum class Presence { Absent, Present, Unknown };

// Whether anything is at the path, links followed or not. Absent only when
// two tests in a row find nothing, so that one test that fails for another
// reason is never taken for the file's absence: where absence decides what
// is changed, a wrong answer would lose a file. Unknown, with the system's
// error, when the tests cannot tell.
Presence PresenceOf(const boost::filesystem::path& path, boost::system::error_code& error, bool followLinks = false);

// Removes the file (or empty folder) at the path. Its absence is no error,
// but only when the tests agree that nothing is there: a file that a failed
// test hid is removed all the same, or reported.
void RemoveSurely(const boost::filesystem::path& path, boost::system::error_code& error);
