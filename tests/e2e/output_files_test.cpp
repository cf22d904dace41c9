// The "Output" files a batch keeps open from item to item.
#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace {

using OutputFilesTest = EndToEndTest;

// More catalog files than the process may hold open at once: every one of
// them still gets the objects of every item, in item order.
TEST_F(OutputFilesTest, TemplateOfMoreCatalogsThanTheOpenFileLimitRuns)
{
    constexpr int catalogs = 600;
    for (int i = 0; i < catalogs; ++i) {
        Write("Templates/Units/C" + std::to_string(i) + ".xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    }
    Write("Custom Items/Units.csv", "id\na\nb\n");
    RunOptions options;
    options.openFileLimit = 256;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    EXPECT_EQ(EntryNames(work.path() / "Output").size(), static_cast<std::size_t>(catalogs));
    for (int i = 0; i < catalogs; ++i) {
        const std::string name = "Output/C" + std::to_string(i) + ".xml";
        ASSERT_EQ(Read(name), "<CUnit id=\"a\" />\n<CUnit id=\"b\" />\n") << name;
    }
}

}  // namespace
