// csv values that would make a catalog no XML reader accepts: the run fails
// with a message that says where the value stands, and the map stays as it
// was.
#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace {

using CsvValuesTest = EndToEndTest;

TEST_F(CsvValuesTest, ValueNoCatalogCanHoldFailsTheRunAndLeavesTheMapAlone)
{
    const std::string catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";
    const std::string prefix = "ERROR: ReadAndCreateCustomItems: ";
    const struct {
        std::string what;
        std::string csv;
        std::string message;
    } cases[] = {
        {"a vertical tab, as FileMaker writes a line break in a field", "id,name\r\na,Alpha\r\nb,Be\x0Bta\r\n",
         "line 3 of Custom Items/Units.csv: the value of column \"name\" holds the control character U+000B, which "
         "a catalog cannot hold."},
        {"Windows-1252, as Excel saves plain CSV on Western Windows", "id,name\r\n\r\nc,Caf\xE9\r\n",
         "line 3 of Custom Items/Units.csv: the value of column \"name\" holds a byte that is not UTF-8. Save the "
         "file as \"CSV UTF-8\"."},
        {"a NUL byte", std::string("id,name\nA\0B,x\n", 14),
         "line 2 of Custom Items/Units.csv: the value of column \"id\" holds a NUL byte."},
    };
    // Each case gets a fresh copy of the fixture, so one failed run cannot affect the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        CopyTree(FixturePath("transcript"), folder.path());
        // The template puts #id# and #name# into attribute values, so every csv value would land
        // in the catalog's XML.
        WriteFile(folder.path() / "Templates/Units/UnitData.xml",
                  R"(<Catalog><CUnit id="#id#" parent="Existing"><Name value="#name#"/></CUnit></Catalog>)");
        WriteFile(folder.path() / "Custom Items/Units.csv", c.csv);
        const std::string original = ReadFile(folder.path() / catalog);
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, folder.path());
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
        // The same message goes to stderr and to errorLog.txt, and the map catalog must keep every
        // byte it had.
        EXPECT_EQ(run.err, prefix + c.message + "\n");
        EXPECT_EQ(ReadFile(folder.path() / "errorLog.txt"), prefix + c.message + "\n");
        EXPECT_EQ(ReadFile(folder.path() / catalog), original);
    }
}

}  // namespace
