// Templates and map catalogs nested far deeper than any real catalog: the
// program refuses them with a message instead of running out of stack, and a
// template at the deepest accepted nesting goes through every walk on a small
// stack.
#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "support/address_sanitizer.h"
#include "support/nesting_depth.h"

namespace {

using DeepTemplateTest = EndToEndTest;

std::string Repeat(const std::string& text, std::size_t count)
{
    std::string result;
    result.reserve(text.size() * count);
    for (std::size_t i = 0; i < count; ++i) {
        result += text;
    }
    return result;
}

// "Catalog" is level 1 and each object level 2, so the innermost "Leaf" of
// each object sits at the given depth.
struct DeepCatalogs {
    std::string templateFile;
    std::string mapFile;
};

DeepCatalogs CatalogsNestedTo(std::size_t depth)
{
    // Merged with "modify" into a map object of the same shape, its leaves
    // made by two nested loops at the bottom.
    const std::size_t chain = depth - 5;
    const std::string deep =
        R"(<CUnit id="Deep" name="#id#" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="modify">)" +
        Repeat("<L>", chain) + R"(<QOLT_foreach varName="i" from="1" to="2"><QOLT_foreach varName="j" from="1" to="2">)" +
        R"(<Leaf value="#i#-#j#"/></QOLT_foreach></QOLT_foreach>)" + Repeat("</L>", chain) + "</CUnit>";
    const std::string mapDeep =
        R"(<CUnit id="Deep">)" + Repeat("<L>", chain) + R"(<Leaf value="old"/>)" + Repeat("</L>", chain) + "</CUnit>";
    // Loops nested all the way down, one pass each.
    std::string loops = R"(<CUnit id="Loops">)";
    const std::size_t loopCount = depth - 3;
    for (std::size_t k = 0; k < loopCount; ++k) {
        loops += R"(<QOLT_foreach varName="v)" + std::to_string(k) + R"(" from="1" to="1">)";
    }
    loops += R"(<Leaf value="#v)" + std::to_string(loopCount - 1) + R"(#"/>)" + Repeat("</QOLT_foreach>", loopCount) +
             "</CUnit>";
    return {"<Catalog>" + deep + loops + "</Catalog>", "<Catalog>" + mapDeep + "</Catalog>"};
}

TEST_F(DeepTemplateTest, TemplateNestedTooDeeplyIsRefusedBeforeItIsWalked)
{
    Write("Templates/Units/UnitData.xml",
          R"(<Catalog><CUnit id="#id#">)" + Repeat("<L>", 100000) + Repeat("</L>", 100000) + "</CUnit></Catalog>");
    Write("Custom Items/Units.csv", "id\na\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.find("Creating template")),
              "Creating template from path Templates/Units...\n\nFailed.\n");
    const std::string message = "ERROR: Template::Create: Templates/Units/UnitData.xml is nested more than " +
                                std::to_string(MaxNestingDepth) + " levels deep.\n";
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(Read("errorLog.txt"), message);
    EXPECT_FALSE(Exists("Output/UnitData.xml"));
}

// An item that overwrites the deep object would have the library remove it
// by recursion, and a save would indent every one of its levels.
TEST_F(DeepTemplateTest, MapCatalogNestedTooDeeplyIsRefusedWhenTheMapIsLoaded)
{
    LayOut("transcript");
    const std::string catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";
    Write(catalog, R"(<Catalog><CUnit id="Existing">)" + Repeat("<L>", 200000) + Repeat("</L>", 200000) +
                       "</CUnit></Catalog>");
    Write("Templates/Units/UnitData.xml",
          R"(<Catalog><CUnit id="#id#" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="overwrite"/></Catalog>)");
    Write("Custom Items/Units.csv", "id\nExisting\n");
    const std::string original = Read(catalog);
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.find("Reading from map data file")),
              "Reading from map data file UnitData.xml...\n\nFailed.\n");
    const std::string message = "ERROR: MapManager::Create: " + catalog + " is nested more than " +
                                std::to_string(MaxNestingDepth) + " levels deep.\n";
    EXPECT_EQ(run.err, message);
    EXPECT_EQ(Read("errorLog.txt"), message);
    EXPECT_EQ(Read(catalog), original);
    EXPECT_EQ(EntryNames(work.path() / "Maps/X.SC2Map/Base.SC2Data/GameData"), std::set<std::string>{"UnitData.xml"});
}

TEST_F(DeepTemplateTest, TemplateAtTheDeepestNestingSucceedsOnAOneMegabyteStack)
{
    // An address sanitizer makes every stack frame several times larger, so
    // the stack the tool needs at the bound is then no measure of the real
    // build's.
#ifdef CATALOG_FORGE_ADDRESS_SANITIZER
    GTEST_SKIP() << "stack frames of a sanitized build are no measure of the real build's";
#endif
    const DeepCatalogs catalogs = CatalogsNestedTo(MaxNestingDepth);
    Write("parameters.txt", "MapPath=X.SC2Map\n");
    Write("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml", catalogs.mapFile);
    Write("Templates/Units/UnitData.xml", catalogs.templateFile);
    Write("Custom Items/Units.csv", "id\na\n");
    RunOptions options;
    options.stackLimitBytes = 1024 * 1024;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ASSERT_TRUE(run.verdictSeen) << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    EXPECT_EQ(run.err, "");
    // Each leaf was merged in turn into the map's one leaf, the last one
    // made (i=2, j=2) last.
    const std::string map = Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml");
    EXPECT_NE(map.find(R"(<Leaf value="2-2" />)"), std::string::npos);
    EXPECT_EQ(map.find("old"), std::string::npos);
    const std::string output = Read("Output/UnitData.xml");
    EXPECT_NE(output.find("<CUnit id=\"Loops\">\n\t<Leaf value=\"1\" />\n</CUnit>\n"), std::string::npos);
}

}  // namespace
