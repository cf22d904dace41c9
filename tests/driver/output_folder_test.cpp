/*
 * Tests ClearOutputDirectory in a scratch folder. A missing Output folder is created with nothing
 * printed, and only regular files directly inside with the exact lowercase .xml ending are
 * deleted. An Output that is a file or a dangling link gives one error line naming it.
 */
#include "driver/output_folder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

TEST(OutputFolderTest, MissingOutputIsCreated)
{
    ScratchDir scratch;
    ConsoleCapture console;
    EXPECT_TRUE(ClearOutputDirectory());
    EXPECT_TRUE(fs::is_directory("Output"));
    EXPECT_EQ(console.Stdout(), "");
    EXPECT_EQ(console.Stderr(), "");
}

TEST(OutputFolderTest, OnlyRegularXmlFilesDirectlyInsideAreDeleted)
{
    ScratchDir scratch;
    // old.xml becomes a folder holding inner.xml; neither is deleted, as the folder is no regular
    // file and its content is not directly inside.
    for (const std::string name : {"Units.xml", ".xml", "Units.XML", "notes.txt", "Units.xml.bak", "README",
                                   "old.xml/inner.xml"}) {
        WriteFile("Output/" + name, "x");
    }
    // A link ending in .xml that points nowhere is kept, since it is no regular file.
    fs::create_symlink("missing-target", "Output/dangling.xml");
    ConsoleCapture console;
    EXPECT_TRUE(ClearOutputDirectory());
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_FALSE(fs::exists("Output/Units.xml"));
    EXPECT_FALSE(fs::exists("Output/.xml"));
    for (const std::string name : {"Units.XML", "notes.txt", "Units.xml.bak", "README", "old.xml/inner.xml"}) {
        EXPECT_TRUE(fs::exists("Output/" + name)) << name;
    }
    EXPECT_TRUE(fs::is_symlink("Output/dangling.xml"));
}

TEST(OutputFolderTest, FileSystemErrorIsReported)
{
    const struct {
        std::string what;
        void (*prepare)();
    } cases[] = {
        {"Output is a file", [] { WriteFile("Output", "not a folder"); }},
        {"Output is a dangling link", [] { fs::create_symlink("missing-target", "Output"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir scratch;
        c.prepare();
        ConsoleCapture console;
        const bool cleared = ClearOutputDirectory();
        const std::string& err = console.Stderr();
        EXPECT_FALSE(cleared);
        // The message starts with the function's prefix and ends with a full stop and newline; its
        // middle is not fixed.
        EXPECT_EQ(err.rfind("ERROR: ClearOutputDirectory: ", 0), 0u) << err;
        EXPECT_NE(err.find("\"Output\""), std::string::npos) << err;
        EXPECT_EQ(err.substr(err.size() - 2), ".\n") << err;
        EXPECT_EQ(console.Stdout(), "");
    }
}

}  // namespace
