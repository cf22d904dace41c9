#include "driver/parameters.h"

#include <fstream>
#include <iostream>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "support/complete_path.h"
#include "support/constants.h"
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

// Reads lines up to the first one that gives a non-empty map path; the lines
// after it are never read.
fs::path MapPathFromLines(std::istream& in)
{
    std::string line;
    while (ReadTextLine(in, line)) {
        if (line.empty()) {
            continue;
        }
        boost::smatch match;
        if (!boost::regex_match(line, match, mapPathRegex)) {
            WriteLine("Invalid map path parameter. A valid map path has the form \"" + MapPathKey + "=Path/To/Map\".");
            continue;
        }
        const fs::path mapPath = TextToPath(match[2].str());
        if (!mapPath.empty()) {
            return mapPath;
        }
    }
    return fs::path();
}

// The map path written in the parameters file; empty when there is none. A
// missing, unreadable or empty file is reported here and gives no map.
fs::path MapPathFromFile()
{
    bool present = false;
    try {
        present = fs::exists(ParametersFile);
    } catch (const fs::filesystem_error&) {
        WriteCannotBeOpened();
        return fs::path();
    }
    if (!present) {
        WriteAboutParametersFile("does not exist. ");
        return fs::path();
    }
    std::ifstream in = OpenInputFile(ParametersFile);
    if (!in.is_open()) {
        WriteCannotBeOpened();
        return fs::path();
    }
    if (in.peek() == std::ifstream::traits_type::eof()) {
        WriteAboutParametersFile("is empty. To specify a map to copy into, type \"" + MapPathKey + "=C:/Path/To/Map\".");
        return fs::path();
    }
    return MapPathFromLines(in);
}

// Finds the map at the written place or, for a path that is not complete,
// under "Maps". False (logged) when it is in neither. A failed existence test
// is logged and the map path is kept as it stood.
bool LookUpMapPath(fs::path& mapPath)
{
    try {
        if (fs::exists(mapPath)) {
            return true;
        }
        if (!IsCompletePath(mapPath)) {
            mapPath = AppendToPath(MapsFolder, mapPath.string());
            if (fs::exists(mapPath)) {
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

bool ReadArgs(fs::path& mapPath)
{
    mapPath.clear();
    WriteLine("Reading program parameters from " + ParametersFile.string());
    WriteLine("{");
    mapPath = MapPathFromFile();
    // A map that cannot be found leaves the block open: the error follows.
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
