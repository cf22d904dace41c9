#pragma once

#include <fstream>
#include <istream>
#include <string>

#include <boost/filesystem/path.hpp>

// Opens the file for reading, in binary mode. A folder opens as a stream on
// this platform and fails only at the first read, so it is refused here: the
// stream stays closed, as for any file that cannot be opened.
std::ifstream OpenInputFile(const boost::filesystem::path& file);

// Reads one line up to a line feed or the end of the stream. A carriage return
// right before the line feed belongs to the line end, so files with either
// kind of line end read alike; one at the very end of the stream stays.
std::istream& ReadTextLine(std::istream& in, std::string& line);
