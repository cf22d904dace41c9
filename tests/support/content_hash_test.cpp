/*
 * Checks that ContentHasher's print of a byte sequence, which holds its size, depends only on the
 * bytes and not on how they are split across Add calls. It also checks that PrintOfFile prints a
 * regular file read whole, and returns false with an error code for a missing path, a folder or a
 * named pipe.
 */
#include "support/content_hash.h"

#include <string>
#include <vector>

#include <sys/stat.h>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

// cuts are ascending offsets into text; each piece runs from the previous cut to this one, and the
// last piece runs to the end. For example, {7, 8, 9} feeds 0–7, 7–8, 8–9 and 9–300. A repeated
// offset such as {0, 0, 150} feeds empty pieces.
ContentPrint PrintInPieces(const std::string& text, const std::vector<std::size_t>& cuts)
{
    ContentHasher hasher;
    std::size_t from = 0;
    for (const std::size_t cut : cuts) {
        hasher.Add(text.data() + from, cut - from);
        from = cut;
    }
    hasher.Add(text.data() + from, text.size() - from);
    return hasher.Print();
}

TEST(ContentHashTest, ThePrintOfTheBytesIsTheSameHoweverTheyComeInPieces)
{
    std::string text;
    for (int i = 0; i < 300; ++i) {
        text += static_cast<char>('a' + i % 26);
    }
    const ContentPrint whole = PrintInPieces(text, {});
    EXPECT_EQ(whole.size, 300u);
    const std::vector<std::vector<std::size_t>> cuts = {
        {1}, {7, 8, 9}, {31}, {32}, {33, 64, 65}, {100, 101, 102, 103, 104, 299}, {0, 0, 150}};
    for (const auto& pieces : cuts) {
        EXPECT_EQ(PrintInPieces(text, pieces), whole) << pieces.size() << " cuts from " << pieces.front();
    }
    // A byte changed, moved, added or taken away gives another print.
    for (std::string other : {text.substr(1), text + "z", "b" + text.substr(1), text.substr(1) + "a"}) {
        EXPECT_NE(PrintInPieces(other, {}), whole) << other.size();
    }
    // Equal bytes of different lengths must still give different prints.
    EXPECT_NE(PrintInPieces(std::string(40, '\0'), {}), PrintInPieces(std::string(41, '\0'), {}));
}

TEST(ContentHashTest, AFileIsPrintedWholeAndAnythingElseIsAnError)
{
    TempDir folder;
    const std::string text(100000, 'c');
    WriteFile(folder.path() / "file", text);
    ContentPrint print;
    boost::system::error_code error;
    ASSERT_TRUE(PrintOfFile(folder.path() / "file", print, error)) << error.message();
    EXPECT_EQ(print, PrintInPieces(text, {}));
    EXPECT_FALSE(PrintOfFile(folder.path() / "missing", print, error));
    EXPECT_EQ(error, boost::system::errc::no_such_file_or_directory);
    // Neither a folder nor a named pipe is a file that a save wrote; the pipe
    // is not waited for.
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    // An empty name refers to the folder itself.
    for (const char* name : {"pipe", ""}) {
        EXPECT_FALSE(PrintOfFile(folder.path() / name, print, error)) << name;
    }
}

}  // namespace
