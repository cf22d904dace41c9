#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/regex.hpp>

// Compiled from MapPathPattern before main; matched against whole lines.
extern const boost::regex mapPathRegex;

// Reads "parameters.txt" and resolves the target map path (empty: no map).
bool ReadArgs(boost::filesystem::path& mapPath);
