/*
 * Checks that IsCompletePath accepts a path only when it has both a root name (a drive letter with
 * a colon, or a "//server" name) and a root directory after it. The table covers each part
 * missing, a malformed root name ("1:", "///server"), a drive in the middle of the path, and the
 * empty path.
 */
#include "support/complete_path.h"

#include <gtest/gtest.h>

namespace {

TEST(CompletePathTest, NeedsARootNameAndARootDirectory)
{
    const struct {
        const char* path;
        bool complete;
    } cases[] = {
        {"C:/Maps/X.SC2Map", true},
        {"z:/", true},
        {"C:\\Maps", true},
        {"//server/share/X.SC2Map", true},
        {"//server/", true},
        {"C:", false},
        {"C:Maps/X.SC2Map", false},
        {"1:/Maps", false},
        {"//server", false},
        {"///server/share", false},
        {"/X.SC2Map", false},
        {"X.SC2Map", false},
        {"Maps/C:/X.SC2Map", false},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path \"" << c.path << "\"");
        EXPECT_EQ(IsCompletePath(boost::filesystem::path(c.path)), c.complete);
    }
}

}  // namespace
