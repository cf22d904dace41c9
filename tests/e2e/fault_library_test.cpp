// The fault library that the end-to-end tests of failures preload. A small
// program makes one call after another in a counted folder; the library's
// record, the program's output and the way it ends show what the library
// counted and what it did at each call.
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

using Environment = std::vector<std::pair<std::string, std::string>>;

// One call as the library records it, paths relative to the probe's folder.
struct Call {
    // The kind the library counts the call as; several functions share one, e.g. read, __read_chk,
    // __pread_chk and fread are all "read", so choosing kinds chooses groups of calls.
    std::string kind;
    std::string function;
    // "-" when the call names no path, as for getcwd; second is "-" unless the call takes two
    // paths, as link and rename do.
    std::string path;
    std::string second;
};

// Every call the probe makes, in its order, with the kind it counts as.
const std::vector<Call> ProbeCalls = {
    {"create", "open", "new.txt", "-"},
    {"write", "write", "new.txt", "-"},
    {"mode", "fchmod", "new.txt", "-"},
    {"owner", "fchown", "new.txt", "-"},
    {"truncate", "ftruncate", "new.txt", "-"},
    {"seek", "lseek", "new.txt", "-"},
    {"stat", "fstat", "new.txt", "-"},
    {"lock", "flock", "new.txt", "-"},
    {"flush", "fsync", "new.txt", "-"},
    {"close", "close", "new.txt", "-"},
    {"open", "__open_2", "in.txt", "-"},
    {"read", "read", "in.txt", "-"},
    {"read", "__read_chk", "in.txt", "-"},
    {"read", "__pread_chk", "in.txt", "-"},
    {"create", "__open64_2", "new.txt", "-"},
    {"write", "syscall(copy_file_range)", "new.txt", "-"},
    {"close", "close", "new.txt", "-"},
    // Then the close of "in.txt", opened for reading, which does not count.
    {"open", "__openat_2", "dir", "-"},
    {"lock", "flock", "dir", "-"},
    {"open", "__openat64_2", "in.txt", "-"},
    {"list", "opendir", "dir", "-"},
    {"lock", "flock", "dir", "-"},
    {"stat", "stat", "in.txt", "-"},
    {"stat", "lstat", "link", "-"},
    {"stat", "statx", "in.txt", "-"},
    {"access", "access", "in.txt", "-"},
    {"access", "faccessat", "in.txt", "-"},
    {"link-read", "readlink", "link", "-"},
    {"link-read", "__readlink_chk", "link", "-"},
    {"cwd", "getcwd", "-", "-"},
    {"cwd", "__getcwd_chk", "-", "-"},
    {"open", "fopen", "in.txt", "-"},
    {"seek", "fseek", "in.txt", "-"},
    {"seek", "ftell", "in.txt", "-"},
    {"read", "fread", "in.txt", "-"},
    {"mode", "chmod", "new.txt", "-"},
    {"owner", "chown", "new.txt", "-"},
    {"truncate", "truncate", "new.txt", "-"},
    {"link", "link", "new.txt", "hard.txt"},
    {"link", "linkat", "new.txt", "hard2.txt"},
    {"rename", "rename", "hard.txt", "moved.txt"},
    {"remove", "unlink", "moved.txt", "-"},
    {"make-folder", "mkdir", "made", "-"},
    {"remove", "rmdir", "made", "-"},
};

// The kinds expected in the record when CF_FAULT_KINDS is unset or empty; lock, stat, read, open
// and the other reading kinds are left out.
const std::set<std::string> ChangingKinds = {"create", "write",       "close", "flush", "link",    "rename",
                                             "remove", "make-folder", "mode",  "owner", "truncate"};

// Builds one record line with tab-separated fields: number, kind, function, path, second, then act
// only if it is not empty; Line(3, fchmod call) gives "3\tmode\tfchmod\tnew.txt\t-", and with act
// "fail" it gains "\tfail".
std::string Line(std::size_t number, const Call& call, const std::string& act = "")
{
    return std::to_string(number) + "\t" + call.kind + "\t" + call.function + "\t" + call.path + "\t" + call.second +
           (act.empty() ? "" : "\t" + act);
}

// The record lines that the probe's calls of these kinds give.
std::vector<std::string> Expected(const std::set<std::string>& kinds)
{
    std::vector<std::string> lines;
    for (const Call& call : ProbeCalls) {
        if (kinds.count(call.kind) != 0) {
            lines.push_back(Line(lines.size() + 1, call));
        }
    }
    return lines;
}

// The number of the probe's first call of the function when every kind
// counts.
std::size_t NumberOf(const std::string& function)
{
    // i + 1 matches a record number only when every kind counts, which is why the callers set
    // CF_FAULT_KINDS=all; the first match wins, so NumberOf("close") is 10, not 17.
    for (std::size_t i = 0; i < ProbeCalls.size(); ++i) {
        if (ProbeCalls[i].function == function) {
            return i + 1;
        }
    }
    // ADD_FAILURE marks the test failed but carries on; returning 1 keeps callers' at - 1 indexing
    // inside ProbeCalls.
    ADD_FAILURE() << "the probe makes no call of " << function;
    return 1;
}

// Splits on newlines; a final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// What the probe printed for its (first) call of the function; a raw system
// call prints as "syscall".
std::string ResultOf(const ToolRun& run, std::string function)
{
    // Drops everything from '(' on, so "syscall(copy_file_range)" is looked up as "syscall"; a
    // name without '(' is unchanged because find gives npos.
    function = function.substr(0, function.find('('));
    for (const std::string& line : Lines(run.out)) {
        // The trailing space makes this a whole-word prefix, so "link" does not match the "linkat
        // ..." line.
        if (line.rfind(function + " ", 0) == 0) {
            return line.substr(function.size() + 1);
        }
    }
    return "(not called)";
}

// Counts output lines equal to the whole given line, e.g. each of the three flock calls printing
// "flock EOPNOTSUPP".
std::size_t CountOf(const ToolRun& run, const std::string& line)
{
    const std::vector<std::string> lines = Lines(run.out);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

class FaultLibraryTest : public testing::Test {
protected:
    // canonical gives the work folder with symlinks resolved, and that same string is both passed
    // as CF_FAULT_PATHS and stripped from the record by Recorded.
    void SetUp() override { folder = fs::canonical(work.path()); }

    // What the probe expects, and nothing that an earlier run left.
    void LayOut() const
    {
        // Clears every entry so files that an earlier case made, such as new.txt or made, cannot
        // change this run's results.
        for (const std::string& name : EntryNames(folder)) {
            fs::remove_all(folder / name);
        }
        WriteFile(folder / "in.txt", "hello");
        fs::create_directory(folder / "dir");
        // The relative target keeps the link pointing at in.txt inside the folder, for the probe's
        // lstat and readlink calls.
        fs::create_symlink("in.txt", folder / "link");
    }

    // environment is taken by value so the two library settings can be appended without changing
    // the caller's list; the caller's entries come first.
    RunOptions Options(Environment environment) const
    {
        RunOptions options;
        options.timeout = std::chrono::seconds(30);
        // Not for its sleeps: with it the runner waits for the probe to exit.
        options.fastSleepLibrary = FAST_SLEEP_LIB;
        options.preloadLibraries = {FAULT_INJECTION_LIB};
        environment.emplace_back("CF_FAULT_PATHS", folder.string());
        environment.emplace_back("CF_FAULT_RECORD", RecordFile().string());
        options.environment = environment;
        return options;
    }

    ToolRun RunProbe(const Environment& environment) const
    {
        LayOut();
        // Removing a record that does not exist is not an error, and without this step Recorded
        // could return an earlier run's calls.
        fs::remove(RecordFile());
        return RunTool(FAULT_PROBE_EXE, folder, Options(environment));
    }

    // The record lives in its own TempDir, outside the counted folder, so LayOut's clearing never
    // deletes it.
    fs::path RecordFile() const { return records.path() / "calls.txt"; }

    // The record, with the folder's path left out.
    std::vector<std::string> Recorded() const
    {
        // No record file means no recorded calls, as when a bad setting ends the run first.
        if (!fs::exists(RecordFile())) {
            return {};
        }
        std::string text = ReadFile(RecordFile());
        const std::string base = folder.string() + "/";
        // Erases every occurrence of the folder prefix, in both path fields; "<folder>/new.txt"
        // becomes "new.txt", while "-" is left alone.
        for (std::size_t at; (at = text.find(base)) != std::string::npos;) {
            text.erase(at, base.size());
        }
        return Lines(text);
    }

    TempDir work;
    TempDir records;
    fs::path folder;
};

TEST_F(FaultLibraryTest, EachKindIsCountedWhenAskedForAndTheChangingOnesByDefault)
{
    // All kinds the probe uses: the set expected for "all".
    std::set<std::string> every;
    for (const Call& call : ProbeCalls) {
        every.insert(call.kind);
    }
    const struct {
        const char* kinds;  // nullptr: unset
        std::set<std::string> counted;
    } cases[] = {
        {"all", every},
        {nullptr, ChangingKinds},
        {"", ChangingKinds},
        {"lock,cwd,read", {"lock", "cwd", "read"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string("CF_FAULT_KINDS=") + (test.kinds != nullptr ? test.kinds : "(unset)"));
        Environment environment;
        if (test.kinds != nullptr) {
            environment.emplace_back("CF_FAULT_KINDS", test.kinds);
        }
        // Each case lays the folder out again and starts with no record.
        const ToolRun run = RunProbe(environment);
        ASSERT_TRUE(run.exited) << run.out << run.err;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(Recorded(), Expected(test.counted));
        // A failing call prints an error name after a space; with no fault asked for, " E"
        // anywhere in the output means a call failed by itself.
        EXPECT_EQ(run.out.find(" E"), std::string::npos) << "a call failed without a fault:\n" << run.out;
    }
}

TEST_F(FaultLibraryTest, FailedCallGivesTheErrorAskedForAndTheRunGoesOn)
{
    const struct {
        const char* function;
        const char* error;  // CF_FAULT_ERRNO; nullptr: unset
        const char* shown;
    } cases[] = {
        {"__open_2", "EACCES", "EACCES"},
        {"write", "28", "ENOSPC"},
        {"close", nullptr, "EIO"},
        {"syscall(copy_file_range)", "EXDEV", "EXDEV"},
        {"getcwd", "ENOENT", "ENOENT"},
        {"fread", "EAGAIN", "EAGAIN"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::string("failing ") + test.function);
        // The record number with every kind counted, matching CF_FAULT_KINDS=all below.
        const std::size_t at = NumberOf(test.function);
        Environment environment = {{"CF_FAULT_KINDS", "all"}, {"CF_FAULT_AT", std::to_string(at)},
                                   {"CF_FAULT_MODE", "fail"}};
        if (test.error != nullptr) {
            environment.emplace_back("CF_FAULT_ERRNO", test.error);
        }
        const ToolRun run = RunProbe(environment);
        ASSERT_TRUE(run.exited) << run.out << run.err;
        EXPECT_EQ(ResultOf(run, test.function), test.shown);
        // rmdir is the probe's last call, so "ok" shows the run went on past the failed call.
        EXPECT_EQ(ResultOf(run, "rmdir"), "ok");
        const std::vector<std::string> calls = Recorded();
        ASSERT_GE(calls.size(), at);
        // Only the chosen call's line carries "fail"; the lines before it are unchanged.
        EXPECT_EQ(calls[at - 1], Line(at, ProbeCalls[at - 1], "fail"));
    }
}

TEST_F(FaultLibraryTest, StandingFaultFailsEveryCallOfItsKindAndAKillStillEndsTheRun)
{
    // "lock" is not counted by default: its standing fault counts it.
    const Environment standing = {{"CF_FAULT_STANDING", "link:EPERM,lock:EOPNOTSUPP"}};
    std::vector<std::string> expected;
    std::size_t renameAt = 0;
    for (const Call& call : ProbeCalls) {
        // Counted kinds are the default changing kinds plus lock, which its standing fault adds;
        // every link and lock line is marked "standing".
        if (ChangingKinds.count(call.kind) != 0 || call.kind == "lock") {
            const bool fails = call.kind == "link" || call.kind == "lock";
            expected.push_back(Line(expected.size() + 1, call, fails ? "standing" : ""));
            // Ends as rename's record number among these kinds: 19, whereas with all kinds it is
            // 41.
            renameAt = call.function == "rename" ? expected.size() : renameAt;
        }
    }
    const ToolRun run = RunProbe(standing);
    ASSERT_TRUE(run.exited) << run.out << run.err;
    EXPECT_EQ(Recorded(), expected);
    // Three flock calls: one on new.txt and two on dir.
    EXPECT_EQ(CountOf(run, "flock EOPNOTSUPP"), 3u) << run.out;
    EXPECT_EQ(ResultOf(run, "link"), "EPERM");
    EXPECT_EQ(ResultOf(run, "linkat"), "EPERM");
    EXPECT_EQ(ResultOf(run, "rename"), "ENOENT");  // the link it renames was never made
    EXPECT_EQ(ResultOf(run, "mkdir"), "ok");

    // The standing faults are kept so the kill run counts the same kinds and renameAt still names
    // the rename.
    Environment killing = standing;
    killing.insert(killing.end(), {{"CF_FAULT_AT", std::to_string(renameAt)}, {"CF_FAULT_MODE", "kill"}});
    const ToolRun killed = RunProbe(killing);
    // A killed run has not exited, so only the signal is checked.
    EXPECT_EQ(killed.signal, SIGKILL);
    expected.resize(renameAt);
    expected.back() += "\tkill";
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(ResultOf(killed, "linkat"), "EPERM");
    EXPECT_EQ(ResultOf(killed, "rename"), "(not called)");
}

TEST_F(FaultLibraryTest, SeveralActionsActInOneRun)
{
    // With all kinds these are 2, 9, 36 and 41, giving "2:fail:ENOSPC,9:fail,36:remove,41:kill".
    const std::size_t write = NumberOf("write");
    const std::size_t fsync = NumberOf("fsync");
    const std::size_t chmod = NumberOf("chmod");
    const std::size_t rename = NumberOf("rename");
    const std::string actions = std::to_string(write) + ":fail:ENOSPC," + std::to_string(fsync) + ":fail," +
                                std::to_string(chmod) + ":remove," + std::to_string(rename) + ":kill";
    const ToolRun run = RunProbe({{"CF_FAULT_KINDS", "all"},
                                  {"CF_FAULT_ACTIONS", actions},
                                  {"CF_FAULT_ERRNO", "EROFS"},
                                  {"CF_FAULT_REMOVE", (folder / "new.txt").string()}});
    EXPECT_EQ(run.signal, SIGKILL);
    EXPECT_EQ(ResultOf(run, "write"), "ENOSPC");
    EXPECT_EQ(ResultOf(run, "fsync"), "EROFS");
    // The file was removed just before the call, which was then made.
    EXPECT_EQ(ResultOf(run, "chmod"), "ENOENT");
    // Once new.txt is removed, linkat finds nothing to link either.
    EXPECT_EQ(ResultOf(run, "linkat"), "ENOENT");
    EXPECT_EQ(ResultOf(run, "rename"), "(not called)");
    std::vector<std::string> expected;
    for (std::size_t n = 1; n <= rename; ++n) {
        // Only the four acted-on numbers carry an act; every other line has none.
        const std::string act = n == write || n == fsync ? "fail" : n == chmod ? "remove" : n == rename ? "kill" : "";
        expected.push_back(Line(n, ProbeCalls[n - 1], act));
    }
    EXPECT_EQ(Recorded(), expected);
}

TEST_F(FaultLibraryTest, PauseHoldsTheCallUntilTheReleaseFileExists)
{
    // Both files sit in the records folder, outside the counted folder.
    const fs::path paused = records.path() / "paused";
    const fs::path release = records.path() / "release";
    const std::size_t rename = NumberOf("rename");
    const RunOptions options = Options({{"CF_FAULT_KINDS", "all"},
                                        {"CF_FAULT_ACTIONS", std::to_string(rename) + ":pause"},
                                        {"CF_FAULT_PAUSED", paused.string()},
                                        {"CF_FAULT_RELEASE", release.string()}});
    LayOut();
    // RunTool blocks until the probe ends, so it runs on another thread while this one waits and
    // then writes the release file.
    std::future<ToolRun> probe =
        std::async(std::launch::async, [&] { return RunTool(FAULT_PROBE_EXE, folder, options); });
    // Polls every 10 ms for at most 20 s, stopping as soon as the paused file appears.
    for (int waited = 0; waited < 20000 && !fs::exists(paused); waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Checks wait until the release is written and the run collected: an ASSERT returning earlier
    // would leave the probe held, and the future's destructor would block until the run ended.
    const bool pausedSeen = fs::exists(paused);
    // Held: nothing after the paused call happens meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> whilePaused = Recorded();
    // True only if hard.txt is gone, that is, if the held rename went ahead.
    const bool renamedWhilePaused = !fs::exists(folder / "hard.txt");
    WriteFile(release, "");
    const ToolRun run = probe.get();

    ASSERT_TRUE(pausedSeen) << "the paused file never appeared\n" << run.out << run.err;
    ASSERT_EQ(whilePaused.size(), rename);
    EXPECT_EQ(whilePaused.back(), Line(rename, ProbeCalls[rename - 1], "pause"));
    EXPECT_FALSE(renamedWhilePaused);
    ASSERT_TRUE(run.exited) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(ResultOf(run, "rename"), "ok");
    // After the release, all 44 probe calls are recorded.
    EXPECT_EQ(Recorded().size(), ProbeCalls.size());
}

TEST_F(FaultLibraryTest, SettingThatCannotBeReadEndsTheRunBeforeAnyCall)
{
    // A vector, so one variable can appear twice with different bad values.
    const Environment cases = {
        {"CF_FAULT_KINDS", "stats"},
        {"CF_FAULT_ERRNO", "EWHAT"},
        {"CF_FAULT_ACTIONS", "3:explode"},
        {"CF_FAULT_ACTIONS", "3:pause"},  // without the files of a pause
        {"CF_FAULT_STANDING", "lock:EPERM:x"},
        {"CF_FAULT_AT", "2x"},
        {"CF_FAULT_MODE", "kil"},
    };
    for (const auto& [variable, value] : cases) {
        SCOPED_TRACE(variable + "=" + value);
        Environment environment = {{variable, value}};
        // The bad mode is given with a valid CF_FAULT_AT of 1, so the mode is the only setting at
        // fault.
        if (variable == "CF_FAULT_MODE") {
            environment.emplace_back("CF_FAULT_AT", "1");
        }
        const ToolRun run = RunProbe(environment);
        ASSERT_TRUE(run.exited) << run.out << run.err;
        // Exit 125 with a message naming the variable, no output and an empty record show that the
        // run ended before the probe's first call.
        EXPECT_EQ(run.exitCode, 125);
        EXPECT_NE(run.err.find(variable), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(Recorded().empty());
    }
}

}  // namespace
