#pragma once

#include <fstream>
#include <istream>
#include <string>

#include <boost/filesystem/path.hpp>

// Opens the file for reading, in binary mode. Only a regular file is opened:
// a folder opens as a stream on this platform and fails only at the first
// read, and a named pipe, socket or device could keep the open or a read
// waiting for ever, so each of those is refused here: the stream stays
// closed, as for any file that cannot be opened.
std::ifstream OpenInputFile(const boost::filesystem::path& file);

// Reads one line up to a line feed or the end of the stream. A carriage return
// right before the line feed belongs to the line end, so files with either
// kind of line end read alike; one at the very end of the stream stays.
std::istream& ReadTextLine(std::istream& in, std::string& line);

// Reads the first line of a file as ReadTextLine does, without the UTF-8 byte
// order mark that spreadsheets and some editors put at the start of a text
// file: the mark is no part of the text. The same bytes anywhere else stay.
std::istream& ReadFirstTextLine(std::istream& in, std::string& line);
