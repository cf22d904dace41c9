#include "map/interrupted_save.h"

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "colliding_hash.h"
#include "console_capture.h"
#include "map/working_names.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// Builds by hand what a save ended part-way leaves, one catalog at a time.
class InterruptedSaveTest : public testing::Test {
protected:
    fs::path MapFolder() const { return folder.path() / "M.SC2Map"; }
    fs::path DataFolder() const { return MapFolder() / "Base.SC2Data" / "GameData"; }

    // Replaced: the new content in place, the old one kept.
    static void Replaced(const fs::path& file)
    {
        WriteFile(file, "new " + file.filename().string());
        WriteFile(file.string() + ".kept~", "old " + file.filename().string());
    }
    // Not yet replaced: the old content in place and kept, the new waiting.
    static void NotYetReplaced(const fs::path& file)
    {
        WriteFile(file, "old " + file.filename().string());
        fs::create_hard_link(file, file.string() + ".kept~");
        WriteFile(file.string() + ".saving~", "new " + file.filename().string());
    }
    // Made by the save and in place: kept under both names.
    static void CreatedInPlace(const fs::path& file)
    {
        WriteFile(file, "new " + file.filename().string());
        fs::create_hard_link(file, file.string() + ".kept~");
    }

    // Every entry below the folder with what it is: a link's text, a folder,
    // or a file's content.
    static std::map<std::string, std::string> Tree(const fs::path& top)
    {
        std::map<std::string, std::string> tree;
        for (fs::recursive_directory_iterator entry(top), end; entry != end; ++entry) {
            const fs::path path = entry->path();
            const std::string relative = path.string().substr(top.string().size());
            if (fs::is_symlink(path)) {
                tree[relative] = "link to " + fs::read_symlink(path).string();
            } else {
                tree[relative] = fs::is_directory(path) ? "folder" : ReadFile(path);
            }
        }
        return tree;
    }

    bool Recover(std::string& out, std::string& err, NameHash hash = StableHash)
    {
        ConsoleCapture console;
        const bool recovered = RecoverInterruptedSave(MapFolder(), hash);
        out = console.Stdout();
        err = console.Stderr();
        return recovered;
    }

    TempDir folder;
};

TEST_F(InterruptedSaveTest, ACatalogBehindALinkGetsItsOldFileBackAndOthersFilesStay)
{
    // Units.xml leads out of the map, where another map's save left files
    // too; entries under working names that are no regular files are not the
    // save's own.
    const fs::path shared = folder.path() / "Shared";
    fs::create_directories(DataFolder());
    fs::create_symlink("../../../Shared/Units.real", DataFolder() / "Units.xml");
    Replaced(shared / "Units.real");
    WriteFile(shared / "Other.xml.saving~", "another map's");
    WriteFile(shared / "Other.xml.kept~", "another map's");
    NotYetReplaced(DataFolder() / "Abil.xml");
    fs::create_directory(DataFolder() / "Effect.xml.saving~");
    fs::create_symlink("Nowhere", DataFolder() / "Effect.xml.kept~");

    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was undone: Units.xml is as it was before "
                   "it.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Tree(shared), (std::map<std::string, std::string>{{"/Units.real", "old Units.real"},
                                                                 {"/Other.xml.saving~", "another map's"},
                                                                 {"/Other.xml.kept~", "another map's"}}));
    EXPECT_EQ(Tree(DataFolder()), (std::map<std::string, std::string>{
                                      {"/Units.xml", "link to ../../../Shared/Units.real"},
                                      {"/Abil.xml", "old Abil.xml"},
                                      {"/Effect.xml.saving~", "folder"},
                                      {"/Effect.xml.kept~", "link to Nowhere"}}));
}

TEST_F(InterruptedSaveTest, ASaveThatPutEveryCatalogInPlaceIsFinished)
{
    Replaced(DataFolder() / "Units.xml");
    CreatedInPlace(DataFolder() / "Group.xml");
    WriteFile(DataFolder() / "Abil.xml", "untouched");
    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was finished: Group.xml, Units.xml are as it "
                   "wrote them.\n");
    EXPECT_EQ(Tree(DataFolder()), (std::map<std::string, std::string>{{"/Units.xml", "new Units.xml"},
                                                                       {"/Group.xml", "new Group.xml"},
                                                                       {"/Abil.xml", "untouched"}}));
}

TEST_F(InterruptedSaveTest, NothingToRecoverIsSilentAndChangesNothing)
{
    WriteFile(folder.path() / "File.SC2Map", "a file");
    fs::create_directories(folder.path() / "Bare.SC2Map");
    WriteFile(DataFolder() / "Units.xml", "a catalog");
    WriteFile(DataFolder() / "Notes.txt.saving~", "not a catalog's");
    const std::map<std::string, std::string> before = Tree(folder.path());
    for (const std::string map : {"Missing.SC2Map", "File.SC2Map", "Bare.SC2Map", "M.SC2Map"}) {
        SCOPED_TRACE(map);
        ConsoleCapture console;
        EXPECT_TRUE(RecoverInterruptedSave(folder.path() / map));
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), "");
        EXPECT_EQ(Tree(folder.path()), before);
    }
}

TEST_F(InterruptedSaveTest, AWorkingFileThatNoCatalogSurelyOwnsChangesNothing)
{
    // Only a collision of names gives the fallback form; whose the file is
    // cannot be known, so even the catalog the save surely replaced stays.
    Replaced(DataFolder() / "Units.xml");
    const std::string fallback = "Abil.xml~0123456789abcdef~1.saving~";
    WriteFile(DataFolder() / fallback, "new Abil.xml");
    const std::map<std::string, std::string> before = Tree(DataFolder());
    std::string out, err;
    EXPECT_FALSE(Recover(out, err));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "ERROR: RecoverInterruptedSave: cannot tell which catalog the file(" +
                       (fs::canonical(DataFolder()) / fallback).string() +
                       ") that an interrupted save left belongs to, so the map was left as it is.\n");
    EXPECT_EQ(Tree(DataFolder()), before);
}

TEST_F(InterruptedSaveTest, ALongNamedCatalogTheSaveWasAddingIsUndoneWithTheOthers)
{
    // The added catalog's new file waits under a shortened name: full
    // length, and cut back before a character of several bytes.
    std::string cutInACharacter(229, 'L');
    for (int euro = 0; euro < 6; ++euro) {
        cutInACharacter += "\xE2\x82\xAC";
    }
    const std::vector<std::string> names = {std::string(250, 'L') + ".xml", cutInACharacter + ".xml"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name.size());
        fs::remove_all(MapFolder());
        Replaced(DataFolder() / "Units.xml");
        const fs::path waiting = PreferredWorkingName(DataFolder() / name, NewFileSuffix);
        WriteFile(waiting, "new " + name);
        std::string out, err;
        EXPECT_TRUE(Recover(out, err));
        EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was undone: Units.xml is as it was "
                       "before it.\n");
        EXPECT_EQ(err, "");
        EXPECT_EQ(Tree(DataFolder()), (std::map<std::string, std::string>{{"/Units.xml", "old Units.xml"}}));
    }
}

TEST_F(InterruptedSaveTest, ACatalogLinkThatTheSaveWasToMakeAFileForStaysDangling)
{
    // The save was making the file the link names; the others are undone.
    fs::create_directories(DataFolder());
    fs::create_symlink("Units.real", DataFolder() / "Units.xml");
    WriteFile(DataFolder() / "Units.real.saving~", "new Units.real");
    fs::create_hard_link(DataFolder() / "Units.real.saving~", DataFolder() / "Units.real.kept~");
    Replaced(DataFolder() / "Abil.xml");
    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was undone: Abil.xml is as it was before "
                   "it.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Tree(DataFolder()), (std::map<std::string, std::string>{{"/Units.xml", "link to Units.real"},
                                                                       {"/Abil.xml", "old Abil.xml"}}));
}

TEST_F(InterruptedSaveTest, AWorkingNameThatTwoCatalogsShareChangesNothing)
{
    // Under this hash both long names shorten alike; the one file under the
    // shared name could be either's.
    const std::string common(250, 'P');
    WriteFile(DataFolder() / (common + "A.xml"), "A");
    WriteFile(DataFolder() / (common + "B.xml"), "B");
    const fs::path shared = PreferredWorkingName(DataFolder() / (common + "A.xml"), NewFileSuffix, SameHashForAll);
    ASSERT_EQ(shared, PreferredWorkingName(DataFolder() / (common + "B.xml"), NewFileSuffix, SameHashForAll));
    WriteFile(shared, "new A or B");
    const std::map<std::string, std::string> before = Tree(DataFolder());
    std::string out, err;
    EXPECT_FALSE(Recover(out, err, SameHashForAll));
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "ERROR: RecoverInterruptedSave: cannot tell which catalog the file(" +
                       (fs::canonical(DataFolder()) / shared.filename()).string() +
                       ") that an interrupted save left belongs to, so the map was left as it is.\n");
    EXPECT_EQ(Tree(DataFolder()), before);
}

}  // namespace
