#pragma once

#include <istream>

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

// Compiled from MapPathPattern before main; matched against whole lines.
extern const boost::regex mapPathRegex;

// Reads the opened parameters file up to the first line that gives a
// non-empty map path (empty: none); the lines after it are never read. A
// UTF-8 byte order mark at the start of the file is no part of the first
// line. An empty file and invalid lines are reported on standard output.
// False (logged) when a read fails before the end of the file.
bool ReadParameterLines(std::istream& in, boost::filesystem::path& mapPath);

// Reads "parameters.txt" and resolves the target map path (empty: no map).
bool ReadArgs(boost::filesystem::path& mapPath);
