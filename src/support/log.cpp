#include "support/log.h"

#include <iostream>

#include "support/file_status.h"

std::ofstream errorLog;
bool loggingInitialized = false;

void OpenErrorLog(const boost::filesystem::path& logFile)
{
    // A named pipe would keep the open waiting for a reader; like a folder,
    // anything but a regular file (or nothing yet) cannot be the log.
    if (MayOpenForWriting(logFile)) {
        errorLog.open(logFile.string(), std::ios::out | std::ios::trunc);
    }
    loggingInitialized = errorLog.is_open();
}

void LogError(const std::string& message)
{
    if (!loggingInitialized) {
        std::cerr << "ERROR: LogError: logging system has not been initialized." << std::endl;
        return;
    }
    errorLog << message << std::endl;
    // Progress lines are not all flushed as they are written; whatever of
    // them is pending goes out first, so that a console or file that receives
    // both streams shows them in the order in which they were written.
    std::cout.flush();
    std::cerr << message << std::endl;
    // Closing after the first message keeps the file to that message: later
    // writes to the closed stream have no effect.
    errorLog.close();
}

void EndProgressLineAndLogError(const std::string& message)
{
    std::cout << std::endl;
    LogError(message);
}
