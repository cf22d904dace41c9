// Whole runs that write the merged catalog back into maps whose files are not
// plain files of the user's own: other owners' files, links, the files an
// interrupted save left, and names as long as a file name may be.
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "fault_runs.h"

namespace fs = boost::filesystem;

namespace {

const char* const Catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";
const char* const GameData = "Maps/X.SC2Map/Base.SC2Data/GameData";

const std::string SaveFailed =
    "ERROR: MapManager::Save: Failed to save changes to file(UnitData.xml) in map(X.SC2Map).\n";

class SaveTest : public EndToEndTest {
protected:
    void SetUp() override { LayOut("transcript"); }

    std::set<std::string> Entries(const std::string& folder) const
    {
        std::set<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(work.path() / folder)) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    void ExpectSuccess(const ToolRun& run) const
    {
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
    }
};

void Own(const fs::path& path, uid_t user, gid_t group, mode_t mode)
{
    ASSERT_EQ(::lchown(path.c_str(), user, group), 0) << path;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void GiveTreeTo(const fs::path& folder, uid_t user)
{
    ASSERT_EQ(::lchown(folder.c_str(), user, user), 0);
    for (fs::recursive_directory_iterator entry(folder), end; entry != end; ++entry) {
        ASSERT_EQ(::lchown(entry->path().c_str(), user, user), 0) << entry->path();
    }
}

TEST_F(SaveTest, UnprivilegedUserSavesWhatItMayWriteAndNothingElse)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching to an unprivileged user needs root";
    }
    const uid_t nobody = 65534;
    const uid_t root = 0;
    struct Case {
        mode_t mode;        // of the catalog, owned by root, group nogroup
        bool folderOurs;    // the data folder belongs to the user
        bool saved;
    };
    // Group write counts for a member of the group, also without the owner's
    // write bit; a file the user may not write is never replaced, even in a
    // folder the user may write; and a file the user may write in a folder
    // the user may not cannot be replaced soundly, so it is refused too.
    const std::vector<Case> cases = {
        {0664, true, true},
        {0464, true, true},
        {0644, true, false},
        {0664, false, false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << std::oct << testCase.mode
                                        << (testCase.folderOurs ? "" : " in root's folder"));
        fs::remove_all(work.path() / "Maps");
        fs::remove_all(work.path() / "Backup Files");
        LayOut("transcript");
        const std::string original = Read(Catalog);
        GiveTreeTo(work.path(), nobody);
        Own(work.path() / Catalog, root, nobody, testCase.mode);
        if (!testCase.folderOurs) {
            Own(work.path() / GameData, root, nobody, 0755);
        }
        RunOptions options;
        options.asNobody = true;
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        struct stat info;
        ASSERT_EQ(::stat((work.path() / Catalog).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, testCase.mode);
        if (testCase.saved) {
            ExpectSuccess(run);
            EXPECT_EQ(Read(Catalog), MergedUnitData);
        } else {
            EXPECT_EQ(run.err, SaveFailed);
            EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
            EXPECT_EQ(Read(Catalog), original);
        }
        EXPECT_EQ(Entries(GameData), std::set<std::string>{"UnitData.xml"});
    }
}

TEST_F(SaveTest, CatalogThatIsALinkIsSavedIntoTheFileItLeadsTo)
{
    // Two links in a row, the second relative to its own folder, lead to a
    // file outside the map.
    const std::string original = Read(Catalog);
    fs::create_directories(work.path() / "Shared");
    fs::rename(work.path() / Catalog, work.path() / "Shared/Units.xml");
    fs::create_symlink("../Shared/Units.xml", work.path() / "Maps/Units.lnk");
    fs::create_symlink(work.path() / "Maps/Units.lnk", work.path() / Catalog);
    const ToolRun run = Run();
    ExpectSuccess(run);
    EXPECT_EQ(Read("Shared/Units.xml"), MergedUnitData);
    EXPECT_TRUE(fs::is_symlink(work.path() / Catalog));
    EXPECT_EQ(fs::read_symlink(work.path() / Catalog), work.path() / "Maps/Units.lnk");
    EXPECT_EQ(Entries("Shared"), std::set<std::string>{"Units.xml"});
    EXPECT_EQ(Entries(GameData), std::set<std::string>{"UnitData.xml"});
    EXPECT_EQ(Read("Backup Files/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), original);
}

TEST_F(SaveTest, FilesUnderTheWorkingNamesWithoutAJournalAreNeverTouched)
{
    // As an older version's save, ended while it kept the old file, leaves
    // them: without a journal that names them they are not the save's.
    const std::string partial = "<?xml version=\"1.0\"?>\n<Catalog>\n    <CU";
    const std::string kept = Read(Catalog);
    Write(std::string(Catalog) + ".saving~", partial);
    Write(std::string(Catalog) + ".kept~", kept);
    const ToolRun run = Run();
    ExpectSuccess(run);
    EXPECT_EQ(Read(Catalog), MergedUnitData);
    EXPECT_EQ(Read(std::string(Catalog) + ".saving~"), partial);
    EXPECT_EQ(Read(std::string(Catalog) + ".kept~"), kept);
    EXPECT_EQ(Entries(GameData), (std::set<std::string>{"UnitData.xml", "UnitData.xml.saving~", "UnitData.xml.kept~"}));
}

TEST_F(SaveTest, CatalogNamesAsLongAsAFileNameMayBeAreSaved)
{
    for (const std::size_t length : {248u, 251u, 255u}) {
        const std::string name = std::string(length - 4, 'U') + ".xml";
        SCOPED_TRACE(length);
        fs::remove_all(work.path() / "Maps");
        fs::remove_all(work.path() / "Templates/Units");
        LayOut("transcript");
        fs::rename(work.path() / "Templates/Units/UnitData.xml", work.path() / "Templates/Units" / name);
        fs::rename(work.path() / Catalog, work.path() / GameData / name);
        const ToolRun run = Run();
        ExpectSuccess(run);
        EXPECT_EQ(Read(std::string(GameData) + "/" + name), MergedUnitData);
        EXPECT_EQ(Entries(GameData), std::set<std::string>{name});
    }
}

TEST_F(SaveTest, SavedCatalogKeepsItsOwnerGroupAndMode)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "giving a file to another user needs root";
    }
    // A change of owner made after the permissions would clear the setgid
    // bit of a file its group may execute.
    Own(work.path() / Catalog, 1000, 1001, 02750);
    ExpectSuccess(Run());
    EXPECT_EQ(Read(Catalog), MergedUnitData);
    struct stat info;
    ASSERT_EQ(::stat((work.path() / Catalog).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 1000u);
    EXPECT_EQ(info.st_gid, 1001u);
    EXPECT_EQ(info.st_mode & 07777, 02750u);
}

TEST_F(SaveTest, AUserWhoMayNotGiveTheCatalogAwayKeepsItsGroupAndItsSetgidBit)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching to an unprivileged user needs root";
    }
    // The catalog is root's, in a group of the user's own; the user may
    // write it through the group but not give the new file to root. A write
    // after the mode was set would clear the setgid bit of a file its group
    // may execute.
    const gid_t group = 1234;
    GiveTreeTo(work.path(), 65534);
    Own(work.path() / Catalog, 0, group, 02775);
    RunOptions options;
    options.asNobody = true;
    options.supplementaryGroups = {group};
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ExpectSuccess(run);
    EXPECT_EQ(Read(Catalog), MergedUnitData);
    struct stat info;
    ASSERT_EQ(::stat((work.path() / Catalog).c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, group);
    EXPECT_EQ(info.st_mode & 07777, 02775u);
}

// The fixture with a second catalog for the template, one the map lacks,
// so that a save writes a catalog the map has and one it lacks; the map may
// be reached through a link.
void LayOutTwoCatalogs(const fs::path& folder, bool throughALink)
{
    CopyTree(fs::path(E2E_FIXTURES_DIR) / "transcript", folder);
    WriteFile(folder / "Templates/Units/AddedData.xml", "<Catalog><CAbil id=\"#id#\"/></Catalog>");
    if (throughALink) {
        fs::rename(folder / "Maps/X.SC2Map", folder / "Maps/Real.SC2Map");
        fs::create_symlink("Real.SC2Map", folder / "Maps/X.SC2Map");
    }
}

const char* const SavedAddedData = R"(<?xml version="1.0"?>
<Catalog>
    <CAbil id="a" />
    <CAbil id="b" />
</Catalog>
)";

class InterruptedSaveRunTest : public SaveTest {
protected:
    void SetUp() override {}
};

TEST_F(InterruptedSaveRunTest, AnEndedSaveIsFinishedOrUndoneBeforeTheBackup)
{
    struct Case {
        const char* kind;
        CallTest endBefore;
        bool throughALink;
        std::string line;
        bool savedBefore;  // the map was as the ended save wrote it when the run began
    };
    const std::vector<Case> cases = {
        {"ended while writing its new files", WritesANewFile, false,
         "undone: AddedData.xml, UnitData.xml are as they were before it.", false},
        {"ended after its commit", PutsACatalogInPlace, false,
         "finished: AddedData.xml, UnitData.xml are as it wrote them.", true},
        {"a map reached through a link, ended after its commit", PutsACatalogInPlace, true,
         "finished: AddedData.xml, UnitData.xml are as it wrote them.", true},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.kind);
        fs::remove_all(work.path());
        fs::create_directories(work.path());
        const std::string unitsBefore = ReadFile(FixturePath("transcript") / Catalog);
        ASSERT_TRUE(EndARunBefore(
            work.path(), [&](const fs::path& folder) { LayOutTwoCatalogs(folder, testCase.throughALink); },
            testCase.endBefore));

        const ToolRun run = RunToItsEnd(work.path());
        EXPECT_NE(run.out.find("}\n\nWarning: the interrupted save of map(X.SC2Map) was " + testCase.line +
                               "\nReading from map Maps/X.SC2Map/Base.SC2Data/GameData\n"),
                  std::string::npos)
            << run.out;
        const std::string backup = "Backup Files/X.SC2Map/Base.SC2Data/GameData";
        EXPECT_EQ(Entries(GameData), (std::set<std::string>{"UnitData.xml", "AddedData.xml"}));
        EXPECT_EQ(Read(Catalog), MergedUnitData);
        EXPECT_EQ(Read(std::string(GameData) + "/AddedData.xml"), SavedAddedData);
        if (testCase.savedBefore) {
            // The items exist now, so the run that follows fails on them.
            EXPECT_EQ(Verdict(run), "Failed.");
            EXPECT_EQ(Entries(backup), (std::set<std::string>{"UnitData.xml", "AddedData.xml"}));
            EXPECT_EQ(Read(backup + "/UnitData.xml"), MergedUnitData);
        } else {
            EXPECT_EQ(Verdict(run), "Success!") << run.err;
            EXPECT_EQ(Entries(backup), (std::set<std::string>{"UnitData.xml"}));
            EXPECT_EQ(Read(backup + "/UnitData.xml"), unitsBefore);
        }
    }
}

TEST_F(InterruptedSaveRunTest, RecoveryThatCannotPutAFileInPlaceFailsTheRunBeforeTheBackup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching to an unprivileged user needs root";
    }
    ASSERT_TRUE(EndARunBefore(
        work.path(), [](const fs::path& folder) { LayOutTwoCatalogs(folder, false); }, PutsACatalogInPlace));
    fs::remove_all(work.path() / "Backup Files");
    GiveTreeTo(work.path(), 65534);
    Own(work.path() / GameData, 0, 0, 0755);
    const std::set<std::string> before = Entries(GameData);
    RunOptions options;
    options.asNobody = true;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err.find("ERROR: RecoverInterruptedSave: could not rename("), 0u) << run.err;
    EXPECT_NE(run.err.find("): Permission denied.\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    EXPECT_EQ(Entries(GameData), before);
    EXPECT_FALSE(Exists("Backup Files/X.SC2Map"));
}

}  // namespace
