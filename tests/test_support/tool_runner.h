#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <sys/types.h>

#include <boost/filesystem/path.hpp>

// What one run of the real executable left behind.
struct ToolRun {
    std::string out;               // standard output up to and including the verdict line
    std::string err;               // standard error
    bool verdictSeen = false;      // "Success!" or "Failed." appeared on its own line
    bool pausingAfterVerdict = false;  // still running a moment after the verdict
    bool exited = false;           // ended by itself (not by the runner)
    int exitCode = -1;             // when it exited
    int signal = 0;                // the signal that ended it, when one did before the runner stepped in
    bool timedOut = false;         // the runner's own time-out struck first
};

struct RunOptions {
    std::chrono::milliseconds timeout = std::chrono::seconds(60);
    // Path of a preloaded library that makes sleeps return at once, so that
    // the run's exit code can be seen; empty: the real pause.
    std::string fastSleepLibrary;
    // With fastSleepLibrary: a file to which each requested sleep is appended
    // in milliseconds, one line each.
    std::string sleepRecordFile;
    // When not 0: the stack size limit of the run, in bytes, set just before
    // the executable starts.
    std::size_t stackLimitBytes = 0;
    // When not 0: the limit of open files of the run (as "ulimit -n" sets
    // it), set just before the executable starts.
    std::size_t openFileLimit = 0;
    // Runs the executable as the unprivileged user and group 65534 (nobody,
    // nogroup), so that permissions count; the tests must run as root for it.
    bool asNobody = false;
    // With asNobody: the run's supplementary groups, none when empty, so that
    // the user may belong to a file's group without owning the file.
    std::vector<gid_t> supplementaryGroups;
    // Further libraries preloaded into the run, after the fast sleep one.
    std::vector<std::string> preloadLibraries;
    // Variables added to the run's environment (name, value).
    std::vector<std::pair<std::string, std::string>> environment;
    // Standard error goes into the same pipe as standard output, as when a
    // user sends both to one file; ToolRun::out then holds both, in order.
    bool stderrIntoStdout = false;
};

// Runs the executable in the working folder. Reads standard output and
// standard error until the verdict appears or the process exits; after the
// verdict it checks that the process is pausing, then ends it (with a fast
// sleep library it waits for the exit instead). The time-out bounds the whole
// run whatever the program does.
ToolRun RunTool(const std::string& executable, const boost::filesystem::path& workingFolder,
                const RunOptions& options = RunOptions());

// Copies a fixture folder (a tree of files) into the destination folder.
void CopyTree(const boost::filesystem::path& source, const boost::filesystem::path& destination);
