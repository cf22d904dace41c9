/*
 * Tests CopyDirectoryAndContents, which copies a folder tree to a destination that must not exist
 * yet. On a refused source or destination it logs one error and copies nothing. During the copy,
 * each entry that fails, including a link that leads back into the source or the destination,
 * gives one "ERROR: CopyDirectoryAndContents:" line on stderr while the rest is still copied, and
 * the call then returns false. The tests work with relative paths inside the fixture's scratch
 * folder. Tree and Lines turn results into sets, so the order of listing and logging does not
 * matter.
 */
#include "support/directory_copy.h"

#include <set>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// Every entry below root as "relative/path" (folders end in "/") with a
// file's content, sorted so that the listing order does not matter.
std::set<std::string> Tree(const fs::path& root)
{
    std::set<std::string> entries;
    for (fs::recursive_directory_iterator entry(root); entry != fs::recursive_directory_iterator(); ++entry) {
        const std::string relative = fs::relative(entry->path(), root).string();
        // Checked before is_directory because status() follows the link; a link that was copied as
        // a link shows up here instead of as a folder.
        if (fs::is_symlink(entry->symlink_status())) {
            entries.insert(relative + " -> link");
        } else if (fs::is_directory(entry->status())) {
            entries.insert(relative + "/");
        } else {
            entries.insert(relative + ": " + ReadFile(entry->path()));
        }
    }
    return entries;
}

std::multiset<std::string> Lines(const std::string& text)
{
    std::multiset<std::string> lines;
    // Only lines that end in '\n' are collected; the multiset keeps duplicates, so a message
    // logged twice counts twice.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.insert(text.substr(start, end - start));
    }
    return lines;
}

// The message for a link that leads into a folder which is still being copied; folder is where the
// link leads.
std::string LoopMessage(const std::string& link, const std::string& folder)
{
    return "ERROR: CopyDirectoryAndContents: " + link + " leads back into the copy in progress (to " + folder +
           "), so its copy would never end.";
}

class DirectoryCopyTest : public testing::Test {
protected:
    ScratchDir scratch;
};

TEST_F(DirectoryCopyTest, CopiesFilesAndNestedFoldersWithTheirNames)
{
    WriteFile("My.SC2Map/MapInfo", "info");
    WriteFile("My.SC2Map/Base.SC2Data/GameData/UnitData.xml", "<Catalog/>");
    WriteFile("My.SC2Map/Base.SC2Data/GameData/back\\slash.xml", "kept as one name");
    fs::create_directories("My.SC2Map/Base.SC2Data/Empty");
    ConsoleCapture console;
    EXPECT_TRUE(CopyDirectoryAndContents("My.SC2Map", "Copy.SC2Map"));
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_EQ(Tree("Copy.SC2Map"), Tree("My.SC2Map"));
    // MapInfo, Base.SC2Data/, GameData/, UnitData.xml, the backslash name as one file, and Empty/.
    EXPECT_EQ(Tree("Copy.SC2Map").size(), 6u);
}

TEST_F(DirectoryCopyTest, EmptySourceGivesAnEmptyDestination)
{
    fs::create_directory("Empty");
    ConsoleCapture console;
    EXPECT_TRUE(CopyDirectoryAndContents("Empty", "Copy"));
    EXPECT_EQ(console.Stderr(), "");
    EXPECT_TRUE(fs::is_directory("Copy"));
    EXPECT_TRUE(fs::is_empty("Copy"));
}

TEST_F(DirectoryCopyTest, FailedEntryIsLoggedOnceAndTheRestIsCopied)
{
    WriteFile("Src/a.txt", "a");
    WriteFile("Src/Sub/b.txt", "b");
    WriteFile("Src/Sub/Deeper/c.txt", "c");
    WriteFile("Src/z.txt", "z");
    // copy_file cannot read through a link to nothing, also as root.
    fs::create_symlink("nowhere", "Src/Sub/dangling");
    ConsoleCapture console;
    EXPECT_FALSE(CopyDirectoryAndContents("Src", "Dst"));
    const std::string& err = console.Stderr();
    EXPECT_EQ(err.rfind("ERROR: CopyDirectoryAndContents: ", 0), 0u) << err;
    EXPECT_NE(err.find("Src/Sub/dangling"), std::string::npos) << err;
    // The link is handed to the file copy, whose failure names the cause.
    EXPECT_NE(err.find("copy_file: No such file or directory"), std::string::npos) << err;
    // The only newline is the last character, so the failure is one line.
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    const std::set<std::string> expected = {"a.txt: a",       "z.txt: z",      "Sub/", "Sub/b.txt: b",
                                            "Sub/Deeper/", "Sub/Deeper/c.txt: c"};
    // Everything except the dangling link is copied, including the entries beside it and below it
    // in Sub.
    EXPECT_EQ(Tree("Dst"), expected);
}

// Two links to "." alone would make 2^40 folders before the paths grow too
// long: each link back up is one failed entry, and a link to a folder
// elsewhere is still copied as a folder.
TEST_F(DirectoryCopyTest, LinkBackToAFolderBeingCopiedIsAFailedEntry)
{
    WriteFile("Src/a.txt", "a");
    WriteFile("Src/Sub/b.txt", "b");
    WriteFile("Elsewhere/c.txt", "c");
    // From Src, "." leads to Src; from Src/Sub, ".." also leads to Src. The link to Elsewhere lies
    // outside the copy.
    fs::create_symlink(".", "Src/here");
    fs::create_symlink(".", "Src/again");
    fs::create_symlink("..", "Src/Sub/up");
    fs::create_symlink("../../Elsewhere", "Src/Sub/elsewhere");
    ConsoleCapture console;
    EXPECT_FALSE(CopyDirectoryAndContents("Src", "Dst"));
    EXPECT_EQ(Lines(console.Stderr()), (std::multiset<std::string>{LoopMessage("Src/here", "Src"),
                                                                   LoopMessage("Src/again", "Src"),
                                                                   LoopMessage("Src/Sub/up", "Src")}));
    const std::set<std::string> expected = {"a.txt: a", "Sub/", "Sub/b.txt: b", "Sub/elsewhere/",
                                            "Sub/elsewhere/c.txt: c"};
    // Elsewhere's contents are copied as a real folder under Sub/elsewhere.
    EXPECT_EQ(Tree("Dst"), expected);
}

// A link to the folder that holds the destination would copy the copy as it
// grows.
TEST_F(DirectoryCopyTest, LinkToWhereTheCopyIsWrittenIsAFailedEntry)
{
    WriteFile("Src/a.txt", "a");
    WriteFile("note.txt", "n");
    // ".." from Src is the folder holding both Src and Dst. Inside it, Src leads back to the
    // source and Dst leads into the copy being written, so those two are refused while note.txt is
    // copied.
    fs::create_symlink("..", "Src/up");
    ConsoleCapture console;
    EXPECT_FALSE(CopyDirectoryAndContents("Src", "Dst"));
    EXPECT_EQ(Lines(console.Stderr()),
              (std::multiset<std::string>{LoopMessage("Src/up/Src", "Src"), LoopMessage("Src/up/Dst", "Dst")}));
    const std::set<std::string> expected = {"a.txt: a", "up/", "up/note.txt: n"};
    EXPECT_EQ(Tree("Dst"), expected);
}

TEST_F(DirectoryCopyTest, RefusedPreconditionsLogOneMessageAndCopyNothing)
{
    WriteFile("Src/a.txt", "a");
    WriteFile("file.txt", "not a folder");
    fs::create_directory("Existing");
    // A missing source, a source that is a file, and an existing destination: each is refused with
    // one line.
    const struct {
        const char* source;
        const char* destination;
        std::string message;
    } cases[] = {
        {"Missing", "Dst",
         "ERROR: CopyDirectoryAndContents: Source directory Missing does not exist or is not a directory.\n"},
        {"file.txt", "Dst",
         "ERROR: CopyDirectoryAndContents: Source directory file.txt does not exist or is not a directory.\n"},
        {"Src", "Existing", "ERROR: CopyDirectoryAndContents: Destination directory Existing already exists.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << " to " << c.destination);
        ConsoleCapture console;
        const bool copied = CopyDirectoryAndContents(c.source, c.destination);
        EXPECT_EQ(console.Stderr(), c.message);
        EXPECT_FALSE(copied);
    }
    EXPECT_FALSE(fs::exists("Dst"));
    // Existing was not written into, and no Dst was made by any of the cases.
    EXPECT_TRUE(fs::is_empty("Existing"));
}

TEST_F(DirectoryCopyTest, DestinationWithoutParentReportsTheLibraryError)
{
    WriteFile("Src/a.txt", "a");
    ConsoleCapture console;
    // The parent folders "No/Such" do not exist; the copy does not create them, so making the
    // destination fails.
    EXPECT_FALSE(CopyDirectoryAndContents("Src", "No/Such/Dst"));
    const std::string& err = console.Stderr();
    // The message starts with the library's own error text, which names the failing call and the
    // path.
    EXPECT_EQ(err.rfind("ERROR: CopyDirectoryAndContents: boost::filesystem::create_directory", 0), 0u) << err;
    EXPECT_NE(err.find("No/Such/Dst"), std::string::npos) << err;
    EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
    EXPECT_FALSE(fs::exists("No"));
}

}  // namespace
