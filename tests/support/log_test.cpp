// The error log is process-wide state that is set once, so every case runs in
// a child process of its own (a death test that exits normally).
#include <cstdlib>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <boost/filesystem/operations.hpp>

#include "scratch_dir.h"
#include "support/constants.h"
#include "support/log.h"

namespace {

using testing::ExitedWithCode;
using testing::StrEq;

// Each case gets its own scratch folder; the child changes into it, so the log opened by name is
// created there and the parent can read it after the child exits.
class ErrorLogTest : public testing::Test {
protected:
    // The fast style forks the child straight from the running test, so the child changes into the
    // same folder that the parent reads afterwards.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "fast"); }
    TempDir folder;
};

// Runs the body in a child whose working directory is the scratch folder.
#define IN_CHILD(body, expectedStderr)                                  \
    EXPECT_EXIT(                                                        \
        {                                                               \
            if (chdir(folder.path().c_str()) != 0) std::exit(2);        \
            body;                                                       \
            std::exit(0);                                               \
        },                                                              \
        ExitedWithCode(0), expectedStderr)

TEST_F(ErrorLogTest, FileHoldsOnlyTheFirstMessageWhileStderrShowsAll)
{
    IN_CHILD(
        {
            OpenErrorLog(ErrorLogFile);
            LogError("ERROR: One: first.");
            LogError("ERROR: Two: second.");
            LogError("ERROR: Three: third.");
        },
        StrEq("ERROR: One: first.\nERROR: Two: second.\nERROR: Three: third.\n"));
    // Only the first message reaches the file, although stderr got all three.
    EXPECT_EQ(ReadFile(folder.path() / "errorLog.txt"), "ERROR: One: first.\n");
}

TEST_F(ErrorLogTest, OpeningEmptiesAnEarlierLog)
{
    WriteFile(folder.path() / "errorLog.txt", "ERROR: old run\n");
    // Opening alone empties the old log and writes nothing to stderr.
    IN_CHILD({ OpenErrorLog(ErrorLogFile); }, StrEq(""));
    EXPECT_EQ(ReadFile(folder.path() / "errorLog.txt"), "");
}

TEST_F(ErrorLogTest, MessageWithLineEndsIsWrittenUnchangedPlusOneLineEnd)
{
    IN_CHILD(
        {
            OpenErrorLog(ErrorLogFile);
            LogError("XML [a.xml] parsed with errors.\nline two\n\n");
        },
        StrEq("XML [a.xml] parsed with errors.\nline two\n\n\n"));
    // The message's own line ends are kept and one more is added, so "line two\n\n" is written as
    // "line two\n\n\n".
    EXPECT_EQ(ReadFile(folder.path() / "errorLog.txt"), "XML [a.xml] parsed with errors.\nline two\n\n\n");
}

TEST_F(ErrorLogTest, BeforeOpeningOnlyTheNotInitializedMessageIsWritten)
{
    WriteFile(folder.path() / "errorLog.txt", "untouched\n");
    // Without an OpenErrorLog call, the message is replaced on stderr by the not-initialized
    // notice.
    IN_CHILD({ LogError("ERROR: X: lost."); },
             StrEq("ERROR: LogError: logging system has not been initialized.\n"));
    EXPECT_EQ(ReadFile(folder.path() / "errorLog.txt"), "untouched\n");
}

TEST_F(ErrorLogTest, LogThatIsAFolderLeavesLoggingUninitialized)
{
    // A folder with the log's name makes opening fail.
    boost::filesystem::create_directory(folder.path() / "errorLog.txt");
    // This body uses its own exit instead of IN_CHILD so that it can test loggingInitialized: exit
    // code 3 means opening set the flag despite the folder.
    EXPECT_EXIT(
        {
            if (chdir(folder.path().c_str()) != 0) std::exit(2);
            OpenErrorLog(ErrorLogFile);
            std::exit(loggingInitialized ? 3 : 0);
        },
        ExitedWithCode(0), StrEq(""));
}

}  // namespace
