/*
 * Checks how the next run recovers from a save that stopped after its commit. SaveUpToTheCommit
 * runs the real save steps through CommitSave for Units.xml, which the map has, Group.xml, which
 * it lacks, and any extra names, and returns the journal it wrote. Tests then lock, cut short,
 * alter or rewrite that journal with FormatJournal and run RecoverInterruptedSave through
 * RecoverCapturing. ExpectRefused checks the error text and that the folder still matches a
 * snapshot; the other tests check the printed warning and which files are left.
 */
#include "map/interrupted_save.h"

#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "folder_snapshot.h"
#include "immutable_file.h"
#include "map/catalog_saving.h"
#include "map/save_journal.h"
#include "recovery_capture.h"
#include "scratch_dir.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

// Interrupted saves made by the save itself, stopped after one of its steps
// as a killed run leaves them, and recovered as the next run does.
class InterruptedSaveTest : public testing::Test {
protected:
    fs::path MapFolder() const { return folder.path() / "M.SC2Map"; }
    fs::path DataFolder() const { return MapFolder() / "Base.SC2Data" / "GameData"; }
    fs::path Journal() const { return DataFolder() / JournalFileName; }

    // Units.xml, which the map has, and Group.xml, which it lacks, saved up
    // to and with the commit: the journal then says "committed".
    SaveJournal SaveUpToTheCommit(const std::vector<std::string>& more = {})
    {
        WriteFile(DataFolder() / "Units.xml", "old Units.xml");
        std::vector<CatalogToSave> catalogs;
        std::vector<std::string> names = {"Units.xml", "Group.xml"};
        names.insert(names.end(), more.begin(), more.end());
        for (const std::string& name : names) {
            documents.push_back(ParseDocument("<Catalog><CUnit id=\"" + name + "\"/></Catalog>"));
            // Every name except Group.xml is treated as already present, so an extra name passed
            // in more must have a file or link ready.
            catalogs.push_back({name, documents.back().get(), name != "Group.xml"});
        }
        CatalogSave save = MakeCatalogSave(DataFolder(), catalogs);
        // Plans with the default hash, so the working names are the plain ones unless a file is
        // already in the way.
        EXPECT_EQ(PlanSave(save, names), std::nullopt);
        for (auto step : {BeginSave, WriteNewFiles, KeepOldFiles, CommitSave}) {
            EXPECT_EQ(step(save), std::nullopt);
        }
        // Only a copy of the journal is returned; the save itself is dropped here without RollBack
        // or EndSave, as a killed run leaves it.
        return save.journal;
    }

    bool Recover(std::string& out, std::string& err) { return RecoverCapturing(MapFolder(), out, err); }

    // A journal the next run must refuse: the run fails with a message that
    // names the journal and says what is wrong, and nothing changes.
    void ExpectRefused(const std::string& problem)
    {
        // The snapshot takes the whole scratch folder, so a refused run may change nothing
        // anywhere in it.
        const FolderSnapshot before = Snapshot(folder.path());
        std::string out, err;
        EXPECT_FALSE(Recover(out, err));
        EXPECT_EQ(out, "");
        EXPECT_EQ(err, "ERROR: RecoverInterruptedSave: the save journal(" + Journal().string() + ") " + problem +
                           ", so the map was left as it is. Compare its catalogs with their backup in \"Backup "
                           "Files\" before you remove the journal.\n");
        EXPECT_EQ(Differences(before, Snapshot(folder.path())), "");
    }

    TempDir folder;
    std::vector<std::unique_ptr<pugi::xml_document>> documents;
};

TEST_F(InterruptedSaveTest, WithoutAJournalNothingIsDoneWhateverFilesAreThere)
{
    // Files under the save's working names, and a catalog that leads to
    // another's, are not an interrupted save's without a journal that names
    // them.
    WriteFile(folder.path() / "File.SC2Map", "a file");
    fs::create_directories(folder.path() / "Bare.SC2Map");
    WriteFile(DataFolder() / "Units.xml", "a catalog");
    WriteFile(DataFolder() / "Units.xml.saving~", "new Units.xml?");
    WriteFile(DataFolder() / "Units.xml.kept~", "old Units.xml?");
    fs::create_symlink("Units.xml.saving~", DataFolder() / "Abil.xml");
    const FolderSnapshot before = Snapshot(folder.path());
    // A map that is missing, one that is a plain file, a folder without data, and the real map
    // with working-looking files but no journal: each must succeed silently and change nothing.
    for (const std::string map : {"Missing.SC2Map", "File.SC2Map", "Bare.SC2Map", "M.SC2Map"}) {
        SCOPED_TRACE(map);
        ConsoleCapture console;
        EXPECT_TRUE(RecoverInterruptedSave(folder.path() / map));
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), "");
        EXPECT_EQ(Differences(before, Snapshot(folder.path())), "");
    }
}

TEST_F(InterruptedSaveTest, AJournalCutShortOrChangedIsRefusedAndChangesNothing)
{
    SaveUpToTheCommit();
    const std::string whole = ReadFile(Journal());
    // Every shorter prefix of the journal, the empty one included, must be refused as incomplete.
    // The loop stops at the first failure instead of reporting one per length.
    for (std::size_t length = 0; length < whole.size(); ++length) {
        SCOPED_TRACE(length);
        fs::remove(Journal());
        WriteFile(Journal(), whole.substr(0, length));
        ExpectRefused("is not complete");
        if (HasFailure()) {
            break;
        }
    }
    std::string changed = whole;
    // Changes one letter of the first "Group.xml" while keeping the length, so only a check of the
    // content can find it.
    changed[changed.find("Group.xml")] = 'g';
    fs::remove(Journal());
    WriteFile(Journal(), changed);
    ExpectRefused("was changed after the save wrote it");
}

TEST_F(InterruptedSaveTest, AJournalThatDoesNotMatchTheMapIsRefusedAndChangesNothing)
{
    // Journals that are whole but name files a save of this map never
    // makes: as if copied from another map, or edited by hand.
    const SaveJournal journal = SaveUpToTheCommit();
    WriteFile(folder.path() / "Elsewhere/Units.xml", "someone's");
    WriteFile(DataFolder() / "Abil.xml", "a catalog");
    const fs::path units = journal.catalogs[0].target;
    // The expected message uses the canonical path of the outside folder.
    const fs::path elsewhere = fs::canonical(folder.path() / "Elsewhere") / "Units.xml";
    struct Case {
        const char* what;
        std::function<void(JournalCatalog&)> change;
        std::string problem;
    };
    const std::vector<Case> cases = {
        {"a catalog outside the map", [&](JournalCatalog& c) { c.target = elsewhere; },
         "does not match the map: its catalog Units.xml does not lead to " + elsewhere.string()},
        {"another catalog as a new file", [&](JournalCatalog& c) { c.newFile = units.parent_path() / "Abil.xml"; },
         "names a file that is no working file of the catalog Units.xml: " + (units.parent_path() / "Abil.xml").string()},
        {"a kept file in another folder",
         [&](JournalCatalog& c) { c.keptFile = elsewhere.parent_path() / "Units.xml.kept~"; },
         "names a file that is no working file of the catalog Units.xml: " +
             (elsewhere.parent_path() / "Units.xml.kept~").string()},
        {"a catalog name with a folder", [&](JournalCatalog& c) { c.name = "../Units.xml"; },
         "names no catalog of a map: ../Units.xml"},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Each case changes one field of a fresh copy of the journal for Units.xml. FormatJournal
        // writes it whole, so the only fault left is the mismatch.
        SaveJournal changed = journal;
        testCase.change(changed.catalogs[0]);
        fs::remove(Journal());
        WriteFile(Journal(), FormatJournal(changed));
        ExpectRefused(testCase.problem);
    }
}

TEST_F(InterruptedSaveTest, AStepThatFailsKeepsTheJournalAndTheNextRunEndsTheSave)
{
    SaveUpToTheCommit();
    std::string out, err;
    {
        // With the journal immutable, its removal at the end of recovery fails and the run reports
        // that error.
        ImmutableFile lockedJournal(Journal());
        if (!lockedJournal.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        EXPECT_FALSE(Recover(out, err));
    }
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "ERROR: RecoverInterruptedSave: could not remove(" + Journal().string() +
                       "): Operation not permitted.\n");
    EXPECT_TRUE(fs::exists(Journal()));
    // The journal left behind lets the second run finish the save again, leaving only the two
    // catalogs.
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was finished: Group.xml, Units.xml are as it "
                   "wrote them.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(EntryNames(DataFolder()), (std::set<std::string>{"Units.xml", "Group.xml"}));
}

TEST_F(InterruptedSaveTest, AMapReachedThroughALinkIsRecoveredThroughIt)
{
    SaveUpToTheCommit();
    // The link points at the map folder by its absolute path.
    fs::create_symlink(MapFolder(), folder.path() / "Link.SC2Map");
    ConsoleCapture console;
    EXPECT_TRUE(RecoverInterruptedSave(folder.path() / "Link.SC2Map"));
    // The warning names the map by the path it was reached through, while the files are written in
    // the real folder.
    EXPECT_EQ(console.Stdout(), "Warning: the interrupted save of map(Link.SC2Map) was finished: Group.xml, "
                                "Units.xml are as it wrote them.\n");
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_EQ(ReadFile(DataFolder() / "Units.xml"),
              "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"Units.xml\" />\n</Catalog>\n");
}

TEST_F(InterruptedSaveTest, ACatalogThatLeadsToAnotherCatalogsWorkingNameIsSavedAsItself)
{
    // Abil.xml leads to the file that would be Units.xml's new file: the
    // save gives Units.xml another, and the journal keeps them apart.
    WriteFile(DataFolder() / "Units.xml.saving~", "old Abil.xml");
    fs::create_symlink("Units.xml.saving~", DataFolder() / "Abil.xml");
    const SaveJournal journal = SaveUpToTheCommit({"Abil.xml"});
    // The plan must choose another new-file name for Units.xml, since the plain one already
    // belongs to Abil.xml.
    EXPECT_NE(journal.catalogs[0].newFile.filename(), "Units.xml.saving~");
    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(err, "");
    // Abil.xml's new text is written through its link into Units.xml.saving~, which stays on disk
    // with the link beside it.
    EXPECT_EQ(ReadFile(DataFolder() / "Units.xml.saving~"),
              "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"Abil.xml\" />\n</Catalog>\n");
    EXPECT_EQ(ReadFile(DataFolder() / "Units.xml"),
              "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"Units.xml\" />\n</Catalog>\n");
    EXPECT_EQ(EntryNames(DataFolder()), (std::set<std::string>{"Units.xml", "Units.xml.saving~", "Abil.xml",
                                                                "Group.xml"}));
}

}  // namespace
