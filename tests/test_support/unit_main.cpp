#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"
#include "support/log.h"

// Unit tests run with the error log open on a scratch file, so every message
// of the code under test reaches standard error, where the tests read it.
int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    EchoFailuresDuringCaptures();
    TempDir logFolder;
    OpenErrorLog(logFolder.path() / "errorLog.txt");
    return RUN_ALL_TESTS();
}
