/*
 * Tests MapManager's Create and Save against real folders in a scratch directory, checking
 * results, printed text and the resulting files. Create checks that the path is a folder ending in
 * ".SC2Map" and loads each ".xml" entry of Base.SC2Data/GameData into catalogDocuments. Save
 * writes back only the catalogs whose modifiedCatalogs entry is true. The fixture gives each test
 * one fresh folder and one MapManager, and sometimes sets the map's public fields directly.
 * FailedSaveTest snapshots the data folder before saves that are made to fail by a size limit, a
 * folder, read-only or immutable files, a bind mount or bad links, and then expects every entry
 * and mark unchanged.
 */
#include "map/map_manager.h"

#include "support/nesting_depth.h"
#include "support/path.h"

#include <csignal>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "file_size_limit.h"
#include "immutable_file.h"
#include "scratch_dir.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

// Keeps only each entry's own name, in a sorted set, so comparisons ignore listing order; boost's
// directory_iterator throws if the folder is missing or cannot be listed.
std::set<std::string> Entries(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Each test gets a new TempDir and MapManager; the map folder is TempDir/Test.SC2Map and its
// catalogs lie two levels below it.
class MapManagerTest : public testing::Test {
protected:
    fs::path MapFolder() const { return folder.path() / "Test.SC2Map"; }
    fs::path DataFolder() const { return MapFolder() / "Base.SC2Data" / "GameData"; }
    void WriteCatalog(const std::string& name, const std::string& content) { WriteFile(DataFolder() / name, content); }
    std::string ReadCatalog(const std::string& name) const { return ReadFile(DataFolder() / name); }

    std::set<std::string> DataFolderEntries() const { return Entries(DataFolder()); }

    // Swallows Create's progress lines and returns its result without checking what was printed.
    bool CreateQuietly()
    {
        ConsoleCapture console;
        return map.Create(MapFolder());
    }

    // Save must print nothing to stdout; the check does not stop the test, so the save's result
    // and stderr are still handed back.
    bool SaveCapturing(std::string& errors)
    {
        ConsoleCapture console;
        const bool saved = map.Save();
        EXPECT_EQ(console.Stdout(), "");
        errors = console.Stderr();
        return saved;
    }

    // Changes a loaded catalog as an editor would: appends a CUnit with the given id under the
    // root and marks the catalog. at() throws if the catalog was never loaded.
    void AppendObject(const std::string& catalog, const std::string& id)
    {
        map.catalogDocuments.at(catalog)->child("Catalog").append_child("CUnit").append_attribute("id") = id.c_str();
        map.modifiedCatalogs[catalog] = true;
    }

    TempDir folder;
    MapManager map;
};

// One Marine unit; several tests load it and then append to it.
const std::string UnitsCatalog = R"(<Catalog>
  <CUnit id="Marine"/>
</Catalog>
)";

// UnitsCatalog as a save writes it once "Marauder" has been appended.
const std::string SavedWithMarauder = R"(<?xml version="1.0"?>
<Catalog>
    <CUnit id="Marine" />
    <CUnit id="Marauder" />
</Catalog>
)";

// Only the exact lower-case ".xml" extension counts: the other names hold broken XML, so Create
// would fail if it tried to parse any of them.
TEST_F(MapManagerTest, CreateLoadsEveryXmlEntryOfTheDataFolder)
{
    WriteCatalog("Units.xml", UnitsCatalog);
    for (const std::string other : {"Abil.XML", "Units.xml.bak", "notes.txt", "Units.xml.saving"}) {
        WriteCatalog(other, "not xml <");
    }
    ConsoleCapture console;
    ASSERT_TRUE(map.Create(MapFolder()));
    EXPECT_EQ(console.Stdout(), "Reading from map " + DataFolder().string() +
                                    "\n{\nReading from map data file Units.xml... done.\n}\n\n");
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_TRUE(map.created);
    EXPECT_EQ(map.mapPath, MapFolder());
    ASSERT_EQ(map.catalogDocuments.size(), 1u);
    EXPECT_EQ(Compact(*map.catalogDocuments.at("Units.xml")), R"(<Catalog><CUnit id="Marine"/></Catalog>)");
    // Loading alone marks nothing as modified.
    EXPECT_TRUE(map.modifiedCatalogs.empty());
}

// With a trailing "/", the last name component must still be "Test.SC2Map" and not an empty name,
// or the extension check would refuse the path.
TEST_F(MapManagerTest, CreateAcceptsAMapPathWithATrailingSeparator)
{
    WriteCatalog("Units.xml", UnitsCatalog);
    EXPECT_TRUE(CreateQuietly() && map.created);
    MapManager other;
    ConsoleCapture console;
    EXPECT_TRUE(other.Create(MapFolder().string() + "/"));
    EXPECT_EQ(other.catalogDocuments.size(), 1u);
    EXPECT_EQ(LastNameComponent(other.mapPath), "Test.SC2Map");
}

// Each case names the path's fault in its own stderr line and leaves the manager untouched. The
// extension check is case-sensitive and looks only at the last suffix, so ".sc2map" and ".old" are
// refused.
TEST_F(MapManagerTest, CreateRefusesPathsThatAreNoMapFolder)
{
    WriteFile(folder.path() / "File.SC2Map", "");
    // These folders hold a valid data folder, so only their names can cause the refusal.
    for (const std::string name : {"Plain", "Lower.sc2map", "Test.SC2Map.old"}) {
        fs::create_directories(folder.path() / name / "Base.SC2Data" / "GameData");
    }
    const std::string base = folder.path().string() + "/";
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Missing.SC2Map", "ERROR: MapManager::Create: file path \"" + base + "Missing.SC2Map\" does not exist!"},
        {"File.SC2Map", "ERROR: MapManager::Create: file path(" + base + "File.SC2Map) is not a directory!"},
        {"Plain",
         "ERROR: MapManager::Create: file path's extension() does not match expected extension(.SC2Map)."},
        {"Lower.sc2map",
         "ERROR: MapManager::Create: file path's extension(.sc2map) does not match expected extension(.SC2Map)."},
        {"Test.SC2Map.old",
         "ERROR: MapManager::Create: file path's extension(.old) does not match expected extension(.SC2Map)."},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.first);
        // A fresh manager for each case, so that one case's state cannot affect the next.
        MapManager fresh;
        ConsoleCapture console;
        const bool created = fresh.Create(base + testCase.first);
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), testCase.second + "\n");
        EXPECT_FALSE(created);
        EXPECT_FALSE(fresh.created);
        EXPECT_TRUE(fresh.mapPath.empty());
        EXPECT_TRUE(fresh.catalogDocuments.empty());
    }
}

// A second Create is refused even for a valid map folder, and the first path and catalogs stay as
// they were.
TEST_F(MapManagerTest, SecondCreateIsRefusedAndChangesNothing)
{
    WriteCatalog("Units.xml", UnitsCatalog);
    ASSERT_TRUE(CreateQuietly());
    fs::create_directories(folder.path() / "Other.SC2Map");
    ConsoleCapture console;
    EXPECT_FALSE(map.Create(folder.path() / "Other.SC2Map"));
    EXPECT_EQ(console.Stderr(), "ERROR: MapManager::Create: MapManager \"" + (folder.path() / "Other.SC2Map").string() +
                                    "\" has already been created.\n");
    EXPECT_TRUE(map.created);
    EXPECT_EQ(map.mapPath, MapFolder());
    EXPECT_EQ(map.catalogDocuments.size(), 1u);
}

// A map without GameData is accepted: only a warning on stdout, and nothing is loaded.
TEST_F(MapManagerTest, MapWithoutDataFolderIsWarnedAboutAndLoadsNothing)
{
    fs::create_directories(MapFolder());
    ConsoleCapture console;
    EXPECT_TRUE(map.Create(MapFolder()));
    EXPECT_EQ(console.Stdout(), "Warning: MapManager::Create: map(" + MapFolder().string() +
                                    ") does not have a Game Data folder, but that's okay.\n");
    EXPECT_TRUE(map.created);
    EXPECT_TRUE(map.catalogDocuments.empty());
}

// The braces are printed even when there is nothing to list between them.
TEST_F(MapManagerTest, EmptyDataFolderPrintsAnEmptyBlock)
{
    fs::create_directories(DataFolder());
    ConsoleCapture console;
    EXPECT_TRUE(map.Create(MapFolder()));
    EXPECT_EQ(console.Stdout(), "Reading from map " + DataFolder().string() + "\n{\n}\n\n");
    EXPECT_TRUE(map.catalogDocuments.empty());
}

// Create stops at the bad catalog: "done." is never printed, created stays false, yet mapPath is
// already set and the failed document stays in catalogDocuments. Only the start of the parser's
// stderr message is checked.
TEST_F(MapManagerTest, CatalogThatFailsToLoadEndsCreate)
{
    // A folder whose name ends in ".xml" is taken for a catalog like a file.
    for (const bool asFolder : {false, true}) {
        SCOPED_TRACE(asFolder ? "a folder" : "a file");
        // Clears the previous run's Bad.xml, which may be a file or a folder.
        fs::remove_all(MapFolder());
        if (asFolder) {
            fs::create_directories(DataFolder() / "Bad.xml");
        } else {
            WriteCatalog("Bad.xml", "<Catalog><CUnit></Catalog>");
        }
        MapManager fresh;
        ConsoleCapture console;
        const bool created = fresh.Create(MapFolder());
        EXPECT_EQ(console.Stdout(), "Reading from map " + DataFolder().string() +
                                        "\n{\nReading from map data file Bad.xml...\n");
        EXPECT_EQ(console.Stderr().rfind("XML [" + (DataFolder() / "Bad.xml").string() + "] parsed with errors.\n", 0),
                  0u)
            << console.Stderr();
        EXPECT_FALSE(created);
        EXPECT_FALSE(fresh.created);
        EXPECT_EQ(fresh.mapPath, MapFolder());
        EXPECT_EQ(fresh.catalogDocuments.count("Bad.xml"), 1u);
    }
}

// Exactly MaxNestingDepth levels still load; one more makes Create fail, and the message names 500
// levels.
TEST_F(MapManagerTest, CatalogNestedPastTheBoundEndsCreate)
{
    // Elements alone count: the text inside the innermost one is no level.
    WriteCatalog("Deep.xml", NestedElements(MaxNestingDepth, "text"));
    ASSERT_TRUE(CreateQuietly());

    // Overwrites the catalog in place; a fresh manager is needed because the fixture's map is
    // already created.
    WriteCatalog("Deep.xml", NestedElements(MaxNestingDepth + 1, "text"));
    MapManager fresh;
    ConsoleCapture console;
    EXPECT_FALSE(fresh.Create(MapFolder()));
    EXPECT_EQ(console.Stdout(), "Reading from map " + DataFolder().string() +
                                    "\n{\nReading from map data file Deep.xml...\n");
    EXPECT_EQ(console.Stderr(), "ERROR: MapManager::Create: " + (DataFolder() / "Deep.xml").string() +
                                    " is nested more than 500 levels deep.\n");
    EXPECT_FALSE(fresh.created);
}

// Only the "ERROR: MapManager::Create: " prefix is checked, because the rest comes from the file
// system.
TEST_F(MapManagerTest, FileSystemErrorsOfCreateAreReported)
{
    // A symbolic link to itself cannot be tested; a data folder that is a file
    // cannot be listed.
    fs::create_symlink("Loop.SC2Map", folder.path() / "Loop.SC2Map");
    // Makes GameData a plain file, so Create finds it but cannot list it.
    WriteFile(folder.path() / "Flat.SC2Map" / "Base.SC2Data" / "GameData", "");
    for (const std::string name : {"Loop.SC2Map", "Flat.SC2Map"}) {
        SCOPED_TRACE(name);
        MapManager fresh;
        ConsoleCapture console;
        const bool created = fresh.Create(folder.path() / name);
        EXPECT_EQ(console.Stderr().rfind("ERROR: MapManager::Create: ", 0), 0u) << console.Stderr();
        EXPECT_FALSE(created);
        EXPECT_FALSE(fresh.created);
    }
}

// Save rewrites a marked catalog in one normal form. The byte-order mark, the declaration's extra
// attributes, the comment and the CRLF endings all go; tabs become four-space indents and single
// quotes become double. The tab inside an attribute value becomes a space, and empty elements gain
// " />". The multibyte text and entities stay as they were.
TEST_F(MapManagerTest, SaveWritesTheCatalogFormAndClearsTheMarks)
{
    WriteCatalog("Units.xml",
                 "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\r\n<!-- note -->\r\n"
                 "<Catalog>\r\n\t<CUnit id='a&amp;b' Name=\"x\ty\">\r\n\t\t<Flag index=\"1\"/>\r\n"
                 "\t\t<Text>caf\xC3\xA9 &lt;</Text>\r\n\t</CUnit>\r\n</Catalog>\r\n");
    ::chmod((DataFolder() / "Units.xml").c_str(), 0640);
    // The file's 0640 mode is checked after the save, so the rewritten file must keep the old
    // file's permission bits.
    ASSERT_TRUE(CreateQuietly());
    map.modifiedCatalogs["Units.xml"] = true;
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(errors, "");
    const std::string expected =
        "<?xml version=\"1.0\"?>\n<Catalog>\n    <CUnit id=\"a&amp;b\" Name=\"x y\">\n        <Flag index=\"1\" />\n"
        "        <Text>caf\xC3\xA9 &lt;</Text>\n    </CUnit>\n</Catalog>\n";
    EXPECT_EQ(ReadCatalog("Units.xml"), expected);
    // Saving the same document with the library and a four-space indent gives the very same bytes,
    // so Save's output is the library's own form.
    ASSERT_TRUE(map.catalogDocuments.at("Units.xml")->save_file((folder.path() / "library.xml").c_str(), "    "));
    EXPECT_EQ(ReadFile(folder.path() / "library.xml"), expected);
    EXPECT_TRUE(map.modifiedCatalogs.empty());
    // No working file may be left beside the catalog.
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{"Units.xml"}));
    struct stat info;
    ASSERT_EQ(::stat((DataFolder() / "Units.xml").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Unmarked catalogs keep their exact bytes, CRLF and comment included, even when they were changed
// in memory as Effects.xml was.
TEST_F(MapManagerTest, SaveLeavesUnmarkedCatalogsByteForByte)
{
    const std::string abil = "<?xml version='1.0'?>\r\n<Catalog>\t<CAbil id=\"Move\"/><!-- kept --></Catalog>";
    const std::string effects = R"(<Catalog><CEffect id="Hit"/></Catalog>)";
    WriteCatalog("Units.xml", UnitsCatalog);
    WriteCatalog("Abil.xml", abil);
    WriteCatalog("Effects.xml", effects);
    ASSERT_TRUE(CreateQuietly());
    AppendObject("Units.xml", "Marauder");
    AppendObject("Effects.xml", "Heal");
    // A mark set to false counts as unmarked.
    map.modifiedCatalogs["Effects.xml"] = false;
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(ReadCatalog("Units.xml"), SavedWithMarauder);
    EXPECT_EQ(ReadCatalog("Abil.xml"), abil);
    EXPECT_EQ(ReadCatalog("Effects.xml"), effects);
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{"Abil.xml", "Effects.xml", "Units.xml"}));
}

// Even with nothing marked, Save creates the missing GameData folder.
TEST_F(MapManagerTest, SaveCreatesAMissingDataFolderAndWritesOnlyMarkedCatalogs)
{
    fs::create_directories(MapFolder());
    ASSERT_TRUE(CreateQuietly());
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    // Entries would throw on a missing folder, so this also shows that the first save made it.
    EXPECT_TRUE(DataFolderEntries().empty());

    // Documents put straight into the map: the unmarked Abil.xml must not appear on disk.
    map.catalogDocuments["Units.xml"] = ParseDocument(R"(<Catalog><CUnit id="New"/></Catalog>)");
    map.catalogDocuments["Abil.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["Units.xml"] = true;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{"Units.xml"}));
    EXPECT_EQ(ReadCatalog("Units.xml"), R"(<?xml version="1.0"?>
<Catalog>
    <CUnit id="New" />
</Catalog>
)");
}

// A successful save clears the marks, so a second save leaves alone a file that was changed on
// disk in between.
TEST_F(MapManagerTest, SaveAfterSaveWritesNothing)
{
    WriteCatalog("Units.xml", UnitsCatalog);
    ASSERT_TRUE(CreateQuietly());
    AppendObject("Units.xml", "Marauder");
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    WriteCatalog("Units.xml", "changed since");
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(ReadCatalog("Units.xml"), "changed since");
}

// mapPath is set without Create. Base.SC2Data is a file, so GameData cannot be made; Save fails
// before writing, the file keeps its content and the mark stays set.
TEST_F(MapManagerTest, DataFolderThatCannotBeMadeFailsSaveBeforeWriting)
{
    WriteFile(MapFolder() / "Base.SC2Data", "a file");
    map.mapPath = MapFolder();
    map.catalogDocuments["Units.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["Units.xml"] = true;
    std::string errors;
    EXPECT_FALSE(SaveCapturing(errors));
    EXPECT_EQ(errors, "ERROR: MapManager::Save: something went wrong while creating non-existent directory(" +
                          (MapFolder() / "Base.SC2Data" / "GameData").string() + ").\n");
    EXPECT_EQ(ReadFile(MapFolder() / "Base.SC2Data"), "a file");
    EXPECT_TRUE(map.modifiedCatalogs.at("Units.xml"));
}

// Each test here makes Save fail in a different way and checks that the folder and the marks are
// exactly as they were before.
class FailedSaveTest : public MapManagerTest {
protected:
    // Three loaded catalogs, each changed and marked; Units.xml grows large.
    void SetUp() override
    {
        WriteCatalog("Units.xml", UnitsCatalog);
        WriteCatalog("Abil.xml", "<Catalog>\n<CAbil id=\"Move\"/></Catalog>");
        WriteCatalog("Effects.xml", "<Catalog/>");
        ASSERT_TRUE(CreateQuietly());
        // At roughly 28 bytes per saved line, 2000 units make Units.xml about 56 KB, far past the
        // 16 KiB limit used below, so its write fails part way through.
        for (int index = 0; index < 2000; ++index) {
            AppendObject("Units.xml", "Unit" + std::to_string(index));
        }
        AppendObject("Abil.xml", "Stop");
        AppendObject("Effects.xml", "Hit");
        // Taken after the changes in memory but before any save, so it records what is on disk.
        for (const std::string& name : DataFolderEntries()) {
            before[name] = Snapshot(name);
        }
    }

    // Compares every entry by name and snapshot, so a leftover working file, a missing catalog or
    // changed content all fail the test. The message names only the map folder's last component.
    void ExpectFailureLeftTheMapAsItWas(const std::string& errors, const std::string& failedCatalog)
    {
        EXPECT_EQ(errors, "ERROR: MapManager::Save: Failed to save changes to file(" + failedCatalog +
                              ") in map(Test.SC2Map).\n");
        std::map<std::string, std::string> after;
        for (const std::string& name : DataFolderEntries()) {
            after[name] = Snapshot(name);
        }
        EXPECT_EQ(after, before);
        // operator[] would add a false mark for a missing name, which also fails the check.
        for (const std::string name : {"Units.xml", "Abil.xml", "Effects.xml"}) {
            EXPECT_TRUE(map.modifiedCatalogs[name]) << name;
        }
    }

    // What an entry of the data folder is: a link's own text, a folder, or
    // a file's content.
    std::string Snapshot(const std::string& name) const
    {
        const fs::path entry = DataFolder() / name;
        // Links are checked first: is_directory follows a link, so a link to a folder would
        // otherwise read as "(folder)". A link's own text shows whether it was replaced by a plain
        // file.
        if (fs::is_symlink(entry)) {
            return "(link to " + fs::read_symlink(entry).string() + ")";
        }
        return fs::is_directory(entry) ? "(folder)" : ReadCatalog(name);
    }

    // Adds a marked catalog that is a link, made after the map was loaded.
    void AddLink(const std::string& name, const std::string& leadsTo)
    {
        // The link goes into `before` so the expected state keeps it. The document is marked so
        // that Save writes through the link.
        fs::create_symlink(leadsTo, DataFolder() / name);
        before[name] = Snapshot(name);
        map.catalogDocuments[name] = ParseDocument("<Catalog/>");
        map.modifiedCatalogs[name] = true;
    }

    // Entry name to snapshot of the data folder before the save.
    std::map<std::string, std::string> before;
};

TEST_F(FailedSaveTest, WriteThatFailsPartWayLeavesEveryCatalogAsItWas)
{
    std::string errors;
    bool saved = true;
    {
        // The limit lasts only for this block, so the later reads are not limited.
        FileSizeLimit limit(16 * 1024);
        saved = SaveCapturing(errors);
    }
    EXPECT_FALSE(saved);
    ExpectFailureLeftTheMapAsItWas(errors, "Units.xml");
}

// A folder named like a catalog cannot be written as a file. Catalogs saved before it must be put
// back.
TEST_F(FailedSaveTest, CatalogThatCannotBeWrittenLeavesEveryCatalogAsItWas)
{
    fs::create_directory(DataFolder() / "Broken.xml");
    before["Broken.xml"] = "(folder)";
    map.catalogDocuments["Broken.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["Broken.xml"] = true;
    std::string errors;
    EXPECT_FALSE(SaveCapturing(errors));
    ExpectFailureLeftTheMapAsItWas(errors, "Broken.xml");
    EXPECT_TRUE(map.modifiedCatalogs["Broken.xml"]);
}

// Mode 0444 is expected to fail the save and to stay on the file afterwards.
TEST_F(FailedSaveTest, ReadOnlyCatalogLeavesEveryCatalogAsItWas)
{
    // Tested through the permission bits, so it fails also for root, who
    // could write the file.
    ::chmod((DataFolder() / "Abil.xml").c_str(), 0444);
    std::string errors;
    EXPECT_FALSE(SaveCapturing(errors));
    ExpectFailureLeftTheMapAsItWas(errors, "Abil.xml");
    EXPECT_EQ(fs::status(DataFolder() / "Abil.xml").permissions() & fs::perms_mask, fs::perms(0444));
}

// New.xml is also marked, so after each failure it must not exist, as `before` lacks it, and it
// must stay marked.
TEST_F(FailedSaveTest, CatalogThatCannotBeReplacedLeavesEveryCatalogAsItWas)
{
    // Every new file is written, but one old catalog refuses to be replaced;
    // each catalog takes that part in turn, so that some are put in place
    // before it whatever the order of the save.
    map.catalogDocuments["New.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["New.xml"] = true;
    for (const std::string locked : {"Units.xml", "Abil.xml", "Effects.xml"}) {
        SCOPED_TRACE(locked);
        ImmutableFile immutable(DataFolder() / locked);
        // GTEST_SKIP ends the whole test, not just this turn of the loop.
        if (!immutable.set()) {
            GTEST_SKIP() << "this file system cannot make a file immutable";
        }
        std::string errors;
        EXPECT_FALSE(SaveCapturing(errors));
        ExpectFailureLeftTheMapAsItWas(errors, locked);
        EXPECT_TRUE(map.modifiedCatalogs["New.xml"]);
    }
}

// Runs the save in a child process with a mount namespace of its own, in
// which the file is bound over itself: it reads and writes as before, but a
// rename over it fails, as over a file in use, after every check and every
// new file has passed. The mount ends with the child. Gives the child's exit
// code (0 saved, 1 failed, 2 no mount namespace here) and its standard error.
int SaveWithFileInUse(MapManager& map, const fs::path& inUse, const fs::path& errorFile, std::string& errors)
{
    // The child works on its own copy of the map, so only the files on disk and the error file
    // carry its result back. _exit ends it without running the copied process's exit handlers.
    const pid_t child = ::fork();
    if (child == 0) {
        const int errorOutput = ::open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // Unsharing gives the child its own mount table. Making "/" private keeps the bind from
        // spreading to the parent's namespace. A bind of the file onto itself makes it a mount
        // point, and on Linux a rename over a mount point fails. Any failed step exits with 2,
        // which the test takes as a reason to skip.
        if (errorOutput < 0 || ::dup2(errorOutput, STDERR_FILENO) < 0 || ::unshare(CLONE_NEWNS) != 0 ||
            ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(inUse.c_str(), inUse.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            ::_exit(2);
        }
        ::_exit(map.Save() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The file is missing if the child could not even open it.
    errors = fs::exists(errorFile) ? ReadFile(errorFile) : std::string();
    // A child ended by a signal gives -1, which no caller takes for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The fixture's map with a fourth catalog, a link that leads out of the
// data folder, loaded with the others.
class FailedSaveWithLinkTest : public FailedSaveTest {
protected:
    void SetUp() override
    {
        // The real file lies outside GameData. It and the link must exist before the base SetUp
        // runs Create, so that it loads as a fourth catalog and its snapshot is the link's own
        // text.
        WriteFile(MapFolder() / "Base.SC2Data" / "Linked.real", "<Catalog/>\n");
        fs::create_directories(DataFolder());
        fs::create_symlink("../Linked.real", DataFolder() / "Linked.xml");
        FailedSaveTest::SetUp();
        AppendObject("Linked.xml", "Linked");
    }
};

TEST_F(FailedSaveWithLinkTest, CatalogThatCannotBeRenamedOverPutsBackThoseAlreadyInPlace)
{
    // Each catalog in turn is the one in use, so that others are put in
    // place before it whatever the order of the save; the linked one must
    // get its old content back in the file it leads to, and stay a link.
    map.catalogDocuments["New.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["New.xml"] = true;
    // For Linked.xml the bind goes on the file the link leads to, since that is the file a save
    // through the link replaces.
    const std::vector<std::pair<std::string, fs::path>> inUse = {
        {"Units.xml", DataFolder() / "Units.xml"},
        {"Abil.xml", DataFolder() / "Abil.xml"},
        {"Effects.xml", DataFolder() / "Effects.xml"},
        {"Linked.xml", MapFolder() / "Base.SC2Data" / "Linked.real"},
    };
    for (const auto& catalog : inUse) {
        SCOPED_TRACE(catalog.first);
        std::string errors;
        const int result = SaveWithFileInUse(map, catalog.second, folder.path() / "errors.txt", errors);
        if (result == 2) {
            GTEST_SKIP() << "no mount namespace of its own here";
        }
        EXPECT_EQ(result, 1);
        ExpectFailureLeftTheMapAsItWas(errors, catalog.first);
        // The file behind the link gets its old content back, and Base.SC2Data holds no working
        // file.
        EXPECT_EQ(ReadFile(MapFolder() / "Base.SC2Data" / "Linked.real"), "<Catalog/>\n");
        EXPECT_EQ(Entries(MapFolder() / "Base.SC2Data"), (std::set<std::string>{"GameData", "Linked.real"}));
    }
}

// Loop.lnk stays unmarked, so only Loop.xml is written and named in the error.
TEST_F(FailedSaveTest, LinksThatLeadToNoFileOrToAnotherCatalogFail)
{
    // A loop of links names no file; a link to another marked catalog would
    // give that file two contents, so one of the two fails, whichever the
    // save meets second.
    AddLink("Loop.xml", "Loop.lnk");
    AddLink("Loop.lnk", "Loop.xml");
    map.modifiedCatalogs["Loop.lnk"] = false;
    std::string errors;
    EXPECT_FALSE(SaveCapturing(errors));
    ExpectFailureLeftTheMapAsItWas(errors, "Loop.xml");

    // Unmarks Loop.xml, so the second failure comes from the twin alone. The loop links stay on
    // disk and in `before`.
    map.modifiedCatalogs["Loop.xml"] = false;
    // A roundabout spelling of Abil.xml's path, so only a resolved path shows that the two
    // catalogs share one file.
    AddLink("Twin.xml", "./../GameData/Abil.xml");
    EXPECT_FALSE(SaveCapturing(errors));
    const bool abilMetSecond = errors.find("file(Abil.xml)") != std::string::npos;
    ExpectFailureLeftTheMapAsItWas(errors, abilMetSecond ? "Abil.xml" : "Twin.xml");
}

// A dangling link is written through: the file it names is created, and the link keeps its text.
TEST_F(MapManagerTest, LinkThatLeadsNowhereIsSavedIntoTheFileItNames)
{
    fs::create_directories(DataFolder());
    ASSERT_TRUE(CreateQuietly());
    fs::create_symlink("../Units.real", DataFolder() / "Units.xml");
    map.catalogDocuments["Units.xml"] = ParseDocument("<Catalog/>");
    map.modifiedCatalogs["Units.xml"] = true;
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(fs::read_symlink(DataFolder() / "Units.xml"), "../Units.real");
    EXPECT_EQ(ReadFile(MapFolder() / "Base.SC2Data" / "Units.real"), R"(<?xml version="1.0"?>
<Catalog />
)");
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{"Units.xml"}));
}

// For each working-name suffix and each kind of entry, Save must succeed, leave the entry as it
// found it, and still write Abil.xml.
TEST_F(FailedSaveTest, EntriesUnderTheWorkingNamesAreNeverTouchedAndTheSaveTakesOthers)
{
    // Left by another program, by hand, or by an older version of the tool:
    // none of them is the save's, whatever it is.
    for (const std::string suffix : {".saving~", ".kept~", ".keeping~"}) {
        for (const std::string kind : {"file", "folder", "link", "dangling link"}) {
            SCOPED_TRACE(suffix + " " + kind);
            const fs::path entry = DataFolder() / ("Abil.xml" + suffix);
            if (kind == "file") {
                WriteFile(entry, "someone's");
            } else if (kind == "folder") {
                fs::create_directory(entry);
            } else {
                fs::create_symlink(kind == "link" ? "Effects.xml" : "Nowhere", entry);
            }
            const std::string entryBefore = Snapshot("Abil.xml" + suffix);
            std::string errors;
            EXPECT_TRUE(SaveCapturing(errors));
            EXPECT_EQ(errors, "");
            EXPECT_EQ(Snapshot("Abil.xml" + suffix), entryBefore);
            EXPECT_EQ(DataFolderEntries(),
                      (std::set<std::string>{"Units.xml", "Abil.xml", "Effects.xml", "Abil.xml" + suffix}));
            EXPECT_EQ(ReadCatalog("Abil.xml"), "<?xml version=\"1.0\"?>\n<Catalog>\n    <CAbil id=\"Move\" />\n    "
                                               "<CUnit id=\"Stop\" />\n</Catalog>\n");
            // remove deletes a link itself or the empty folder. The catalog is marked again, so
            // the next turn saves again.
            fs::remove(entry);
            map.modifiedCatalogs["Abil.xml"] = true;
        }
    }
}

// Other.xml is unmarked and leads to Units.xml.saving~, so saving Units.xml must not use that name
// as its working file.
TEST_F(MapManagerTest, SaveNeverTakesTheFileOfACatalogItDoesNotWrite)
{
    // A link may give a catalog's file any name, also that of another
    // catalog's working file.
    WriteCatalog("Units.xml", UnitsCatalog);
    WriteCatalog("Units.xml.saving~", "<Catalog/>");
    fs::create_symlink("Units.xml.saving~", DataFolder() / "Other.xml");
    ASSERT_TRUE(CreateQuietly());
    AppendObject("Units.xml", "Marauder");
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ReadCatalog("Units.xml"), SavedWithMarauder);
    EXPECT_EQ(ReadCatalog("Other.xml"), "<Catalog/>");
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{"Units.xml", "Units.xml.saving~", "Other.xml"}));
}

// Each name is 250 characters, and the two share the first 240. Adding a suffix such as ".saving~"
// (8 characters) would give 258, past the common 255-byte name limit. The two catalogs get
// different content, so swapping or merging their files would show.
TEST_F(MapManagerTest, CatalogsWhoseShortenedNamesOnceCollidedAreBothSaved)
{
    const std::string common(240, 'P');
    for (const std::string end : {"aaqGnS.xml", "aaIaZa.xml"}) {
        WriteCatalog(common + end, UnitsCatalog);
    }
    ASSERT_TRUE(CreateQuietly());
    AppendObject(common + "aaqGnS.xml", "Marauder");
    AppendObject(common + "aaIaZa.xml", "Marauder");
    AppendObject(common + "aaIaZa.xml", "Reaper");
    std::string errors;
    ASSERT_TRUE(SaveCapturing(errors));
    EXPECT_EQ(errors, "");
    EXPECT_EQ(ReadCatalog(common + "aaqGnS.xml"), SavedWithMarauder);
    EXPECT_EQ(ReadCatalog(common + "aaIaZa.xml"),
              R"(<?xml version="1.0"?>
<Catalog>
    <CUnit id="Marine" />
    <CUnit id="Marauder" />
    <CUnit id="Reaper" />
</Catalog>
)");
    EXPECT_EQ(DataFolderEntries(), (std::set<std::string>{common + "aaqGnS.xml", common + "aaIaZa.xml"}));
}

}  // namespace
