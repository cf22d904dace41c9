#include "map/catalog_saving.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "colliding_hash.h"
#include "console_capture.h"
#include "immutable_file.h"
#include "map/interrupted_save.h"
#include "scratch_dir.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

// The phases of a save run one by one on a map's data folder, so that a test
// can stop or break the save between them.
class CatalogSavingTest : public testing::Test {
protected:
    fs::path MapFolder() const { return folder.path() / "M.SC2Map"; }
    fs::path DataFolder() const { return MapFolder() / "Base.SC2Data" / "GameData"; }
    std::string Read(const std::string& name) const { return ReadFile(DataFolder() / name); }
    std::set<std::string> Entries() const { return EntryNames(DataFolder()); }

    // A catalog of the save, whose old file holds "<name> old" unless it is
    // new to the map.
    void Add(const std::string& name, bool existing)
    {
        if (existing) {
            WriteFile(DataFolder() / name, name + " old");
        }
        documents.push_back(ParseDocument("<Catalog><CUnit id=\"" + name.substr(name.size() - 5) + "\"/></Catalog>"));
        catalogs.emplace_back(name, *documents.back());
        names.push_back(name);
    }

    std::string Saved(const std::string& name) const
    {
        return "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"" + name.substr(name.size() - 5) + "\" />\n</Catalog>\n";
    }

    TempDir folder;
    std::vector<std::unique_ptr<pugi::xml_document>> documents;
    PendingCatalogs catalogs;
    std::vector<std::string> names;
};

TEST_F(CatalogSavingTest, CollidingNamesStayDistinctAndTheSaveSucceeds)
{
    // Both names are too long to take the suffixes as they are, and under
    // this hash both are shortened alike.
    const std::string common(240, 'P');
    Add(common + "aaqGnS.xml", true);
    Add(common + "aaIaZa.xml", true);
    ASSERT_EQ(WriteNewFiles(DataFolder(), catalogs, names, SameHashForAll), std::nullopt);
    ASSERT_EQ(KeepOldFiles(catalogs), std::nullopt);
    const std::set<fs::path> working = {catalogs[0].newFile, catalogs[0].keptFile, catalogs[1].newFile,
                                        catalogs[1].keptFile};
    EXPECT_EQ(working.size(), 4u);
    EXPECT_EQ(Entries().size(), 6u);

    // Ended here, the save left a file that two catalogs could own: the
    // recovery changes nothing rather than guess.
    const std::set<std::string> before = Entries();
    {
        ConsoleCapture console;
        EXPECT_FALSE(RecoverInterruptedSave(MapFolder(), SameHashForAll));
        EXPECT_NE(console.Stderr().find("ERROR: RecoverInterruptedSave: cannot tell which catalog the file("),
                  std::string::npos)
            << console.Stderr();
        EXPECT_EQ(console.Stdout(), "");
    }
    EXPECT_EQ(Entries(), before);

    ASSERT_EQ(PutNewFilesInPlace(catalogs), std::nullopt);
    RemoveKeptFiles(catalogs);
    EXPECT_EQ(Entries(), (std::set<std::string>{names[0], names[1]}));
    for (const std::string& name : names) {
        EXPECT_EQ(Read(name), Saved(name)) << name;
    }
}

TEST_F(CatalogSavingTest, RollBackThatCannotPutAFileBackLeavesWhatTheNextRunUndoes)
{
    // Units.xml is put in place and Group.xml (new to the map) too; then
    // Abils.xml cannot be, and the old Units.xml cannot be put back.
    Add("Units.xml", true);
    Add("Group.xml", false);
    Add("Abils.xml", true);
    ASSERT_EQ(WriteNewFiles(DataFolder(), catalogs, names), std::nullopt);
    ASSERT_EQ(KeepOldFiles(catalogs), std::nullopt);
    {
        ImmutableFile lockedCatalog(DataFolder() / "Abils.xml");
        if (!lockedCatalog.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        ASSERT_EQ(PutNewFilesInPlace(catalogs), std::string("Abils.xml"));
        ImmutableFile lockedKept(catalogs[0].keptFile);
        ASSERT_TRUE(lockedKept.set());
        RollBack(catalogs);
    }
    EXPECT_EQ(Read("Units.xml"), Saved("Units.xml"));
    EXPECT_EQ(Entries(), (std::set<std::string>{"Units.xml", "Units.xml.kept~", "Group.xml.kept~", "Abils.xml",
                                                "Abils.xml.saving~", "Abils.xml.kept~"}));

    ConsoleCapture console;
    EXPECT_TRUE(RecoverInterruptedSave(MapFolder()));
    EXPECT_EQ(console.Stdout(), "Warning: the interrupted save of map(M.SC2Map) was undone: Units.xml is as it was "
                                "before it.\n");
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_EQ(Entries(), (std::set<std::string>{"Units.xml", "Abils.xml"}));
    EXPECT_EQ(Read("Units.xml"), "Units.xml old");
    EXPECT_EQ(Read("Abils.xml"), "Abils.xml old");
}

TEST_F(CatalogSavingTest, OldFileThatTakesNoSecondNameIsKeptAsACopy)
{
    // An immutable file refuses a hard link, as a file system without them
    // does; the copy must still let a failed save put the old file back.
    Add("Units.xml", true);
    ASSERT_EQ(WriteNewFiles(DataFolder(), catalogs, names), std::nullopt);
    {
        ImmutableFile lockedCatalog(DataFolder() / "Units.xml");
        if (!lockedCatalog.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        ASSERT_EQ(KeepOldFiles(catalogs), std::nullopt);
    }
    EXPECT_EQ(Read("Units.xml.kept~"), "Units.xml old");
    ASSERT_EQ(PutNewFilesInPlace(catalogs), std::nullopt);
    RollBack(catalogs);
    EXPECT_EQ(Entries(), (std::set<std::string>{"Units.xml"}));
    EXPECT_EQ(Read("Units.xml"), "Units.xml old");
}

}  // namespace
