/*
 * Drives a catalog save one step at a time on a scratch map folder. The fixture writes old catalog
 * files, parses a one-object document for each catalog, and RunSteps calls PlanSave, BeginSave,
 * WriteNewFiles, KeepOldFiles, CommitSave and PutNewFilesInPlace in that order, stopping after a
 * chosen count or at the first step that fails. Between steps a test drops the save, makes a file
 * immutable or puts another file in the way. It then checks, after RollBack or after a recovery
 * run through RecoverCapturing, that the folder either equals a snapshot taken before the save or
 * holds each catalog as Saved spells it.
 */
#include "map/catalog_saving.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "colliding_hash.h"
#include "console_capture.h"
#include "folder_snapshot.h"
#include "immutable_file.h"
#include "map/interrupted_save.h"
#include "map/map_manager.h"
#include "map/save_journal.h"
#include "recovery_capture.h"
#include "scratch_dir.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

using Step = std::function<std::optional<std::string>(CatalogSave&)>;

// The steps of a save run one by one on a map's data folder, so that a test
// can stop or break the save between them, as a killed run would.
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
        AddDocument(name, existing);
    }

    // Registers a catalog without touching its old file, so a caller can set that file up itself,
    // as with a link. The object's id is the name's last five characters, so names need at least
    // five: "Units.xml" gives id "s.xml".
    void AddDocument(const std::string& name, bool existed)
    {
        fs::create_directories(DataFolder());
        // The parsed document is owned here and only its raw pointer goes into toSave, so
        // documents must outlive any save made from toSave.
        documents.push_back(ParseDocument("<Catalog><CUnit id=\"" + name.substr(name.size() - 5) + "\"/></Catalog>"));
        toSave.push_back({name, documents.back().get(), existed});
        names.push_back(name);
    }

    // The exact text a finished save writes for a catalog made by AddDocument: "Units.xml" gives a
    // CUnit with id "s.xml", indented four spaces, with a space before "/>".
    static std::string Saved(const std::string& name)
    {
        return "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"" + name.substr(name.size() - 5) +
               "\" />\n</Catalog>\n";
    }

    // Runs the first `count` steps of the save; false when one failed.
    bool RunSteps(CatalogSave& save, std::size_t count, NameHash hash = StableHash)
    {
        // The plan step is wrapped in a lambda that holds names and hash by reference, so the hash
        // chosen by the caller reaches PlanSave; the other steps take the save alone.
        const std::vector<Step> steps = {
            [&](CatalogSave& s) { return PlanSave(s, names, hash); }, BeginSave, WriteNewFiles, KeepOldFiles,
            CommitSave, PutNewFilesInPlace};
        // A count above six runs all six steps.
        for (std::size_t i = 0; i < count && i < steps.size(); ++i) {
            // A step returns a message only when it fails; any returned value ends the run.
            if (steps[i](save)) {
                return false;
            }
        }
        return true;
    }

    bool Recover(std::string& out, std::string& err) { return RecoverCapturing(MapFolder(), out, err); }

    TempDir folder;
    std::vector<std::unique_ptr<pugi::xml_document>> documents;
    std::vector<CatalogToSave> toSave;
    std::vector<std::string> names;
};

TEST_F(CatalogSavingTest, EndedAfterAnyStepTheNextRunFindsOneWholeStateFromTheJournal)
{
    // A catalog behind a link that leads out of the map, a plain one, and
    // one the map lacked.
    struct Case {
        // How many steps run before the save is dropped without RollBack or EndSave.
        std::size_t steps;
        std::string line;  // what the next run says; empty for nothing
        bool isNew;
    };
    // Both messages list the catalogs in alphabetical order, not in the order they were added.
    const std::string undone = "Warning: the interrupted save of map(M.SC2Map) was undone: Abils.xml, Group.xml, "
                               "Units.xml are as they were before it.\n";
    const std::string finished = "Warning: the interrupted save of map(M.SC2Map) was finished: Abils.xml, "
                                 "Group.xml, Units.xml are as it wrote them.\n";
    // After the plan alone nothing is on disk, so the next run says nothing. After the second to
    // fourth steps the save is undone, and after the commit (step five) or the last step it is
    // finished.
    const std::vector<Case> cases = {{1, "", false},      {2, undone, false},  {3, undone, false},
                                     {4, undone, false},  {5, finished, true}, {6, finished, true}};
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testing::Message() << "ended after step " << testCase.steps);
        // Each case starts again from an empty folder, and the fixture's lists are emptied so no
        // catalog of an earlier case is saved again.
        fs::remove_all(folder.path());
        documents.clear();
        toSave.clear();
        names.clear();
        // The link climbs three levels from GameData (to Base.SC2Data, to M.SC2Map, to the scratch
        // folder) and reaches Shared/Abils.real, outside the map. AddDocument is used instead of
        // Add so the old text lives only in the linked file.
        WriteFile(folder.path() / "Shared/Abils.real", "Abils.xml old");
        fs::create_directories(DataFolder());
        fs::create_symlink("../../../Shared/Abils.real", DataFolder() / "Abils.xml");
        AddDocument("Abils.xml", true);
        Add("Units.xml", true);
        Add("Group.xml", false);
        // The snapshot takes the whole scratch folder, so the linked file outside the map is
        // compared too.
        const FolderSnapshot before = Snapshot(folder.path());
        {
            CatalogSave save = MakeCatalogSave(DataFolder(), toSave);
            ASSERT_TRUE(RunSteps(save, testCase.steps));
        }

        std::string out, err;
        EXPECT_TRUE(Recover(out, err));
        EXPECT_EQ(out, testCase.line);
        EXPECT_EQ(err, "");
        // Up to the commit, the folder, links included, must be exactly as before the save.
        if (!testCase.isNew) {
            EXPECT_EQ(Differences(before, Snapshot(folder.path())), "");
            continue;
        }
        // No working file or journal may be left, and the new Abils.xml text must reach the linked
        // file while Abils.xml stays a link.
        EXPECT_EQ(Entries(), (std::set<std::string>{"Abils.xml", "Units.xml", "Group.xml"}));
        EXPECT_EQ(EntryNames(folder.path() / "Shared"), std::set<std::string>{"Abils.real"});
        EXPECT_TRUE(fs::is_symlink(DataFolder() / "Abils.xml"));
        for (const char* name : {"Abils.xml", "Units.xml", "Group.xml"}) {
            EXPECT_EQ(Read(name), Saved(name)) << name;
        }
    }
}

TEST_F(CatalogSavingTest, AFailureAfterTheCommitGoesBackAndWhatItCannotUndoTheNextRunDoes)
{
    // Units.xml and Group.xml (new to the map) are put in place; then
    // Abils.xml cannot be, and the old Units.xml cannot be put back.
    Add("Units.xml", true);
    Add("Group.xml", false);
    Add("Abils.xml", true);
    const FolderSnapshot before = Snapshot(DataFolder());
    CatalogSave save = MakeCatalogSave(DataFolder(), toSave);
    // Runs through the commit; the last step is then called by hand so it can be made to fail.
    ASSERT_TRUE(RunSteps(save, 5));
    {
        // Abils.xml comes last in toSave, so Units.xml and Group.xml are put in place before it
        // refuses to be.
        ImmutableFile lockedCatalog(DataFolder() / "Abils.xml");
        if (!lockedCatalog.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        ASSERT_EQ(PutNewFilesInPlace(save), std::string("Abils.xml"));
        // Locks the kept copy of the old Units.xml, so RollBack cannot put it back and Units.xml
        // keeps the new text.
        ImmutableFile lockedKept(save.journal.catalogs[0].keptFile);
        ASSERT_TRUE(lockedKept.set());
        RollBack(save);
    }
    EXPECT_EQ(Read("Units.xml"), Saved("Units.xml"));
    // Since RollBack could not undo everything, the journal stays for the next run, which undoes
    // the rest once the locks are lifted at the end of the block.
    EXPECT_TRUE(fs::exists(DataFolder() / JournalFileName));

    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(out, "Warning: the interrupted save of map(M.SC2Map) was undone: Abils.xml, Group.xml, Units.xml are "
                   "as they were before it.\n");
    EXPECT_EQ(err, "");
    EXPECT_EQ(Differences(before, Snapshot(DataFolder())), "");
}

TEST_F(CatalogSavingTest, OldFileThatTakesNoSecondNameIsKeptAsAWholeCopy)
{
    // An immutable file refuses a hard link, as a file system without them
    // does; the copy must still let a failed save put the old file back.
    Add("Units.xml", true);
    CatalogSave save = MakeCatalogSave(DataFolder(), toSave);
    // Stops after WriteNewFiles, so KeepOldFiles runs by hand while the old file is immutable.
    ASSERT_TRUE(RunSteps(save, 3));
    {
        ImmutableFile lockedCatalog(DataFolder() / "Units.xml");
        if (!lockedCatalog.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        ASSERT_EQ(KeepOldFiles(save), std::nullopt);
    }
    const JournalCatalog& units = save.journal.catalogs[0];
    // The old text must survive in the kept file, no file or dangling link may stand under
    // keptCopy, and the kept file must be a file of its own rather than a second name of the
    // target.
    EXPECT_EQ(ReadFile(units.keptFile), "Units.xml old");
    EXPECT_FALSE(fs::exists(fs::symlink_status(units.keptCopy)));
    EXPECT_FALSE(fs::equivalent(units.keptFile, units.target));
    ASSERT_EQ(CommitSave(save), std::nullopt);
    ASSERT_EQ(PutNewFilesInPlace(save), std::nullopt);
    // RollBack after the new file was put in place must bring back the old text from that copy and
    // leave no working file.
    RollBack(save);
    EXPECT_EQ(Entries(), (std::set<std::string>{"Units.xml"}));
    EXPECT_EQ(Read("Units.xml"), "Units.xml old");
}

TEST_F(CatalogSavingTest, CollidingNamesStayDistinctAndTheJournalTellsWhoseEachIs)
{
    // Both names are too long to take the suffixes as they are, and under
    // this hash both are shortened alike.
    const std::string common(240, 'P');
    Add(common + "aaqGnS.xml", true);
    Add(common + "aaIaZa.xml", true);
    const FolderSnapshot before = Snapshot(DataFolder());
    {
        CatalogSave ended = MakeCatalogSave(DataFolder(), toSave);
        // Four steps with every name shortened alike, then the save is dropped with all working
        // files on disk.
        ASSERT_TRUE(RunSteps(ended, 4, SameHashForAll));
        // Six distinct paths for two catalogs' new, kept and copy files mean that no working file
        // is shared between them.
        std::set<fs::path> working;
        for (const JournalCatalog& catalog : ended.journal.catalogs) {
            working.insert({catalog.newFile, catalog.keptFile, catalog.keptCopy});
        }
        EXPECT_EQ(working.size(), 6u);
    }
    std::string out, err;
    EXPECT_TRUE(Recover(out, err));
    EXPECT_EQ(err, "");
    EXPECT_EQ(Differences(before, Snapshot(DataFolder())), "");

    CatalogSave save = MakeCatalogSave(DataFolder(), toSave);
    // A full save under the same hash must end with only the two catalogs, each holding its own
    // text.
    ASSERT_TRUE(RunSteps(save, 6, SameHashForAll));
    EndSave(save);
    EXPECT_EQ(Entries(), (std::set<std::string>{names[0], names[1]}));
    for (const std::string& name : names) {
        EXPECT_EQ(Read(name), Saved(name)) << name;
    }
}

TEST_F(CatalogSavingTest, ACatalogTheMapLackedIsNeverPutOverAFileThatAppeared)
{
    Add("Units.xml", true);
    Add("Group.xml", false);
    CatalogSave save = MakeCatalogSave(DataFolder(), toSave);
    // Through the commit, when Group.xml is known to be absent.
    ASSERT_TRUE(RunSteps(save, 5));
    // A file appears under Group.xml's name after the commit, so putting the new file in place
    // must fail on Group.xml instead of replacing it.
    WriteFile(DataFolder() / "Group.xml", "another program's");
    EXPECT_EQ(PutNewFilesInPlace(save), std::string("Group.xml"));
    // RollBack restores the old Units.xml and leaves the file that appeared untouched.
    RollBack(save);
    EXPECT_EQ(Entries(), (std::set<std::string>{"Units.xml", "Group.xml"}));
    EXPECT_EQ(Read("Units.xml"), "Units.xml old");
    EXPECT_EQ(Read("Group.xml"), "another program's");
}

TEST_F(CatalogSavingTest, TwoMarkedCatalogsThatLeadToOneFileFailTheSaveAndChangeNothing)
{
    WriteFile(DataFolder() / "Units.xml", "<Catalog><CUnit id=\"Old\"/></Catalog>");
    // Alias.xml is a relative link to Units.xml in the same folder, so both catalog names lead to
    // one file.
    fs::create_symlink("Units.xml", DataFolder() / "Alias.xml");
    MapManager map;
    {
        ConsoleCapture console;
        // Console output of loading the map is captured, so it stays out of the message checked
        // below.
        ASSERT_TRUE(map.Create(MapFolder()));
    }
    // Both catalogs are marked modified with different objects, so saving both would write two
    // texts into one file.
    for (const std::string name : {"Units.xml", "Alias.xml"}) {
        map.catalogDocuments[name]->first_child().append_child("CUnit").append_attribute("id") = name.c_str();
        map.modifiedCatalogs[name] = true;
    }
    const FolderSnapshot before = Snapshot(folder.path());
    ConsoleCapture console;
    EXPECT_FALSE(map.Save());
    const std::string message = console.Stderr();
    // Either name may be reported, since the order in which the two catalogs are met is not fixed
    // here.
    EXPECT_TRUE(message == "ERROR: MapManager::Save: Failed to save changes to file(Units.xml) in map(M.SC2Map).\n" ||
                message == "ERROR: MapManager::Save: Failed to save changes to file(Alias.xml) in map(M.SC2Map).\n")
        << message;
    EXPECT_EQ(Differences(before, Snapshot(folder.path())), "");
}

}  // namespace
