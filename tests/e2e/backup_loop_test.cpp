// A map folder whose links lead back into it: the backup ends within
// seconds with an error per link and keeps the earlier backup.
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

using BackupLoopTest = EndToEndTest;

TEST_F(BackupLoopTest, LinksToTheMapFolderFailTheBackupAndKeepTheEarlierOne)
{
    LayOut("transcript");
    // Links named a and b both point at the map folder itself. A copy that followed either one
    // would descend into itself without end, so each link must be refused.
    fs::create_symlink(".", work.path() / "Maps/X.SC2Map/a");
    fs::create_symlink(".", work.path() / "Maps/X.SC2Map/b");
    Write("Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
    const std::string catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";
    const std::string original = Read(catalog);
    RunOptions options;
    // The ten-second limit turns an endless copy into a failed test rather than a hung one.
    options.timeout = std::chrono::seconds(10);
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    const auto loop = [](const std::string& link) {
        return "ERROR: CopyDirectoryAndContents: Maps/X.SC2Map/" + link +
               " leads back into the copy in progress (to Maps/X.SC2Map), so its copy would never end.\n";
    };
    const std::string last = "ERROR: BackupMap: could not backup map.\n";
    // The order in which the listing yields a and b is not fixed. The expected stderr is therefore
    // built in whichever order the first message shows.
    const bool aFirst = run.err.rfind(loop("a"), 0) == 0;
    EXPECT_EQ(run.err, aFirst ? loop("a") + loop("b") + last : loop("b") + loop("a") + last);
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"earlier.txt"});
    EXPECT_EQ(Read(catalog), original);
}

}  // namespace
