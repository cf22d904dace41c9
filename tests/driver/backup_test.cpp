/*
 * Tests BackupMap in a scratch folder against a map at Maps/My.SC2Map that holds a nested catalog
 * file and MapInfo. Each test captures stderr and checks the result, the messages and the entries
 * under "Backup Files". The cases are a first backup, replacing an earlier backup while other maps
 * and unrelated entries stay, map names that match the working names, a failing copy that must
 * keep the earlier backup, and paths that name no folder, which must touch nothing.
 */
#include "driver/backup.h"

#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// A nested path, so a correct backup must recreate the Base.SC2Data/GameData folders inside it.
const std::string CatalogFile = "Base.SC2Data/GameData/UnitData.xml";

class BackupMapTest : public testing::Test {
protected:
    // Every test starts from a map whose files hold "new", which tells a fresh backup apart from
    // earlier ones holding "old" or "other".
    void SetUp() override
    {
        WriteFile("Maps/My.SC2Map/" + CatalogFile, "<Catalog>new</Catalog>");
        WriteFile("Maps/My.SC2Map/MapInfo", "info");
    }

    // An earlier backup of My.SC2Map beside the backup of another map.
    void LayOutEarlierBackups()
    {
        WriteFile("Backup Files/My.SC2Map/" + CatalogFile, "<Catalog>old</Catalog>");
        // Present only in the earlier backup; its absence later shows the backup was replaced
        // whole rather than copied over.
        WriteFile("Backup Files/My.SC2Map/Removed since", "old");
        WriteFile("Backup Files/Other.SC2Map/MapInfo", "other");
    }

    ScratchDir scratch;
};

TEST_F(BackupMapTest, FirstBackupCreatesTheBackupFolder)
{
    ConsoleCapture console;
    // No earlier backup exists, so the call must create "Backup Files" itself.
    EXPECT_TRUE(BackupMap("Maps/My.SC2Map"));
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_EQ(EntryNames("Backup Files"), std::set<std::string>{"My.SC2Map"});
    EXPECT_EQ(ReadFile("Backup Files/My.SC2Map/" + CatalogFile), "<Catalog>new</Catalog>");
    EXPECT_EQ(ReadFile("Backup Files/My.SC2Map/MapInfo"), "info");
}

TEST_F(BackupMapTest, NewBackupReplacesTheEarlierOneAndLeavesOtherMaps)
{
    // Trailing separators must not change the backup's name; each round lays the earlier backups
    // out again because the previous round replaced them.
    for (const std::string mapPath : {"Maps/My.SC2Map", "Maps/My.SC2Map/", "Maps/My.SC2Map//"}) {
        SCOPED_TRACE(mapPath);
        LayOutEarlierBackups();
        ConsoleCapture console;
        const bool backedUp = BackupMap(mapPath);
        EXPECT_EQ(console.Stderr(), "");
        EXPECT_TRUE(backedUp);
        EXPECT_EQ(EntryNames("Backup Files"), (std::set<std::string>{"My.SC2Map", "Other.SC2Map"}));
        EXPECT_EQ(EntryNames("Backup Files/My.SC2Map"), (std::set<std::string>{"Base.SC2Data", "MapInfo"}));
        EXPECT_EQ(ReadFile("Backup Files/My.SC2Map/" + CatalogFile), "<Catalog>new</Catalog>");
        EXPECT_EQ(ReadFile("Backup Files/Other.SC2Map/MapInfo"), "other");
    }
}

TEST_F(BackupMapTest, OtherEntriesOfTheBackupFolderAreNeverRemoved)
{
    // Either may be the backup of a folder of that name: the first is what an
    // earlier version left of an ended copy, the second what an ended copy
    // leaves now.
    LayOutEarlierBackups();
    WriteFile("Backup Files/My.SC2Map.partial/MapInfo", "backup of My.SC2Map.partial");
    WriteFile("Backup Files/unfinished backup 0123abcd/My.SC2Map/MapInfo", "ended copy");
    ConsoleCapture console;
    EXPECT_TRUE(BackupMap("Maps/My.SC2Map"));
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_EQ(EntryNames("Backup Files"), (std::set<std::string>{"My.SC2Map", "My.SC2Map.partial", "Other.SC2Map",
                                                            "unfinished backup 0123abcd"}));
    EXPECT_EQ(EntryNames("Backup Files/My.SC2Map"), (std::set<std::string>{"Base.SC2Data", "MapInfo"}));
    EXPECT_EQ(ReadFile("Backup Files/My.SC2Map.partial/MapInfo"), "backup of My.SC2Map.partial");
    EXPECT_EQ(ReadFile("Backup Files/unfinished backup 0123abcd/My.SC2Map/MapInfo"), "ended copy");
}

TEST_F(BackupMapTest, EveryMapNameReplacesItsEarlierBackup)
{
    // "replaced" is where the earlier backup waits while the copy takes its
    // place; a map of that name must not clash with it.
    for (const std::string name : {"replaced", "replaced-earlier", "My.SC2Map.partial"}) {
        SCOPED_TRACE(name);
        WriteFile("Maps/" + name + "/MapInfo", "new");
        WriteFile("Backup Files/" + name + "/Removed since", "old");
        ConsoleCapture console;
        const bool backedUp = BackupMap("Maps/" + name);
        EXPECT_EQ(console.Stderr(), "");
        EXPECT_TRUE(backedUp);
        EXPECT_EQ(EntryNames("Backup Files/" + name), std::set<std::string>{"MapInfo"});
        EXPECT_EQ(ReadFile("Backup Files/" + name + "/MapInfo"), "new");
    }
    // After all rounds only the three backups remain, so no round left a waiting earlier backup
    // behind.
    EXPECT_EQ(EntryNames("Backup Files"), (std::set<std::string>{"replaced", "replaced-earlier", "My.SC2Map.partial"}));
}

TEST_F(BackupMapTest, FailedCopyKeepsTheEarlierBackupAndRemovesThePartialCopy)
{
    LayOutEarlierBackups();
    // A link to a missing target makes the copy fail, and the error names it.
    fs::create_symlink("nowhere", "Maps/My.SC2Map/dangling");
    ConsoleCapture console;
    EXPECT_FALSE(BackupMap("Maps/My.SC2Map"));
    const std::string& err = console.Stderr();
    EXPECT_EQ(err.rfind("ERROR: CopyDirectoryAndContents: ", 0), 0u) << err;
    EXPECT_NE(err.find("dangling"), std::string::npos) << err;
    const std::string last = "\nERROR: BackupMap: could not backup map.\n";
    ASSERT_GT(err.size(), last.size());
    // Everything from the first newline on must equal last, so stderr is one copy error line and
    // then the BackupMap line.
    EXPECT_EQ(err.substr(err.find('\n')), last) << err;
    // No partial copy or set-aside earlier backup is left beside the two backups.
    EXPECT_EQ(EntryNames("Backup Files"), (std::set<std::string>{"My.SC2Map", "Other.SC2Map"}));
    EXPECT_EQ(ReadFile("Backup Files/My.SC2Map/" + CatalogFile), "<Catalog>old</Catalog>");
    EXPECT_EQ(ReadFile("Backup Files/My.SC2Map/Removed since"), "old");
}

TEST_F(BackupMapTest, MapPathNamingAFileFailsAndKeepsTheEarlierBackup)
{
    // A regular file stands where the map folder should be.
    WriteFile("Maps/Flat.SC2Map", "a file, not a folder");
    WriteFile("Backup Files/Flat.SC2Map/MapInfo", "old");
    ConsoleCapture console;
    EXPECT_FALSE(BackupMap("Maps/Flat.SC2Map"));
    EXPECT_EQ(console.Stderr(),
              "ERROR: CopyDirectoryAndContents: Source directory Maps/Flat.SC2Map does not exist or is not a directory.\n"
              "ERROR: BackupMap: could not backup map.\n");
    EXPECT_EQ(EntryNames("Backup Files"), std::set<std::string>{"Flat.SC2Map"});
    EXPECT_EQ(ReadFile("Backup Files/Flat.SC2Map/MapInfo"), "old");
}

TEST_F(BackupMapTest, MapPathWithoutAFolderNameIsRefusedTouchingNothing)
{
    // Each path ends in no folder name: a root, a dot, a dot-dot or nothing at all.
    for (const std::string mapPath : {"/", "//", ".", "Maps/..", "Maps/My.SC2Map/.", ""}) {
        SCOPED_TRACE("map path \"" + mapPath + "\"");
        ConsoleCapture console;
        const bool backedUp = BackupMap(mapPath);
        EXPECT_EQ(console.Stderr(), "ERROR: BackupMap: map path \"" + mapPath + "\" names no folder to back up.\n");
        EXPECT_FALSE(backedUp);
        // The refusal comes before any disk change, so not even the backup folder is created.
        EXPECT_FALSE(fs::exists("Backup Files"));
    }
}

}  // namespace
