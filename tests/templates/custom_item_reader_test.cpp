#include "templates/custom_item_reader.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

using Rows = std::vector<CustomItemRow>;
using Fields = std::vector<std::string>;

class CustomItemReaderTest : public testing::Test {
protected:
    // Reads a csv file of the given content; the reading must succeed.
    Rows Read(const std::string& content)
    {
        WriteFile("Units.csv", content);
        Rows rows;
        EXPECT_TRUE(reader.ReadCustomItems("Units.csv", rows)) << content;
        return rows;
    }

    ScratchDir scratch;
    CustomItemReader reader;
};

TEST_F(CustomItemReaderTest, SplitLineKeepsEveryFieldAsWritten)
{
    const struct {
        std::string line;
        Fields fields;
    } cases[] = {
        {"", {}},
        {"A,,5", {"A", "", "5"}},
        {"A,", {"A", ""}},
        {",,", {"", "", ""}},
        {" A , B", {" A ", " B"}},
        {"\"A,B\",C", {"\"A", "B\"", "C"}},
        {"a\tb;c", {"a\tb;c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("line \"" + c.line + "\"");
        Fields fields;
        reader.SplitLine(c.line, fields);
        EXPECT_EQ(fields, c.fields);
    }
}

TEST_F(CustomItemReaderTest, SplitLineAppendsToTheList)
{
    Fields fields = {"kept"};
    reader.SplitLine("a,b", fields);
    EXPECT_EQ(fields, (Fields{"kept", "a", "b"}));
}

TEST_F(CustomItemReaderTest, DataLinesBecomeRowsOfTheHeaderColumns)
{
    const struct {
        std::string content;
        Rows rows;
    } cases[] = {
        {"id,name,cost\nA,,5\nB,x,6\n", {{{"cost", "5"}, {"id", "A"}, {"name", ""}}, {{"cost", "6"}, {"id", "B"}, {"name", "x"}}}},
        // Fields beyond the last column are ignored; columns the line lacks stay out of the row.
        {"id,name\nA,B,C\n", {{{"id", "A"}, {"name", "B"}}}},
        {"id,name,cost\nA\n", {{{"id", "A"}}}},
        {"id,name\nA,\n", {{{"id", "A"}, {"name", ""}}}},
        // The later of two columns of one name wins.
        {"id,id\nA,B\n", {{{"id", "B"}}}},
        {"id,x,id\nA,B\n", {{{"id", "A"}, {"x", "B"}}}},
        // Lines without characters are skipped, a line of one blank is an item.
        {"id\n\nA\n\n \n\n", {{{"id", "A"}}, {{"id", " "}}}},
        // A last line without a line feed still counts; a lone carriage return is text.
        {"id\nA", {{{"id", "A"}}}},
        {"id\nA\r", {{{"id", "A\r"}}}},
        {"id\nA\rB\n", {{{"id", "A\rB"}}}},
        // An empty header has no columns: every data line is a row without entries.
        {"\nA,B\nC\n", {{}, {}}},
        // A byte order mark at the start of the file is no part of the first column's name;
        // the same bytes anywhere else are text.
        {"\xEF\xBB\xBFid,cost\nA,1\n", {{{"cost", "1"}, {"id", "A"}}}},
        {"\xEF\xBB\xBF\r\nA\n", {{}}},
        {"id,\xEF\xBB\xBF" "cost\n\xEF\xBB\xBF\xEF\xBB\xBF" "A,1\n",
         {{{"\xEF\xBB\xBF" "cost", "1"}, {"id", "\xEF\xBB\xBF\xEF\xBB\xBF" "A"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("content \"" + c.content + "\"");
        EXPECT_EQ(Read(c.content), c.rows);
    }
}

TEST_F(CustomItemReaderTest, EachRowGetsItsLineInTheFile)
{
    // The header, empty lines and carriage-return line ends all count; a
    // lone carriage return ends no line.
    WriteFile("Units.csv", "\xEF\xBB\xBFid\r\nA\r\n\r\n\nB\rC\n\n \nD");
    Rows rows;
    std::vector<std::size_t> lineNumbers = {99};
    EXPECT_TRUE(reader.ReadCustomItems("Units.csv", rows, &lineNumbers));
    EXPECT_EQ(rows, (Rows{{{"id", "A"}}, {{"id", "B\rC"}}, {{"id", " "}}, {{"id", "D"}}}));
    EXPECT_EQ(lineNumbers, (std::vector<std::size_t>{2, 5, 7, 8}));
    WriteFile("Units.csv", "id\n\n");
    EXPECT_TRUE(reader.ReadCustomItems("Units.csv", rows, &lineNumbers));
    EXPECT_TRUE(lineNumbers.empty());
}

// Bytes are taken as they stand: the reader keeps what the check below
// refuses, so that the message can name it.
TEST_F(CustomItemReaderTest, FieldsKeepNulBytesAndBytesThatAreNotUtf8)
{
    EXPECT_EQ(Read(std::string("id,cost\nA\0B,12\x0B" "3\xE9\n", 18)),
              (Rows{{{"cost", "12\x0B" "3\xE9"}, {"id", std::string("A\0B", 3)}}}));
}

TEST(UnfitFieldProblemTest, UnicodeOfTheCharactersXmlAllowsIsFit)
{
    const std::string fit[] = {
        "",
        "plain ASCII ~!\x7F",
        "tab\tand\rcarriage return",
        "Caf\xC3\xA9",                          // U+00E9
        "\xC2\x80\xC2\x85\xDF\xBF",             // U+0080, U+0085, U+07FF
        "\xE0\xA0\x80\xED\x9F\xBF",             // U+0800, U+D7FF
        "\xEE\x80\x80\xEF\xBF\xBD",             // U+E000, U+FFFD
        "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF",     // U+10000, U+10FFFF
        "\xEF\xBB\xBF" "id",                    // a byte order mark is a character like any
    };
    for (const std::string& field : fit) {
        SCOPED_TRACE(testing::PrintToString(field));
        EXPECT_EQ(UnfitFieldProblem(field), "");
    }
}

TEST(UnfitFieldProblemTest, NulBytesForbiddenCharactersAndBytesThatAreNotUtf8AreNamed)
{
    const std::string notUtf8 = "a byte that is not UTF-8. Save the file as \"CSV UTF-8\".";
    const struct {
        std::string field;
        std::string problem;
    } cases[] = {
        {std::string("12\0" "34", 5), "a NUL byte."},
        {"a\x0B" "b", "the control character U+000B, which a catalog cannot hold."},
        {"\x01", "the control character U+0001, which a catalog cannot hold."},
        {"x\x1F", "the control character U+001F, which a catalog cannot hold."},
        {"\xEF\xBF\xBE", "the character U+FFFE, which a catalog cannot hold."},
        {"ok \xEF\xBF\xBF", "the character U+FFFF, which a catalog cannot hold."},
        {"Caf\xE9", notUtf8},                   // Windows-1252
        {"\x80", notUtf8},                      // a continuation byte alone
        {"\xC3", notUtf8},                      // cut short at the end
        {"\xE2\x82" "x", notUtf8},              // cut short before a character
        {"\xC0\xAF", notUtf8},                  // overlong "/"
        {"\xE0\x80\xAF", notUtf8},              // overlong "/"
        {"\xF0\x80\x80\xAF", notUtf8},          // overlong "/"
        {"\xED\xA0\x80", notUtf8},              // a surrogate, U+D800
        {"\xF4\x90\x80\x80", notUtf8},          // above U+10FFFF
        {"\xF5\x80\x80\x80", notUtf8},
        {"\xFF", notUtf8},
        // The first problem counts.
        {"\xE9\x0B", notUtf8},
        {"\x0B\xE9", "the control character U+000B, which a catalog cannot hold."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        EXPECT_EQ(UnfitFieldProblem(c.field), c.problem);
    }
}

TEST_F(CustomItemReaderTest, CrlfFilesReadLikeLfFiles)
{
    const Rows lf = Read("id,name,cost\nA,,5\n\nB,x y,\n");
    const Rows crlf = Read("id,name,cost\r\nA,,5\r\n\r\nB,x y,\r\n");
    ASSERT_EQ(lf.size(), 2u);
    EXPECT_EQ(crlf, lf);
    EXPECT_EQ(lf[1], (CustomItemRow{{"cost", ""}, {"id", "B"}, {"name", "x y"}}));
}

TEST_F(CustomItemReaderTest, FilesWithoutDataLinesGiveNoRows)
{
    for (const std::string content : {"", "\n", "id,name", "id,name\n", "id,name\n\n\r\n"}) {
        SCOPED_TRACE("content \"" + content + "\"");
        ConsoleCapture console;
        EXPECT_TRUE(Read(content).empty());
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), "");
    }
}

TEST_F(CustomItemReaderTest, RowsAreOrderedByUnsignedByteValue)
{
    const Rows rows = Read("b,\xC3\xA9,B,ab,a\n1,2,3,4,5\n");
    ASSERT_EQ(rows.size(), 1u);
    Fields keys;
    for (const auto& entry : rows[0]) {
        keys.push_back(entry.first);
    }
    EXPECT_EQ(keys, (Fields{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST_F(CustomItemReaderTest, MissingFileIsAnErrorAndLeavesTheListAlone)
{
    Rows rows = {{{"id", "old"}}};
    ConsoleCapture console;
    EXPECT_FALSE(reader.ReadCustomItems("Custom Items/Missing.csv", rows));
    EXPECT_EQ(console.Stdout(), "");
    EXPECT_EQ(console.Stderr(),
              "ERROR: CustomItemReader::ReadCustomItems: no custom items file exists at path: Custom "
              "Items/Missing.csv.\n");
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(CustomItemReaderTest, FolderInPlaceOfTheFileFailsToOpenAndEmptiesTheList)
{
    fs::create_directories("Custom Items/Sub.csv");
    Rows rows = {{{"id", "old"}}};
    ConsoleCapture console;
    EXPECT_FALSE(reader.ReadCustomItems("Custom Items/Sub.csv", rows));
    EXPECT_EQ(console.Stdout(), "\n");
    EXPECT_EQ(console.Stderr(), "ERROR: ReadCustomItems: failed to open Custom Items/Sub.csv\n");
    EXPECT_TRUE(rows.empty());
}

TEST_F(CustomItemReaderTest, PathWhoseStateCannotBeReadIsAnError)
{
    fs::create_symlink("Loop.csv", "Loop.csv");
    Rows rows;
    ConsoleCapture console;
    EXPECT_FALSE(reader.ReadCustomItems("Loop.csv", rows));
    EXPECT_EQ(console.Stderr().rfind("ERROR: CustomItemReader::ReadCustomItems: cannot test path Loop.csv: ", 0), 0u)
        << console.Stderr();
}

TEST_F(CustomItemReaderTest, ReadErrorEndsTheFileWithAnError)
{
    // Reading the process's own memory from offset 0 fails with an I/O error.
    fs::create_symlink("/proc/self/mem", "Memory.csv");
    Rows rows;
    ConsoleCapture console;
    EXPECT_FALSE(reader.ReadCustomItems("Memory.csv", rows));
    EXPECT_EQ(console.Stderr(), "ERROR: CustomItemReader::ReadCustomItems: could not read Memory.csv to its end.\n");
    EXPECT_TRUE(rows.empty());
}

}  // namespace
