#pragma once

#include <string>

#include <boost/filesystem/path.hpp>

#include "console_capture.h"
#include "map/interrupted_save.h"

// The recovery as the next run makes it: its result and what it wrote on
// the console.
inline bool RecoverCapturing(const boost::filesystem::path& mapFolder, std::string& out, std::string& err)
{
    ConsoleCapture console;
    const bool recovered = RecoverInterruptedSave(mapFolder);
    out = console.Stdout();
    err = console.Stderr();
    return recovered;
}
