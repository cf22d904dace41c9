// The backup of the target map as a run makes it: names that must not clash,
// names as long as a folder name can be, and entries that cannot be copied.
#include <sys/stat.h>

#include <set>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

using BackupRunTest = EndToEndTest;

const std::string CatalogFile = "Base.SC2Data/GameData/UnitData.xml";

TEST_F(BackupRunTest, BackupOfAFolderNamedLikeTheMapPlusSuffixSurvivesTheMapsBackup)
{
    LayOut("transcript");
    CopyTree(work.path() / "Maps/X.SC2Map", work.path() / "Maps/X.SC2Map.partial");
    Write("Maps/X.SC2Map.partial/notes.txt", "not a map, backed up before it is refused\n");
    Write("parameters.txt", "MapPath=X.SC2Map.partial\n");
    const ToolRun refused = Run();
    ASSERT_TRUE(refused.verdictSeen) << refused.out << refused.err;
    EXPECT_EQ(refused.out.substr(refused.out.size() - 9), "\nFailed.\n");

    Write("parameters.txt", "MapPath=X.SC2Map\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), (std::set<std::string>{"X.SC2Map", "X.SC2Map.partial"}));
    EXPECT_EQ(Read("Backup Files/X.SC2Map.partial/notes.txt"), "not a map, backed up before it is refused\n");
    EXPECT_TRUE(Exists("Backup Files/X.SC2Map/" + CatalogFile));
}

TEST_F(BackupRunTest, MapNamesUpToTheLongestFolderNameAreBackedUp)
{
    for (const std::size_t length : {248u, 255u}) {
        SCOPED_TRACE(testing::Message() << "name of " << length << " bytes");
        TempDir folder;
        CopyTree(FixturePath("transcript"), folder.path());
        const std::string name = std::string(length - 7, 'm') + ".SC2Map";
        fs::rename(folder.path() / "Maps/X.SC2Map", folder.path() / "Maps" / name);
        WriteFile(folder.path() / "parameters.txt", "MapPath=" + name + "\n");
        const std::string original = ReadFile(folder.path() / "Maps" / name / CatalogFile);
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, folder.path());
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(EntryNames(folder.path() / "Backup Files"), std::set<std::string>{name});
        EXPECT_EQ(ReadFile(folder.path() / "Backup Files" / name / CatalogFile), original);
    }
}

TEST_F(BackupRunTest, NamedPipeInTheMapFailsTheBackupAndKeepsTheEarlierOne)
{
    LayOut("transcript");
    ASSERT_EQ(mkfifo((work.path() / "Maps/X.SC2Map/pipe").c_str(), 0600), 0);
    Write("Backup Files/X.SC2Map/earlier.txt", "earlier backup\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
    const std::string prefix = "ERROR: CopyDirectoryAndContents: ";
    const std::string last = "ERROR: BackupMap: could not backup map.\n";
    EXPECT_EQ(run.err.rfind(prefix, 0), 0u) << run.err;
    EXPECT_NE(run.err.find("Maps/X.SC2Map/pipe"), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find('\n') + 1, run.err.size() - last.size()) << run.err;
    EXPECT_EQ(run.err.substr(run.err.size() - last.size()), last) << run.err;
    EXPECT_EQ(EntryNames(work.path() / "Backup Files"), std::set<std::string>{"X.SC2Map"});
    EXPECT_EQ(EntryNames(work.path() / "Backup Files/X.SC2Map"), std::set<std::string>{"earlier.txt"});
}

}  // namespace
