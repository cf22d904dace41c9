#pragma once

#include <boost/filesystem/path.hpp>

// Copies the folder tree at source into the new folder destination, whose
// parent must exist. Nothing is ever overwritten; every entry that fails is
// logged and the copy goes on with the rest. True when the whole tree was
// copied. A folder that leads back into the copy in progress (a link to a
// folder above it, or to where the copy is written) is such a failed entry,
// so that the copy always ends. A failure to list or advance through source
// itself, and errors that are not file-system errors, reach the caller.
bool CopyDirectoryAndContents(const boost::filesystem::path& source, const boost::filesystem::path& destination);
