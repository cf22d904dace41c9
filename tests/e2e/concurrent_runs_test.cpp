// Two runs at once: the first is held inside its save while a second starts
// on the same map from another working folder, and a third in the first
// one's working folder. Each later run refuses at once with its message;
// the first run's result stands and nothing is mixed.
#include <sys/stat.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "fault_runs.h"
#include "folder_snapshot.h"

namespace fs = boost::filesystem;

namespace {

const char* const Catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";

// Polls every 10 ms until file exists, and returns false once limit has passed. A run that never
// reaches its pause therefore cannot hang the test.
bool AppearsWithin(const fs::path& file, std::chrono::seconds limit)
{
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Keeps the nanoseconds of the modification time, so a write within the same second still shows as
// a change.
struct timespec ModificationTime(const fs::path& file)
{
    struct stat status {};
    ::stat(file.c_str(), &status);
    return status.st_mtim;
}

TEST(ConcurrentRunsTest, RunsThatFindTheirMapOrFolderInUseRefuseAndTheFirstRunsResultStands)
{
    TempDir first;
    TempDir second;
    TempDir control;
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "transcript", first.path());
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "transcript", second.path());
    const fs::path map = first.path() / "Maps/X.SC2Map";
    // The second folder points at the first folder's map by an absolute path, so two working
    // folders share one map.
    WriteFile(second.path() / "parameters.txt", "MapPath=" + map.string() + "\n");
    // The snapshot captures a file from an earlier run in Output, which shows the refused run
    // leaves that file alone.
    WriteFile(second.path() / "Output/Earlier.xml", "an earlier run's");
    const std::string original = ReadFile(first.path() / Catalog);

    // The first run is held just before it puts its new catalog in place.
    TempDir rehearsal;
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "transcript", rehearsal.path());
    // A rehearsal run on a separate copy records its calls. The number of its first call that puts
    // a catalog in place becomes the real run's pause point, and 0 is taken as none found.
    const long inSave = FirstCall(RunWithFaults(rehearsal.path(), FaultOptions()).calls, PutsACatalogInPlace);
    ASSERT_NE(inSave, 0);
    FaultOptions hold;
    hold.actions = {std::to_string(inSave) + ":pause"};
    hold.pausedFile = (control.path() / "paused").string();
    hold.releaseFile = (control.path() / "release").string();
    std::future<FaultRun> held =
        std::async(std::launch::async, [&] { return RunWithFaults(first.path(), hold); });
    // If the pause never shows within 30 seconds, the release file is still written so the held
    // run can finish before the test fails.
    if (!AppearsWithin(control.path() / "paused", std::chrono::seconds(30))) {
        WriteFile(control.path() / "release", "");
        FAIL() << "the first run was never held in its save";
    }
    const FolderSnapshot secondBefore = Snapshot(second.path());
    // Taken while the first run holds errorLog.txt open, so the end of the test can show that the
    // third run did not empty it.
    const struct timespec logTime = ModificationTime(first.path() / "errorLog.txt");

    // Both later runs happen while the first is paused. One uses the same map from the second
    // folder; the other uses the first folder itself.
    const ToolRun onTheMap = RunToItsEnd(second.path());
    const ToolRun inTheFolder = RunToItsEnd(first.path());
    // Releasing only after both refusals keeps the first run's locks held throughout.
    WriteFile(control.path() / "release", "");
    const FaultRun firstRun = held.get();

    EXPECT_EQ(Verdict(onTheMap), "Failed.");
    EXPECT_EQ(onTheMap.err, "ERROR: Run: another run of catalog-forge is using the map folder(" + map.string() +
                                "); this run changed nothing.\n");
    // The refused run still writes its error log, and that log is the only change in the second
    // folder.
    EXPECT_EQ(ReadFile(second.path() / "errorLog.txt"), onTheMap.err);
    EXPECT_EQ(Differences(secondBefore, Without(Snapshot(second.path()), {"errorLog.txt"})), "");

    EXPECT_EQ(Verdict(inTheFolder), "Failed.");
    // The run refused in the first folder prints nothing to stdout before its verdict.
    EXPECT_EQ(inTheFolder.out, "\nFailed.\n");
    EXPECT_EQ(inTheFolder.err, "ERROR: main: another run of catalog-forge is using the working folder(" +
                                   first.path().string() + "); this run changed nothing.\n");

    EXPECT_EQ(Verdict(firstRun.run), "Success!") << firstRun.run.out << firstRun.run.err;
    EXPECT_EQ(firstRun.run.err, "");
    EXPECT_EQ(ReadFile(first.path() / Catalog), MergedUnitData);
    EXPECT_EQ(ReadFile(first.path() / "Backup Files/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), original);
    // No temporary file from the held save is left beside the catalog.
    EXPECT_EQ(EntryNames(map / "Base.SC2Data/GameData"), std::set<std::string>{"UnitData.xml"});
    // The log that the first run holds open was not emptied by the third.
    const struct timespec logTimeAfter = ModificationTime(first.path() / "errorLog.txt");
    EXPECT_TRUE(logTimeAfter.tv_sec == logTime.tv_sec && logTimeAfter.tv_nsec == logTime.tv_nsec);
}

TEST(ConcurrentRunsTest, FoldersThatCannotBeLockedAreSaidOnceEachAndTheRunGoesOn)
{
    TempDir work;
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "transcript", work.path());
    FaultOptions noLocks;
    // Every lock call on paths under the working folder fails with EOPNOTSUPP, as on a file system
    // without locks.
    noLocks.paths = work.path().string();
    noLocks.kinds = "lock";
    noLocks.standing = "lock:EOPNOTSUPP";
    const FaultRun run = RunWithFaults(work.path(), noLocks);
    EXPECT_EQ(Verdict(run.run), "Success!") << run.run.out << run.run.err;
    EXPECT_EQ(run.run.err, "");
    const std::string tail = ") cannot be locked (Operation not supported), so nothing keeps another run from "
                             "using it at the same time.\n";
    // The working folder's warning comes first, before the parameters are read. The map folder's
    // warning comes later, just before the map is read.
    EXPECT_EQ(run.run.out.find("Warning: the folder(" + work.path().string() + tail +
                               "Reading program parameters from parameters.txt\n"),
              0u)
        << run.run.out;
    EXPECT_NE(run.run.out.find("}\n\nWarning: the folder(Maps/X.SC2Map" + tail + "Reading from map "),
              std::string::npos)
        << run.run.out;
    EXPECT_EQ(ReadFile(work.path() / Catalog), MergedUnitData);
}

}  // namespace
