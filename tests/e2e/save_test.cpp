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

TEST_F(SaveTest, FilesOfAnInterruptedSaveAreReplacedAndGone)
{
    // As a save killed while it kept the old file leaves them: a part-written
    // new file, and the old content under a second name.
    Write(std::string(Catalog) + ".saving~", "<?xml version=\"1.0\"?>\n<Catalog>\n    <CU");
    fs::create_hard_link(work.path() / Catalog, work.path() / (std::string(Catalog) + ".kept~"));
    const ToolRun run = Run();
    ExpectSuccess(run);
    EXPECT_EQ(Read(Catalog), MergedUnitData);
    EXPECT_EQ(Entries(GameData), std::set<std::string>{"UnitData.xml"});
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

// The catalogs that the interrupted saves below were writing, beside the
// fixture's UnitData.xml, which the runs then merge into as usual.
std::string Content(const std::string& catalog, const std::string& version)
{
    return "<Catalog><CAbil id=\"" + catalog + " " + version + "\"/></Catalog>";
}

class InterruptedSaveRunTest : public SaveTest {
public:
    // What a save left of one catalog; public, so that a table can name them.

    void Replaced(const std::string& catalog)
    {
        WriteFile(InMap(catalog), Content(catalog, "new"));
        WriteFile(InMap(catalog + ".kept~"), Content(catalog, "old"));
    }
    void NotYetReplaced(const std::string& catalog)
    {
        WriteFile(InMap(catalog), Content(catalog, "old"));
        fs::create_hard_link(InMap(catalog), InMap(catalog + ".kept~"));
        WriteFile(InMap(catalog + ".saving~"), Content(catalog, "new"));
    }
    void CreatedInPlace(const std::string& catalog)
    {
        WriteFile(InMap(catalog), Content(catalog, "new"));
        fs::create_hard_link(InMap(catalog), InMap(catalog + ".kept~"));
    }
    void CreatedNotInPlace(const std::string& catalog)
    {
        WriteFile(InMap(catalog + ".saving~"), Content(catalog, "new"));
    }

protected:
    fs::path InMap(const std::string& catalog) const { return work.path() / GameData / catalog; }
};

TEST_F(InterruptedSaveRunTest, LeftoversOfAnInterruptedSaveAreFinishedOrUndoneBeforeTheBackup)
{
    struct Case {
        std::string kind;
        void (InterruptedSaveRunTest::*abil)(const std::string&);
        void (InterruptedSaveRunTest::*added)(const std::string&);
        std::string warning;
        std::string abilAfter;  // "old" or "new"
        bool addedAfter;        // AddedData.xml is in the map
    };
    const std::vector<Case> cases = {
        {"new file waiting, a catalog replaced", &InterruptedSaveRunTest::Replaced,
         &InterruptedSaveRunTest::CreatedNotInPlace, "undone: AbilData.xml is as it was before it.", "old", false},
        {"every catalog replaced, kept files left", &InterruptedSaveRunTest::Replaced,
         &InterruptedSaveRunTest::CreatedInPlace, "finished: AbilData.xml, AddedData.xml are as it wrote them.", "new",
         true},
        {"created catalog in place, another new file waiting", &InterruptedSaveRunTest::NotYetReplaced,
         &InterruptedSaveRunTest::CreatedInPlace, "undone: AddedData.xml is as it was before it.", "old", false},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.kind);
        fs::remove_all(work.path() / "Maps");
        fs::remove_all(work.path() / "Backup Files");
        LayOut("transcript");
        const std::string unitsBefore = Read(Catalog);
        (this->*testCase.abil)("AbilData.xml");
        (this->*testCase.added)("AddedData.xml");

        const ToolRun run = Run();
        ExpectSuccess(run);
        EXPECT_NE(run.out.find("}\n\nWarning: the interrupted save of map(X.SC2Map) was " + testCase.warning +
                               "\nReading from map Maps/X.SC2Map/Base.SC2Data/GameData\n"),
                  std::string::npos)
            << run.out;
        std::set<std::string> whole = {"UnitData.xml", "AbilData.xml"};
        if (testCase.addedAfter) {
            whole.insert("AddedData.xml");
        }
        const std::string backup = "Backup Files/X.SC2Map/Base.SC2Data/GameData";
        EXPECT_EQ(Entries(GameData), whole);
        EXPECT_EQ(Entries(backup), whole);
        EXPECT_EQ(Read(Catalog), MergedUnitData);
        EXPECT_EQ(Read(backup + "/UnitData.xml"), unitsBefore);
        for (const std::string& folder : {std::string(GameData), backup}) {
            EXPECT_EQ(Read(folder + "/AbilData.xml"), Content("AbilData.xml", testCase.abilAfter)) << folder;
            if (testCase.addedAfter) {
                EXPECT_EQ(Read(folder + "/AddedData.xml"), Content("AddedData.xml", "new")) << folder;
            }
        }
    }
}

TEST_F(InterruptedSaveRunTest, RecoveryThatCannotPutAFileBackFailsTheRunBeforeTheBackup)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "switching to an unprivileged user needs root";
    }
    Replaced("AbilData.xml");
    CreatedNotInPlace("AddedData.xml");
    GiveTreeTo(work.path(), 65534);
    Own(work.path() / GameData, 0, 0, 0755);
    const std::set<std::string> before = Entries(GameData);
    RunOptions options;
    options.asNobody = true;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    const fs::path folder = work.path() / GameData;
    EXPECT_EQ(run.err, "ERROR: RecoverInterruptedSave: could not rename(" + (folder / "AbilData.xml.kept~").string() +
                           ", " + (folder / "AbilData.xml").string() + "): Permission denied.\n");
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    EXPECT_EQ(Entries(GameData), before);
    EXPECT_EQ(Read(std::string(GameData) + "/AbilData.xml"), Content("AbilData.xml", "new"));
    EXPECT_FALSE(Exists("Backup Files/X.SC2Map"));
}

}  // namespace
