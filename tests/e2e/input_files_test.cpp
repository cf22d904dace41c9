// What the program reads and writes besides the map: files that are no
// regular files, byte order marks, a map path with a NUL byte in it and a
// parameters file whose read fails.
#include <sys/stat.h>

#include <string>

#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace fs = boost::filesystem;

namespace {

using InputFilesTest = EndToEndTest;

TEST_F(InputFilesTest, NamedPipeCountsAsAFileThatCannotBeOpenedWhereverItStands)
{
    // Tail of the message a failed XML load prints after the file's path; the template case
    // appends it to its own path.
    const std::string notFound = "] parsed with errors.\nError description: File was not found\n"
                                 "Error offset: 0 (error at [......]\n\n\n";
    // Per case: the path, under the case folder, that becomes a named pipe; the exact stderr,
    // which is also the error log's content; and text that stdout must contain.
    const struct {
        std::string pipe;
        std::string err;
        std::string outEnd;
    } cases[] = {
        {"parameters.txt", "",
         "Parameters file \"parameters.txt\" could not be opened. Output will NOT be copied to a map.\n"
         "MapPath: NONE. Output will NOT be copied to a map.\n"},
        {"Custom Items/Units.csv", "ERROR: ReadCustomItems: failed to open Custom Items/Units.csv\n", "\n\nFailed.\n"},
        {"Templates/Units/UnitData.xml", "ERROR: Template::Create: XML [Templates/Units/UnitData.xml" + notFound,
         "Creating template from path Templates/Units...\n\nFailed.\n"},
        {"Output/UnitData.xml", "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n",
         "Creating CustomItem \"Units:a\"...done.\n\nFailed.\n"},
        // The error log: the run ends at once, as for a folder there.
        {"errorLog.txt", "", ""},
    };
    // Each case gets its own copy of the fixture, so a pipe left by one case never reaches the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipe);
        TempDir caseFolder;
        CopyTree(FixturePath("transcript"), caseFolder.path());
        const fs::path pipe = caseFolder.path() / c.pipe;
        // Every case runs without a parameters file, so none merges into a map; in the first case
        // the pipe takes its place.
        fs::remove(caseFolder.path() / "parameters.txt");
        // mkfifo fails on an existing path, so the fixture's file there goes first.
        fs::remove(pipe);
        fs::create_directories(pipe.parent_path());
        ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
        RunOptions options;
        // Opening a pipe for reading blocks until a writer opens it; if the tool did so, the
        // timeout turns the hang into the failure checked next.
        options.timeout = std::chrono::seconds(20);
        const ToolRun run = RunTool(CATALOG_FORGE_EXE, caseFolder.path(), options);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.err, c.err);
        if (c.pipe == "errorLog.txt") {
            EXPECT_TRUE(run.exited);
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.out, "");
            continue;
        }
        // Without a verdict, stdout can be shorter than the verdict, and the substr below would
        // throw, so the case stops here.
        EXPECT_TRUE(run.verdictSeen) << run.out;
        if (!run.verdictSeen) {
            continue;
        }
        // Only the parameters case has no error: a parameters file that cannot be opened is no
        // failure, so that run ends in Success.
        const std::string verdict = c.err.empty() ? "Success!\n" : "Failed.\n";
        EXPECT_EQ(run.out.substr(run.out.size() - verdict.size()), verdict) << run.out;
        EXPECT_NE(run.out.find(c.outEnd), std::string::npos) << run.out;
        if (!c.err.empty()) {
            EXPECT_EQ(ReadFile(caseFolder.path() / "errorLog.txt"), c.err);
        }
    }
}

TEST_F(InputFilesTest, ByteOrderMarksOfTheParametersAndCsvFilesAreNoPartOfTheirFirstLines)
{
    LayOut("transcript");
    Write("parameters.txt", "\xEF\xBB\xBFMapPath=X.SC2Map\r\n");
    Write("Custom Items/Units.csv", "\xEF\xBB\xBFid\r\na\r\nb\r\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    // The map path reads X.SC2Map, without the mark before it or the CR after it, and is looked up
    // under Maps.
    EXPECT_NE(run.out.find("{\nMapPath: Maps/X.SC2Map. Output will be copied here.\n}\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.substr(run.out.size() - 10), "\nSuccess!\n") << run.out;
    // The header's first column is read as id despite the mark, so both rows merge as in the plain
    // fixture.
    EXPECT_EQ(Read("Maps/X.SC2Map/Base.SC2Data/GameData/UnitData.xml"), MergedUnitData);
}

TEST_F(InputFilesTest, MapPathWithANulByteIsFoundNowhere)
{
    LayOut("transcript");
    // What the text before the NUL byte names, as written and under "Maps".
    fs::create_directories(work.path() / "victim");
    fs::create_directories(work.path() / "Maps" / "victim");
    // The explicit length 14 (6 letters, the NUL, 7 for .SC2Map) keeps all of it; built from the
    // literal alone, the string would stop at the NUL.
    const std::string value("victim\0.SC2Map", 14);
    Write("parameters.txt", "MapPath=" + value + "\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    // The message shows the whole value, NUL and suffix included, under Maps, so neither folder
    // made above was taken.
    EXPECT_EQ(run.err, "ERROR: ReadArgs: map path does not exist: Maps/" + value + ".\n");
    EXPECT_EQ(run.out, "Reading program parameters from parameters.txt\n{\n\nFailed.\n");
    // The run fails before any backup is made.
    EXPECT_FALSE(Exists("Backup Files"));
}

TEST_F(InputFilesTest, ParametersFileWhoseReadFailsFailsTheRun)
{
    LayOut("transcript");
    fs::remove(work.path() / "parameters.txt");
    // A regular file whose first read fails: the memory of the reading
    // process at address 0.
    fs::create_symlink("/proc/self/mem", work.path() / "parameters.txt");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.err, "ERROR: ReadArgs: could not read parameters.txt to its end.\n");
    EXPECT_EQ(run.out, "Reading program parameters from parameters.txt\n{\n\nFailed.\n");
    // The run stops before any item, so no Output folder is made.
    EXPECT_FALSE(Exists("Output"));
}

}  // namespace
