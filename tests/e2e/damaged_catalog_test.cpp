// Runs on maps and templates whose XML files are damaged: a file that the
// loader refuses fails the run before anything is merged, and the map's
// catalogs keep every byte they had.
#include <sys/stat.h>

#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "fault_runs.h"

namespace fs = boost::filesystem;

namespace {

using DamagedCatalogTest = EndToEndTest;

const char* const MapCatalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";

// pugixml stops at the first NUL byte: this catalog once loaded as an empty
// one, and the save wrote it back holding the run's objects alone.
const std::string NulLedCatalog =
    std::string(4, '\0') + R"(<?xml version="1.0"?><Catalog><CUnit id="A"/><CUnit id="B"/></Catalog>)";

std::string Report(const std::string& file, const std::string& description, const std::string& offsetAndContext)
{
    return "XML [" + file + "] parsed with errors.\nError description: " + description + "\nError offset: " +
           offsetAndContext + "...]\n\n\n";
}

TEST_F(DamagedCatalogTest, ARefusedMapCatalogFailsTheRunAndKeepsItsBytes)
{
    const struct {
        const char* what;
        std::string catalog;
        std::string err;
    } cases[] = {
        {"NUL bytes before the declaration", NulLedCatalog,
         Report(MapCatalog, "Null character found: the file is damaged", "0 (error at [...")},
        // Saved under a UTF-8 declaration, the raw e acute would make the
        // catalog unreadable.
        {"a windows-1252 catalog",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<Catalog>\n    <CUnit id=\"caf\xE9\"/>\n</Catalog>\n",
         Report(MapCatalog, "Unsupported encoding \"windows-1252\": save the file as UTF-8",
                "30 (error at [...windows-1252\"?>")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir caseFolder;
        CopyTree(FixturePath("transcript"), caseFolder.path());
        WriteFile(caseFolder.path() / MapCatalog, c.catalog);
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, caseFolder.path());
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_NE(run.out.find("Reading from map data file UnitData.xml...\n\nFailed.\n"), std::string::npos)
            << run.out;
        EXPECT_EQ(run.err, c.err);
        EXPECT_EQ(ReadFile(caseFolder.path() / "errorLog.txt"), c.err);
        EXPECT_EQ(ReadFile(caseFolder.path() / MapCatalog), c.catalog);
        EXPECT_EQ(EntryNames((caseFolder.path() / MapCatalog).parent_path()), std::set<std::string>{"UnitData.xml"});
        EXPECT_FALSE(fs::exists(caseFolder.path() / "Output" / "UnitData.xml"));
    }
}

TEST_F(DamagedCatalogTest, ARefusedTemplateFileFailsTheRunBeforeTheMapIsTouched)
{
    LayOut("transcript");
    const std::string original = Read(MapCatalog);
    Write("Templates/Units/UnitData.xml", NulLedCatalog);
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_NE(run.out.find("Creating template from path Templates/Units...\n\nFailed.\n"), std::string::npos)
        << run.out;
    EXPECT_EQ(run.err, "ERROR: Template::Create: " + Report("Templates/Units/UnitData.xml",
                                                            "Null character found: the file is damaged",
                                                            "0 (error at [..."));
    EXPECT_EQ(Read(MapCatalog), original);
    EXPECT_FALSE(Exists("Output/UnitData.xml"));
}

// The seek that sizes the file, or a read of it, fails once, as a flaky
// disk or network share may make it do: the catalog must not load as an
// empty or a shorter one.
TEST_F(DamagedCatalogTest, AFailedSeekOrReadOfAMapCatalogFailsTheRunAndKeepsItsBytes)
{
    for (const char* kind : {"seek", "read"}) {
        SCOPED_TRACE(kind);
        fs::remove_all(work.path());
        fs::create_directories(work.path());
        LayOut("transcript");
        const std::string original = Read(MapCatalog);
        FaultOptions faults;
        faults.paths = (work.path() / MapCatalog).string();
        faults.kinds = kind;
        faults.actions = {"1:fail:EIO"};
        const FaultRun run = RunWithFaults(work.path(), faults);
        ASSERT_TRUE(run.run.verdictSeen) << run.run.out << run.run.err;
        ASSERT_FALSE(run.calls.empty());
        EXPECT_EQ(run.calls.front().act, "fail");
        EXPECT_NE(run.run.out.find("Reading from map data file UnitData.xml...\n\nFailed.\n"), std::string::npos)
            << run.run.out;
        EXPECT_EQ(run.run.err, Report(MapCatalog, "Error reading from file/stream",
                                      "0 (error at [...<?xml version=\"1.0\" encoding=\"utf-8\"?>"));
        EXPECT_EQ(Read(MapCatalog), original);
    }
}

}  // namespace
