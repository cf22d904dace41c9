#pragma once

// Runs of the real program with the fault library preloaded
// (tests/test_support/fault_injection.c): the record of its calls, read
// back, and the interrupted states that an end at a chosen call leaves.

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

// One call that the library recorded; paths relative to the working folder
// where they lie in it.
struct Call {
    long number = 0;
    std::string kind;
    std::string function;
    std::string path;
    std::string second;  // "-" when the call has one path
    std::string act;     // "fail", "kill", "pause", "remove", "standing" for a call acted on
};

inline bool StartsWith(const std::string& text, const std::string& start)
{
    return text.rfind(start, 0) == 0;
}

inline std::vector<Call> ReadCalls(const boost::filesystem::path& record, const boost::filesystem::path& folder)
{
    std::vector<Call> calls;
    if (!boost::filesystem::exists(record)) {
        return calls;
    }
    const std::string base = folder.string() + "/";
    const auto relative = [&](const std::string& path) {
        return StartsWith(path, base) ? path.substr(base.size()) : path;
    };
    std::istringstream lines(ReadFile(record));
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '\t');) {
            fields.push_back(field);
        }
        if (fields.size() < 5) {
            continue;
        }
        Call call;
        call.number = std::stol(fields[0]);
        call.kind = fields[1];
        call.function = fields[2];
        call.path = relative(fields[3]);
        call.second = relative(fields[4]);
        call.act = fields.size() > 5 ? fields[5] : "";
        calls.push_back(call);
    }
    return calls;
}

inline std::string Describe(const Call& call)
{
    std::string text = "call " + std::to_string(call.number) + " (" + call.kind + ", " + call.function + " " + call.path;
    if (call.second != "-") {
        text += " -> " + call.second;
    }
    return text + ")";
}

// What the library is to count and do in one run. Empty fields are left
// out of the environment, so the library's defaults hold.
struct FaultOptions {
    std::string paths;                 // the folders whose calls count; default: Maps, Backup Files, Shared
    std::string kinds;                 // the kinds counted
    std::vector<std::string> actions;  // "N:mode[:ERRNO]"
    std::string standing;              // "kind:ERRNO,..."
    std::string pausedFile;            // made when a pause begins
    std::string releaseFile;           // ends a pause when it exists
    std::vector<std::pair<std::string, std::string>> environment;
};

struct FaultRun {
    ToolRun run;
    std::vector<Call> calls;
};

// A run that exits right after its verdict, its calls recorded; the options
// given add to it.
inline FaultRun RunWithFaults(const boost::filesystem::path& folder, const FaultOptions& faults,
                              RunOptions options = RunOptions())
{
    TempDir records;
    const boost::filesystem::path record = records.path() / "calls.txt";
    options.fastSleepLibrary = FAST_SLEEP_LIB;
    options.preloadLibraries.push_back(FAULT_INJECTION_LIB);
    std::string paths = faults.paths;
    if (paths.empty()) {
        paths = (folder / "Maps").string() + ":" + (folder / "Backup Files").string() + ":" + (folder / "Shared").string();
    }
    std::string actions;
    for (const std::string& action : faults.actions) {
        actions += (actions.empty() ? "" : ",") + action;
    }
    options.environment.emplace_back("CF_FAULT_PATHS", paths);
    options.environment.emplace_back("CF_FAULT_RECORD", record.string());
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"CF_FAULT_KINDS", faults.kinds},
             {"CF_FAULT_ACTIONS", actions},
             {"CF_FAULT_STANDING", faults.standing},
             {"CF_FAULT_PAUSED", faults.pausedFile},
             {"CF_FAULT_RELEASE", faults.releaseFile}}) {
        if (!value.empty()) {
            options.environment.emplace_back(name, value);
        }
    }
    options.environment.insert(options.environment.end(), faults.environment.begin(), faults.environment.end());
    FaultRun outcome;
    outcome.run = RunTool(CATALOG_FORGE_EXE, folder, options);
    outcome.calls = ReadCalls(record, folder);
    return outcome;
}

// A plain run that exits right after its verdict.
inline ToolRun RunToItsEnd(const boost::filesystem::path& folder)
{
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    options.fastSleepLibrary = FAST_SLEEP_LIB;
    return RunTool(CATALOG_FORGE_EXE, folder, options);
}

inline std::string Verdict(const ToolRun& run)
{
    if (!run.verdictSeen) {
        return "none";
    }
    return run.out.find("\nSuccess!\n") != std::string::npos || StartsWith(run.out, "Success!\n") ? "Success!"
                                                                                                    : "Failed.";
}

using CallTest = std::function<bool(const Call&)>;

// The number of the first recorded call that passes the test; 0 for none.
inline long FirstCall(const std::vector<Call>& calls, const CallTest& test, long after = 0)
{
    for (const Call& call : calls) {
        if (call.number > after && test(call)) {
            return call.number;
        }
    }
    return 0;
}

// An interrupted state, made as a user's killed run makes it: the folder is
// laid out twice, once to record a whole run's calls and once to end a run
// just before the first call that passes the test. False when no call did.
inline bool EndARunBefore(const boost::filesystem::path& folder,
                          const std::function<void(const boost::filesystem::path&)>& layOut, const CallTest& test,
                          FaultOptions faults = FaultOptions())
{
    TempDir rehearsal;
    layOut(rehearsal.path());
    FaultOptions recordOnly = faults;
    recordOnly.paths.clear();
    const long at = FirstCall(RunWithFaults(rehearsal.path(), recordOnly).calls, test);
    if (at == 0) {
        return false;
    }
    layOut(folder);
    faults.actions.push_back(std::to_string(at) + ":kill");
    const FaultRun ended = RunWithFaults(folder, faults);
    return ended.run.signal == 9 && !ended.calls.empty() && ended.calls.back().act == "kill";
}

// The call that puts a new file of the save in place of a catalog.
inline bool PutsACatalogInPlace(const Call& call)
{
    return call.kind == "rename" && call.path.find(".saving~") != std::string::npos;
}

// The first write of a save's new file.
inline bool WritesANewFile(const Call& call)
{
    return call.kind == "write" && call.path.find(".saving~") != std::string::npos;
}
