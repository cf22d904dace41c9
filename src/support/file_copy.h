#pragma once

#include <boost/filesystem/path.hpp>

// Copies one regular file to a new file, never overwriting: the target must
// not exist. It does what the library's copy_file does without options and
// fails alike, with a boost::filesystem::filesystem_error that names
// "boost::filesystem::copy_file", the system's error and both paths, but it
// leaves the copy in the system's buffers instead of waiting until it is on
// the disk: a backup of a large map then costs the copy alone. What a failure
// part-way has written stays in the target, as with the library.
void CopyFileToNewFile(const boost::filesystem::path& from, const boost::filesystem::path& to);

// Waits until everything written into the folder's file system, the copies
// made into it above all, is on the disk; raises a
// boost::filesystem::filesystem_error when the system reports that it could
// not be. One wait for a whole tree of copies costs far less than one per file.
void FlushCopiesToDisk(const boost::filesystem::path& folder);
