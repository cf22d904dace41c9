// Whole runs of the program on small working folders, checked as the user
// sees them: the console transcript and the files left behind.
#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace {

using RunTest = EndToEndTest;

// What Output/UnitData.xml holds after the two fixture rows: one object per item, tab-indented,
// with no catalog element around them.
const char* const OutputUnitData =
    "<CUnit id=\"a\" parent=\"Existing\">\n"
    "\t<LifeMax value=\"10\" />\n"
    "</CUnit>\n"
    "<CUnit id=\"b\" parent=\"Existing\">\n"
    "\t<LifeMax value=\"10\" />\n"
    "</CUnit>\n";

// What a run without "parameters.txt" writes before the line of its first
// item: the parameters block (its does-not-exist line ends in a blank) and the
// template's line.
const std::string WithoutParametersUpToTheFirstItem =
    "Reading program parameters from parameters.txt\n"
    "{\n"
    "Parameters file \"parameters.txt\" does not exist. \n"
    "MapPath: NONE. Output will NOT be copied to a map.\n"
    "}\n"
    "\n"
    "Creating template from path Templates/Units... done.\n"
    "\n";

TEST_F(RunTest, RunWithAMapWritesTheTranscriptAndMergesIntoTheMap)
{
    LayOut("transcript");
    // Read before the run to compare with the backup, which must hold the map as it was.
    const std::string original = Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml");
    const ToolRun run = Run();
    // Each item gets a create line and, with a map, a merge line; the total follows after two
    // blank lines.
    EXPECT_EQ(run.out,
              R"(Reading program parameters from parameters.txt
{
MapPath: Maps/X.SC2Map. Output will be copied here.
}

Reading from map Maps/X.SC2Map/Base.SC2Data/GameData
{
Reading from map data file UnitData.xml... done.
}

Creating template from path Templates/Units... done.

Creating CustomItem "Units:a"...done.
Merging map X.SC2Map with CustomItem Units:a... done.

Creating CustomItem "Units:b"...done.
Merging map X.SC2Map with CustomItem Units:b... done.


Total number of items created: 2

Success!
)");
    EXPECT_EQ(run.err, "");
    // After the verdict the program waits instead of exiting.
    EXPECT_TRUE(run.pausingAfterVerdict);
    // A successful run still leaves an empty error log.
    EXPECT_EQ(Read("errorLog.txt"), "");
    EXPECT_EQ(Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), MergedUnitData);
    EXPECT_EQ(Read("Backup Files/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), original);
    EXPECT_EQ(Read("Output/UnitData.xml"), OutputUnitData);
}

TEST_F(RunTest, RunWithoutParametersOnlyWritesOutput)
{
    LayOut("transcript");
    // Without parameters there is no map path, so items are only written to Output.
    boost::filesystem::remove(work.path() / "parameters.txt");
    const std::string original = Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml");
    const ToolRun run = Run();
    EXPECT_EQ(run.out,
              WithoutParametersUpToTheFirstItem +
              "Creating CustomItem \"Units:a\"...done.\n"
              "Creating CustomItem \"Units:b\"...done.\n"
              "\n"
              "Total number of items created: 2\n"
              "\n"
              "Success!\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(Read("Output/UnitData.xml"), OutputUnitData);
    EXPECT_EQ(Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), original);
    // No map means no backup either.
    EXPECT_FALSE(Exists("Backup Files"));
}

TEST_F(RunTest, FailedMergeLeavesTheMapOnDiskUnchanged)
{
    LayOut("transcript");
    // The second row names the object that the map already has: without the
    // keywords an object must be new, so that item fails after "a" merged.
    Write("Custom Items/Units.csv", "id\na\nExisting\n");
    const std::string original = Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    // The failing merge line ends in "..." without "done", and the verdict follows.
    EXPECT_NE(run.out.find("Merging map X.SC2Map with CustomItem Units:Existing...\n\nFailed.\n"), std::string::npos)
        << run.out;
    const std::string message =
        "ERROR: CustomItem::AddToMap: object \"CUnit id=Existing\" in file \"UnitData.xml\" already exists in the map, "
        "which is a problem since \"QOLT_shouldAlreadyExist=no\".\n";
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(Read("errorLog.txt"), message);
    // Item a merged before the failure, yet the file on disk is unchanged: nothing is saved unless
    // every item has merged.
    EXPECT_EQ(Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), original);
    // The first item was written before the failure and stays.
    EXPECT_EQ(Read("Output/UnitData.xml"),
              "<CUnit id=\"a\" parent=\"Existing\">\n"
              "\t<LifeMax value=\"10\" />\n"
              "</CUnit>\n");
}

// MapPath=Plain is looked up as Maps/Plain, a folder without the .SC2Map extension.
TEST_F(RunTest, FolderThatIsNoMapIsBackedUpThenRefused)
{
    LayOut("transcript");
    Write("parameters.txt", "MapPath=Plain\n");
    Write("Maps/Plain/notes.txt", "keep me\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n");
    EXPECT_EQ(run.err,
              "ERROR: MapManager::Create: file path's extension() does not match expected extension(.SC2Map).\n");
    // The backup is made before the extension check refuses the folder.
    EXPECT_EQ(Read("Backup Files/Plain/notes.txt"), "keep me\n");
}

// The first of two equal keyword names counts ("idc", "modify"; the second
// ones would fail the existing object or leave it alone), and no copy of
// either reaches the saved map or "Output".
const char* const DoubledKeywordsTemplate =
    R"(<Catalog>
    <CUnit id="#id#" QOLT_shouldAlreadyExist="idc" QOLT_shouldAlreadyExist="no"
           QOLT_whatToDoIfExists="modify" QOLT_whatToDoIfExists="doNothing">
        <LifeMax value="20"/>
    </CUnit>
</Catalog>
)";

// Both objects have no parent, since this template sets none, and carry neither keyword; LifeMax
// is the template's 20.
const char* const DoubledKeywordsOutput =
    "<CUnit id=\"Existing\">\n"
    "\t<LifeMax value=\"20\" />\n"
    "</CUnit>\n"
    "<CUnit id=\"a\">\n"
    "\t<LifeMax value=\"20\" />\n"
    "</CUnit>\n";

TEST_F(RunTest, KeywordWrittenTwiceIsReadOnceAndLeavesNoCopyInTheMap)
{
    LayOut("transcript");
    Write("Templates/Units/UnitData.xml", DoubledKeywordsTemplate);
    // Existing is already in the map: with idc and modify it is changed in place, while a is
    // added.
    Write("Custom Items/Units.csv", "id\nExisting\na\n");
    const ToolRun run = Run();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
    // The saved map gets an XML declaration and four-space indents, unlike Output's tab-indented
    // objects.
    EXPECT_EQ(Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"),
              R"(<?xml version="1.0"?>
<Catalog>
    <CUnit id="Existing">
        <LifeMax value="20" />
    </CUnit>
    <CUnit id="a">
        <LifeMax value="20" />
    </CUnit>
</Catalog>
)");
    EXPECT_EQ(Read("Output/UnitData.xml"), DoubledKeywordsOutput);
}

TEST_F(RunTest, KeywordWrittenTwiceLeavesNoCopyInOutputWithoutAMap)
{
    LayOut("transcript");
    // Without a map, the keywords are stripped from Output just the same.
    boost::filesystem::remove(work.path() / "parameters.txt");
    Write("Templates/Units/UnitData.xml", DoubledKeywordsTemplate);
    Write("Custom Items/Units.csv", "id\nExisting\na\n");
    const ToolRun run = Run();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
    EXPECT_EQ(Read("Output/UnitData.xml"), DoubledKeywordsOutput);
}

TEST_F(RunTest, BundledExampleSucceeds)
{
    // EXAMPLE_DIR is copied in as a whole working folder.
    CopyTree(EXAMPLE_DIR, work.path());
    const ToolRun run = Run();
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
    // The example's map is backed up, and two catalogs reach Output.
    EXPECT_TRUE(Exists("Backup Files/Example.SC2Map/Base.SC2Data/GameData/UnitData.xml"));
    EXPECT_TRUE(Exists("Output/UnitData.xml"));
    EXPECT_TRUE(Exists("Output/WeaponData.xml"));
}

TEST_F(RunTest, OneStreamForBothKeepsEveryMessageAtItsItem)
{
    LayOut("transcript");
    boost::filesystem::remove(work.path() / "parameters.txt");
    // The formula between the = signs takes #n# from the row: for a, 1*2 gives 2; for b, x*2
    // cannot be parsed.
    Write("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#id#"><LifeMax value="=#n#*2="/></CUnit></Catalog>)");
    Write("Custom Items/Units.csv", "id,n\na,1\nb,x\n");
    RunOptions options;
    // stderr shares stdout's stream, so the order of the two shows where each message was printed.
    options.stderrIntoStdout = true;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    // The error lands inside b's line after its dots, the item ends in "failed." before the run's
    // "Failed.", and no total is printed.
    EXPECT_EQ(run.out,
              WithoutParametersUpToTheFirstItem +
              "Creating CustomItem \"Units:a\"...done.\n"
              "Creating CustomItem \"Units:b\"..."
              "ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression \"x*2\" in node \"LifeMax\". "
              "details: Unexpected token \"x\" found at position 0.\n"
              "failed.\n"
              "\n"
              "Failed.\n");
    // Only a, with 2 from 1*2, reaches Output; b fails before it is written.
    EXPECT_EQ(Read("Output/UnitData.xml"), "<CUnit id=\"a\">\n\t<LifeMax value=\"2\" />\n</CUnit>\n");
}

}  // namespace
