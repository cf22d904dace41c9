// The "Output" files a batch keeps open from item to item.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// One call that the preloaded fault library recorded: its number, kind and
// path.
struct RecordedCall {
    std::string number;
    std::string kind;
    std::string path;
};

std::vector<RecordedCall> ReadRecord(const boost::filesystem::path& file)
{
    std::vector<RecordedCall> calls;
    std::ifstream in(file.string());
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        RecordedCall call;
        std::string function;
        std::getline(fields, call.number, '\t');
        std::getline(fields, call.kind, '\t');
        std::getline(fields, function, '\t');
        std::getline(fields, call.path, '\t');
        calls.push_back(call);
    }
    return calls;
}

// Another program removes an "Output" file while the batch holds it open:
// the items after that go to a new file at its path, as when every item
// opened the file itself, instead of into the removed one.
TEST_F(OutputFilesTest, FileRemovedDuringTheBatchGetsTheItemsAfterIt)
{
    Write("Templates/Units/First.xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    Write("Templates/Units/Second.xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    Write("Custom Items/Units.csv", "id\na\nb\nc\n");
    TempDir records;
    const auto runWith = [&](std::vector<std::pair<std::string, std::string>> environment) {
        boost::filesystem::remove_all(work.path() / "Output");
        environment.emplace_back("CF_FAULT_PATHS", (work.path() / "Output").string());
        RunOptions options;
        options.preloadLibraries = {FAULT_INJECTION_LIB};
        options.environment = environment;
        return RunTool(CATALOG_FORGE_EXE, work.path(), options);
    };
    // The first item opens one file, then the other: the first file is
    // removed just before the second is opened, once the first item's
    // objects are in it.
    const boost::filesystem::path record = records.path() / "calls.txt";
    ASSERT_TRUE(runWith({{"CF_FAULT_RECORD", record.string()}}).verdictSeen);
    std::vector<RecordedCall> creates;
    for (const RecordedCall& call : ReadRecord(record)) {
        if (call.kind == "create") {
            creates.push_back(call);
        }
    }
    ASSERT_GE(creates.size(), 2u);
    ASSERT_NE(creates[0].path, creates[1].path);
    const std::string removed = creates[0].path;
    const std::string other = creates[1].path;

    const ToolRun run = runWith({{"CF_FAULT_MODE", "remove"}, {"CF_FAULT_AT", creates[1].number},
                                 {"CF_FAULT_REMOVE", removed}});
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    ASSERT_TRUE(boost::filesystem::exists(removed)) << "the items after the removal went nowhere: " << removed;
    EXPECT_EQ(ReadFile(removed), "<CUnit id=\"b\" />\n<CUnit id=\"c\" />\n") << removed;
    EXPECT_EQ(ReadFile(other), "<CUnit id=\"a\" />\n<CUnit id=\"b\" />\n<CUnit id=\"c\" />\n") << other;
}

}  // namespace
