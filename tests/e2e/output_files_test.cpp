// The "Output" files a batch keeps open from item to item.
#include <algorithm>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"
#include "fault_runs.h"

namespace {

class OutputFilesTest : public EndToEndTest {
protected:
    // A template of the given number of catalog files C0.xml, C1.xml, ...,
    // each of one object named by the item's id, and its csv file.
    void WriteCatalogsTemplate(int catalogs, const std::string& csv)
    {
        for (int i = 0; i < catalogs; ++i) {
            Write("Templates/Units/C" + std::to_string(i) + ".xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
        }
        Write("Custom Items/Units.csv", csv);
    }

    // The run succeeded and every catalog's Output file holds the content.
    void ExpectEveryCatalogWritten(const ToolRun& run, int catalogs, const std::string& content) const
    {
        ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
        EXPECT_EQ(EntryNames(work.path() / "Output").size(), static_cast<std::size_t>(catalogs));
        for (int i = 0; i < catalogs; ++i) {
            const std::string name = "Output/C" + std::to_string(i) + ".xml";
            ASSERT_EQ(Read(name), content) << name;
        }
    }
};

// More catalog files than the process may hold open at once: every one of
// them still gets the objects of every item, in item order.
TEST_F(OutputFilesTest, TemplateOfMoreCatalogsThanTheOpenFileLimitRuns)
{
    constexpr int catalogs = 600;
    WriteCatalogsTemplate(catalogs, "id\na\nb\n");
    RunOptions options;
    options.openFileLimit = 256;
    const ToolRun run = RunTool(CATALOG_FORGE_EXE, work.path(), options);
    ExpectEveryCatalogWritten(run, catalogs, "<CUnit id=\"a\" />\n<CUnit id=\"b\" />\n");
}

// A run in the scratch folder with the fault library counting the calls on
// "Output", which is removed first, so that every run counts the same calls.
FaultRun RunCountingOutputCalls(const boost::filesystem::path& work, FaultOptions faults = FaultOptions(),
                                RunOptions options = RunOptions())
{
    boost::filesystem::remove_all(work / "Output");
    faults.paths = (work / "Output").string();
    return RunWithFaults(work, faults, options);
}

std::vector<Call> CallsOfKind(const std::vector<Call>& calls, const std::string& kind)
{
    std::vector<Call> found;
    std::copy_if(calls.begin(), calls.end(), std::back_inserter(found),
                 [&](const Call& call) { return call.kind == kind; });
    return found;
}

FaultOptions Acting(const Call& call, const std::string& mode)
{
    FaultOptions faults;
    faults.actions = {std::to_string(call.number) + ":" + mode};
    return faults;
}

// Every write of the batch has been flushed; the last bytes can still fail
// at the close, as a network file system reports them: the run fails before
// it counts its items, and the map is not saved.
TEST_F(OutputFilesTest, HeldFileWhoseCloseFailsAtTheEndFailsTheRunAndTheMapIsNotSaved)
{
    LayOut("transcript");
    const std::string catalog = "Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml";
    const std::string original = Read(catalog);
    const std::vector<Call> closes = CallsOfKind(RunCountingOutputCalls(work.path()).calls, "close");
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(closes[0].path, "Output/UnitData.xml");

    Write(catalog, original);
    const ToolRun run = RunCountingOutputCalls(work.path(), Acting(closes[0], "fail")).run;
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "ERROR: CustomItem::Output: could not write to \"Output/UnitData.xml\".\n");
    const std::string end = "Merging map X.SC2Map with CustomItem Units:b... done.\n\n\nFailed.\n";
    EXPECT_EQ(run.out.substr(run.out.size() - end.size()), end) << run.out;
    EXPECT_EQ(Read(catalog), original);
}

// A held file closed to make room for another fails the item that needed
// the room when its close fails.
TEST_F(OutputFilesTest, HeldFileWhoseCloseFailsWhenItMakesRoomFailsTheRun)
{
    WriteCatalogsTemplate(20, "id\na\nb\n");
    RunOptions options;
    options.openFileLimit = 64;
    const FaultRun counted = RunCountingOutputCalls(work.path(), FaultOptions(), options);
    ASSERT_TRUE(counted.run.verdictSeen);
    const std::vector<Call> closes = CallsOfKind(counted.calls, "close");
    ASSERT_FALSE(closes.empty());
    // The first close is one that made room: files are opened after it.
    ASSERT_LT(closes[0].number, CallsOfKind(counted.calls, "create").back().number);

    const ToolRun run = RunCountingOutputCalls(work.path(), Acting(closes[0], "fail"), options).run;
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    const std::string name = boost::filesystem::path(closes[0].path).filename().string();
    EXPECT_EQ(run.err, "ERROR: CustomItem::Output: could not write to \"Output/" + name + "\".\n");
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    EXPECT_EQ(run.out.find("Total number of items created"), std::string::npos) << run.out;
}

// At an open-file limit of 64 a quarter of it, 16 files, is held: every
// catalog of a larger template still gets every item, and the batch ends by
// closing the 16 it holds.
TEST_F(OutputFilesTest, AQuarterOfASmallOpenFileLimitIsHeld)
{
    constexpr int catalogs = 100;
    WriteCatalogsTemplate(catalogs, "id\na\nb\nc\n");
    RunOptions options;
    options.openFileLimit = 64;
    const FaultRun counted = RunCountingOutputCalls(work.path(), FaultOptions(), options);
    ExpectEveryCatalogWritten(counted.run, catalogs,
                              "<CUnit id=\"a\" />\n<CUnit id=\"b\" />\n<CUnit id=\"c\" />\n");
    const std::vector<Call>& calls = counted.calls;
    const auto lastWrite =
        std::find_if(calls.rbegin(), calls.rend(), [](const Call& call) { return call.kind != "close"; });
    EXPECT_EQ(std::distance(calls.rbegin(), lastWrite), 16);
}

// Another program removes an "Output" file while the batch holds it open:
// the items after that go to a new file at its path, as when every item
// opened the file itself, instead of into the removed one.
TEST_F(OutputFilesTest, FileRemovedDuringTheBatchGetsTheItemsAfterIt)
{
    Write("Templates/Units/First.xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    Write("Templates/Units/Second.xml", R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    Write("Custom Items/Units.csv", "id\na\nb\nc\n");
    // The first item opens one file, then the other: the first file is
    // removed just before the second is opened, once the first item's
    // objects are in it.
    const std::vector<Call> creates = CallsOfKind(RunCountingOutputCalls(work.path()).calls, "create");
    ASSERT_GE(creates.size(), 2u);
    ASSERT_NE(creates[0].path, creates[1].path);
    const std::string removed = (work.path() / creates[0].path).string();
    const std::string other = (work.path() / creates[1].path).string();

    FaultOptions removal = Acting(creates[1], "remove");
    removal.environment = {{"CF_FAULT_REMOVE", removed}};
    const ToolRun run = RunCountingOutputCalls(work.path(), removal).run;
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n");
    ASSERT_TRUE(boost::filesystem::exists(removed)) << "the items after the removal went nowhere: " << removed;
    EXPECT_EQ(ReadFile(removed), "<CUnit id=\"b\" />\n<CUnit id=\"c\" />\n") << removed;
    EXPECT_EQ(ReadFile(other), "<CUnit id=\"a\" />\n<CUnit id=\"b\" />\n<CUnit id=\"c\" />\n") << other;
}

}  // namespace
