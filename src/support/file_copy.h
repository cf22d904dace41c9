#pragma once

#include <cstdio>
#include <string>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

// Copies one regular file to a new file, never overwriting: the target must
// not exist. It does what the library's copy_file does without options and
// fails alike, with a boost::filesystem::filesystem_error that names
// "boost::filesystem::copy_file", the system's error and both paths; the copy
// keeps every permission bit of the source, whatever the umask. Unlike the
// library's copy here, which fails with EXDEV where the kernel will not copy
// between two file systems, it then copies through the process. It starts
// the copy's way to the disk without waiting for it (FlushTreeToDisk waits
// for a whole tree of copies at once), so that a backup of a large map costs
// little more than the copy. What a failure part-way has written stays in the
// target, as with the library.
//
// With CopyFlush::Wait the copy is on the disk when the call returns, for a
// copy that must survive a power cut on its own.
enum class CopyFlush { Start, Wait };
void CopyFileToNewFile(const boost::filesystem::path& from, const boost::filesystem::path& to,
                       CopyFlush flush = CopyFlush::Start);

// Waits until every file and folder of the tree, the folder itself included,
// is on the disk. Each is flushed on its own, so the wait is for this tree
// alone and never for what other programs write to the same file system.
// Raises a boost::filesystem::filesystem_error naming "fsync" and the entry
// when one cannot be flushed.
void FlushTreeToDisk(const boost::filesystem::path& folder);

// Waits until the folder's own entries (the names created, renamed or
// removed in it) are on the disk; raises as FlushTreeToDisk does.
void FlushFolderToDisk(const boost::filesystem::path& folder);
// The same with the system's error in place of the exception.
void FlushFolderToDisk(const boost::filesystem::path& folder, boost::system::error_code& error);

// Swaps two existing entries in one step, so that neither name is ever
// missing. False, with nothing changed, where the system cannot swap in one
// step; a boost::filesystem::filesystem_error naming "renameat2" and both
// paths when it could but failed, also with nothing changed.
bool ExchangeEntries(const boost::filesystem::path& first, const boost::filesystem::path& second);

// Renames the file to a name where nothing stands, in one step where the
// system can (a rename that refuses to replace), else by a second name and
// the removal of the first, else, where the file system has neither, by a
// test and a rename. An entry at the target fails it with EEXIST and stays
// as it was. A call ended between the second name and the removal leaves one
// file under both names.
void RenameWithoutReplacing(const boost::filesystem::path& from, const boost::filesystem::path& to,
                            boost::system::error_code& error);

// Pushes what was written to the stream, already handed to the system, on
// to the disk; false when it cannot.
bool FlushFileToDisk(std::FILE* file);

// Writes the text to a new file (none may stand at the path), flushes it to
// the disk and closes it, checking each step; false with the system's error,
// when a part of the file may stay behind.
bool WriteNewFileToDisk(const boost::filesystem::path& file, const std::string& text,
                        boost::system::error_code& error);
