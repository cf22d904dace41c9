#pragma once

#include <fstream>
#include <string>

#include <boost/filesystem/path.hpp>

// The one error sink of the program: standard error and the error log file.
// The file keeps only the first message of a run; standard error shows all.
extern std::ofstream errorLog;
extern bool loggingInitialized;

// Opens the error log with truncation; loggingInitialized tells whether it is
// open afterwards.
void OpenErrorLog(const boost::filesystem::path& logFile);

// Writes the message and a line end to the log file (first message only) and
// to standard error.
void LogError(const std::string& message);

// Ends the progress line left open on standard output, then logs the message.
void EndProgressLineAndLogError(const std::string& message);
