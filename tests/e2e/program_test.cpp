// The program's entry: the error log, the verdict, the pause and the exit code.
#include <boost/filesystem/operations.hpp>

#include "e2e.h"

namespace {

using ProgramTest = EndToEndTest;

TEST_F(ProgramTest, ErrorLogThatIsAFolderEndsAtOnceWithExitCodeOne)
{
    // A folder where the error log goes ends the run before it prints anything and before any
    // verdict.
    boost::filesystem::create_directory(work.path() / "errorLog.txt");
    const ToolRun run = Run();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(run.verdictSeen);
}

TEST_F(ProgramTest, ErrorLogThatIsALinkToAFileIsWrittenThroughTheLink)
{
    Write("Logs/run.txt", "left over from an earlier run\n");
    // The relative target resolves against the link's folder, the working folder.
    boost::filesystem::create_symlink("Logs/run.txt", work.path() / "errorLog.txt");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    EXPECT_TRUE(boost::filesystem::is_symlink(work.path() / "errorLog.txt"));
    // The leftover text is replaced by this run's stderr, and the link itself stays a link.
    EXPECT_EQ(Read("Logs/run.txt"), run.err);
    EXPECT_NE(run.err, "");
}

TEST_F(ProgramTest, FailedRunEndsItsLinePrintsTheVerdictAndPauses)
{
    // An empty working folder: no "Custom Items" to make items from.
    Write("errorLog.txt", "left over from an earlier run\n");
    const ToolRun run = Run();
    ASSERT_TRUE(run.verdictSeen) << run.out << run.err;
    EXPECT_TRUE(run.pausingAfterVerdict);
    EXPECT_EQ(run.out.substr(run.out.size() - 9), "\nFailed.\n") << run.out;
    // rfind from position 0 only matches a prefix.
    EXPECT_EQ(run.err.rfind("ERROR: ReadAndCreateCustomItems: ", 0), 0u) << run.err;
    // The log holds only this run's messages, not the leftover line.
    EXPECT_EQ(Read("errorLog.txt"), run.err);
}

TEST_F(ProgramTest, ExitCodeIsZeroAfterTheTenMinutePause)
{
    const ToolRun run = RunToExit();
    ASSERT_TRUE(run.exited) << run.out << run.err;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.verdictSeen);
    // The pause is one recorded sleep of 600000 ms, that is 10 × 60 × 1000.
    EXPECT_EQ(Sleeps(), "600000\n");
}

}  // namespace
