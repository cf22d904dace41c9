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
