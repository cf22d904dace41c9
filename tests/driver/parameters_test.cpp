/*
 * Tests ReadArgs, which reads parameters.txt in the current folder, and ReadParameterLines, which
 * reads any stream. Each ReadArgs test writes the file in a scratch folder and starts from a map
 * path preset to "left over". It then compares the result, the resulting path and the captured
 * output with a report block that opens with Opening and is closed by NoMap or MapLine, or stays
 * open when the named map is not found.
 */
#include "driver/parameters.h"

#include <ios>
#include <sstream>
#include <streambuf>
#include <string>

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"

namespace fs = boost::filesystem;

namespace {

const std::string Opening = "Reading program parameters from parameters.txt\n{\n";
const std::string NoMap = "MapPath: NONE. Output will NOT be copied to a map.\n}\n\n";
const std::string Invalid = "Invalid map path parameter. A valid map path has the form \"MapPath=Path/To/Map\".\n";
const std::string CannotOpen =
    "Parameters file \"parameters.txt\" could not be opened. Output will NOT be copied to a map.\n";

std::string MapLine(const std::string& mapPath)
{
    return "MapPath: " + mapPath + ". Output will be copied here.\n}\n\n";
}

struct Outcome {
    bool result;
    std::string mapPath;
    std::string out;
    std::string err;
};

class ReadArgsTest : public testing::Test {
protected:
    Outcome Read()
    {
        // A non-empty starting value, so the tests show ReadArgs clearing or replacing it.
        fs::path mapPath = "left over";
        ConsoleCapture console;
        const bool result = ReadArgs(mapPath);
        return {result, mapPath.string(), console.Stdout(), console.Stderr()};
    }

    ScratchDir scratch;
};

TEST_F(ReadArgsTest, MissingFileGivesNoMap)
{
    const Outcome outcome = Read();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.mapPath, "");
    EXPECT_EQ(outcome.out, Opening + "Parameters file \"parameters.txt\" does not exist. \n" + NoMap);
    EXPECT_EQ(outcome.err, "");
}

TEST_F(ReadArgsTest, FilesWithoutAUsableValueGiveNoMap)
{
    // Blank lines and an empty value report nothing; a space before '=', another letter case, a
    // byte order mark on a later line and a leading space each report Invalid once.
    const struct {
        std::string content;
        std::string report;
    } cases[] = {
        {"", "Parameters file \"parameters.txt\" is empty. To specify a map to copy into, type \"MapPath=C:/Path/To/Map\".\n"},
        {"\n\r\n\n", ""},
        {"MapPath=\n", ""},
        {"MapPath =Maps\nmappath=Maps\n\xEF\xBB\xBFMapPath=Maps\n MapPath=Maps\n", Invalid + Invalid + Invalid + Invalid},
        // Only the byte order mark at the very start of the file is dropped.
        {"\xEF\xBB\xBF", ""},
        {"\xEF\xBB\xBF\xEF\xBB\xBFMapPath=Maps\n", Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("parameters.txt \"" + c.content + "\"");
        WriteFile("parameters.txt", c.content);
        const Outcome outcome = Read();
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.mapPath, "");
        EXPECT_EQ(outcome.out, Opening + c.report + NoMap);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(ReadArgsTest, FirstNonEmptyValueIsFoundAtTheWrittenPlaceOrUnderMaps)
{
    for (const std::string entry : {" Blank.SC2Map", "First", "Second", "a=b", "Sub/My.SC2Map", "Maps/Only.SC2Map",
                                    "Maps/C:Drive.SC2Map"}) {
        // These exist so lookups can succeed; " Blank.SC2Map" shows the value is used without
        // stripping.
        fs::create_directories(entry);
    }
    WriteFile("map.txt", "a regular file is accepted here");
    // A value is everything after the first '=', so "a=b" is kept; backslashes become slashes; a
    // value not found where written is looked up under Maps without its leading slash; a regular
    // file is accepted; and the bad line after First is not reported.
    const struct {
        std::string content;
        std::string mapPath;
        std::string reports;
    } cases[] = {
        {"MapPath= Blank.SC2Map\n", " Blank.SC2Map", ""},
        {"MapPath=a=b", "a=b", ""},
        {"MapPath=\nMapPath=First\nMapPath=Second\n", "First", ""},
        {"\xEF\xBB\xBFMapPath=First\r\n", "First", ""},
        {"bad line\nMapPath=First\nbad line\n", "First", Invalid},
        {"MapPath=Sub\\My.SC2Map\r\n", "Sub/My.SC2Map", ""},
        {"MapPath=Only.SC2Map", "Maps/Only.SC2Map", ""},
        {"MapPath=/Only.SC2Map\n", "Maps/Only.SC2Map", ""},
        // Not complete without a root directory, so it is looked up under "Maps".
        {"MapPath=C:Drive.SC2Map\n", "Maps/C:Drive.SC2Map", ""},
        {"MapPath=map.txt\n", "map.txt", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("parameters.txt \"" + c.content + "\"");
        WriteFile("parameters.txt", c.content);
        const Outcome outcome = Read();
        EXPECT_TRUE(outcome.result);
        EXPECT_EQ(outcome.mapPath, c.mapPath);
        EXPECT_EQ(outcome.out, Opening + c.reports + MapLine(c.mapPath));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(ReadArgsTest, MapFoundNowhereFailsAndLeavesTheBlockOpen)
{
    // Where the complete paths would land if they were wrongly joined to "Maps".
    fs::create_directories("Maps/C:/Maps/X.SC2Map");
    fs::create_directories("Maps/server/share/X.SC2Map");
    // What the text before a NUL byte names, at the written place and under "Maps".
    fs::create_directories("victim");
    fs::create_directories("Maps/victim");
    // The length 14 keeps the NUL and the rest in the string; built from the literal alone it
    // would end at the NUL, and the lookup must not land on the folders named before it.
    const std::string withNul("victim\0.SC2Map", 14);
    const struct {
        std::string value;
        std::string reported;
    } cases[] = {
        {"Missing.SC2Map", "Maps/Missing.SC2Map"},
        {withNul, "Maps/" + withNul},
        {"/Missing.SC2Map", "Maps/Missing.SC2Map"},
        {"C:/Maps/X.SC2Map", "C:/Maps/X.SC2Map"},
        {"\\\\server\\share\\X.SC2Map", "//server/share/X.SC2Map"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        WriteFile("parameters.txt", "MapPath=" + c.value + "\n");
        const Outcome outcome = Read();
        EXPECT_FALSE(outcome.result);
        // Stdout stays at Opening, so no closing line follows a map that is not found.
        EXPECT_EQ(outcome.out, Opening);
        EXPECT_EQ(outcome.err, "ERROR: ReadArgs: map path does not exist: " + c.reported + ".\n");
    }
}

TEST_F(ReadArgsTest, FailedLookUpIsLoggedAndThePathKept)
{
    // Both existence tests of a link to itself fail with an error.
    fs::create_directory("Maps");
    fs::create_symlink("loop", "loop");
    fs::create_symlink("loop", "Maps/loop");
    // The expected message is taken from the library's own exception, so the test holds whatever
    // text the platform gives.
    std::string description;
    try {
        fs::exists("loop");
    } catch (const fs::filesystem_error& error) {
        description = error.what();
    }
    ASSERT_NE(description, "");
    WriteFile("parameters.txt", "MapPath=loop\n");
    const Outcome outcome = Read();
    // The failed look-up is logged but not fatal: the result is true and the written path is kept.
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.mapPath, "loop");
    EXPECT_EQ(outcome.out, Opening + MapLine("loop"));
    EXPECT_EQ(outcome.err, "ERROR: ReadArgs: " + description + "\n");
}

TEST_F(ReadArgsTest, ParametersFileThatCannotBeTestedOrReadGivesNoMap)
{
    // A folder and a link to itself both give the could-not-open report, with nothing on stderr.
    fs::create_directory("parameters.txt");
    Outcome outcome = Read();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.out, Opening + CannotOpen + NoMap);

    fs::remove("parameters.txt");
    fs::create_symlink("parameters.txt", "parameters.txt");
    outcome = Read();
    EXPECT_TRUE(outcome.result);
    EXPECT_EQ(outcome.mapPath, "");
    EXPECT_EQ(outcome.out, Opening + CannotOpen + NoMap);
    EXPECT_EQ(outcome.err, "");
}

// Gives the text, then fails the next read as a device error would.
class FailingReadBuffer : public std::streambuf {
public:
    explicit FailingReadBuffer(const std::string& text) : text_(text)
    {
        // The whole text is the get area, so reads take it without calling underflow; only a read
        // past it reaches the throw.
        setg(&text_[0], &text_[0], &text_[0] + text_.size());
    }

protected:
    // Reaching here means a read past the text; the stream treats the exception as a failed read,
    // not as end of file.
    int_type underflow() override { throw std::ios_base::failure("read error"); }

private:
    std::string text_;
};

TEST(ReadParameterLinesTest, ReadThatFailsBeforeTheEndIsAnErrorNotTheEnd)
{
    // One case fails at once; the other fails inside the unfinished line "MapPa" after a bad line
    // and an empty value, of which only the bad line reports Invalid.
    const struct {
        std::string before;
        std::string reports;
    } cases[] = {
        {"", ""},
        {"\nbad line\nMapPath=\nMapPa", Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("read before the failure \"" + c.before + "\"");
        FailingReadBuffer buffer(c.before);
        std::istream in(&buffer);
        fs::path mapPath = "left over";
        ConsoleCapture console;
        const bool read = ReadParameterLines(in, mapPath);
        EXPECT_EQ(console.Stdout(), c.reports);
        EXPECT_EQ(console.Stderr(), "ERROR: ReadArgs: could not read parameters.txt to its end.\n");
        EXPECT_FALSE(read);
        // Even after the failure the preset path is cleared rather than left as "left over".
        EXPECT_EQ(mapPath, "");
    }
}

}  // namespace
