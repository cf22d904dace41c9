#include "driver/parameters.h"

#include <fstream>
#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/complete_path.h"
#include "support/constants.h"
#include "support/file_status.h"
#include "support/input_file.h"
#include "support/log.h"
#include "support/path.h"

namespace fs = boost::filesystem;

const boost::regex mapPathRegex(MapPathPattern);

namespace {

void WriteLine(const std::string& line)
{
    std::cout << line << std::endl;
}

void WriteAboutParametersFile(const std::string& state)
{
    WriteLine("Parameters file \"" + ParametersFile.string() + "\" " + state);
}

void WriteCannotBeOpened()
{
    WriteAboutParametersFile("could not be opened. Output will NOT be copied to a map.");
}

void LogReadFailure()
{
    LogError("ERROR: ReadArgs: could not read " + ParametersFile.string() + " to its end.");
}

// The map path written in the parameters file; empty when there is none. A
// missing, unreadable or empty file is reported here and gives no map; false
// (logged) when the file cannot be read to its end.
bool MapPathFromFile(fs::path& mapPath)
{
    // An existence test that cannot be answered counts as a file that cannot
    // be opened.
    boost::system::error_code ignored;
    const fs::file_status status = fs::status(ParametersFile, ignored);
    if (status.type() == fs::status_error) {
        WriteCannotBeOpened();
        return true;
    }
    if (!fs::exists(status)) {
        WriteAboutParametersFile("does not exist. ");
        return true;
    }
    std::ifstream in = OpenInputFile(ParametersFile);
    if (!in.is_open()) {
        WriteCannotBeOpened();
        return true;
    }
    return ReadParameterLines(in, mapPath);
}

// Throws when the existence cannot be tested. A value with a NUL byte in it
// exists nowhere: the test would see only the text before that byte.
bool Exists(const fs::path& path)
{
    return !NamesNoFile(path) && fs::exists(path);
}

// Finds the map at the written place or, for a path that is not complete,
// under "Maps". False (logged) when it is in neither. A failed existence test
// is logged and the map path is kept as it stood.
bool LookUpMapPath(fs::path& mapPath)
{
    try {
        if (Exists(mapPath)) {
            return true;
        }
        if (!IsCompletePath(mapPath)) {
            mapPath = AppendToPath(MapsFolder, mapPath.string());
            if (Exists(mapPath)) {
                return true;
            }
        }
        LogError("ERROR: ReadArgs: map path does not exist: " + mapPath.string() + ".");
        return false;
    } catch (const std::exception& error) {
        LogError(std::string("ERROR: ReadArgs: ") + error.what());
        return true;
    }
}

}  // namespace

bool ReadParameterLines(std::istream& in, fs::path& mapPath)
{
    mapPath.clear();
    // A failed read must not pass for the end of the file: the map named
    // further down would be dropped without a word.
    if (in.peek() == std::istream::traits_type::eof()) {
        if (in.bad()) {
            LogReadFailure();
            return false;
        }
        WriteAboutParametersFile("is empty. To specify a map to copy into, type \"" + MapPathKey + "=C:/Path/To/Map\".");
        return true;
    }
    std::string line;
    ReadFirstTextLine(in, line);
    for (; in; ReadTextLine(in, line)) {
        if (line.empty()) {
            continue;
        }
        boost::smatch match;
        if (!boost::regex_match(line, match, mapPathRegex)) {
            WriteLine("Invalid map path parameter. A valid map path has the form \"" + MapPathKey + "=Path/To/Map\".");
            continue;
        }
        mapPath = TextToPath(match[2].str());
        if (!mapPath.empty()) {
            return true;
        }
    }
    if (in.bad()) {
        LogReadFailure();
        return false;
    }
    return true;
}

bool ReadArgs(fs::path& mapPath)
{
    mapPath.clear();
    WriteLine("Reading program parameters from " + ParametersFile.string());
    WriteLine("{");
    // A file that cannot be read to its end, or a map that cannot be found,
    // leaves the block open: the error follows.
    if (!MapPathFromFile(mapPath)) {
        return false;
    }
    if (!mapPath.empty() && !LookUpMapPath(mapPath)) {
        return false;
    }
    if (mapPath.empty()) {
        WriteLine(MapPathKey + ": NONE. Output will NOT be copied to a map.");
    } else {
        WriteLine(MapPathKey + ": " + mapPath.string() + ". Output will be copied here.");
    }
    WriteLine("}");
    WriteLine("");
    return true;
}
