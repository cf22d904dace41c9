/*
 * Pins the relative names of the program's folders and files, the parameter-line pattern for the
 * map path, and the path helpers AppendToPath, TextToPath, LastNameComponent and ExtensionOf. Each
 * check compares against literal strings, so any change to a name or to separator handling shows
 * up here.
 */
#include "support/constants.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "support/path.h"

namespace {

TEST(ConstantsTest, WorkingNamesAreBareRelativeNames)
{
    EXPECT_EQ(TemplatesFolder.string(), "Templates");
    EXPECT_EQ(CustomItemsFolder.string(), "Custom Items");
    EXPECT_EQ(BackupFolder.string(), "Backup Files");
    EXPECT_EQ(MapsFolder.string(), "Maps");
    EXPECT_EQ(OutputFolder.string(), "Output");
    EXPECT_EQ(ParametersFile.string(), "parameters.txt");
    EXPECT_EQ(ErrorLogFile.string(), "errorLog.txt");
    EXPECT_EQ(ReadmeFile.string(), "README.txt");
    EXPECT_EQ(GameDataFolder.string(), "Base.SC2Data/GameData");
    // The root folder is empty, so appending to it gives the bare name, as the first join case
    // below shows.
    EXPECT_EQ(RootFolder.string(), "");
    EXPECT_EQ(AppendToPath(OutputFolder, "UnitData.xml").string(), "Output/UnitData.xml");
}

TEST(ConstantsTest, MapPathPatternMatchesWholeParameterLines)
{
    // regex_match must cover the whole line, so group 2 holds everything after the first '='. The
    // key is case-sensitive and may not have a space before the '='.
    EXPECT_EQ(MapPathPattern, "(MapPath)=(.*)");
    const boost::regex pattern(MapPathPattern);
    boost::smatch match;
    const std::string line = "MapPath=C:/Maps/X.SC2Map";
    ASSERT_TRUE(boost::regex_match(line, match, pattern));
    EXPECT_EQ(match[2].str(), "C:/Maps/X.SC2Map");
    const std::string emptyValue = "MapPath=";
    ASSERT_TRUE(boost::regex_match(emptyValue, match, pattern));
    EXPECT_EQ(match[2].str(), "");
    EXPECT_FALSE(boost::regex_match(std::string("mappath=X"), pattern));
    EXPECT_FALSE(boost::regex_match(std::string("MapPath =X"), pattern));
}

TEST(PathTest, JoinInsertsASeparatorOnlyWhereNeeded)
{
    struct Case {
        const char* base;
        const char* name;
        const char* joined;
    };
    // A '/' is added only between a non-empty base and a name; none follows a base already ending
    // in '/' or a bare drive such as "C:". Leading separators in the name are dropped and
    // backslashes become '/'.
    const Case cases[] = {
        {"", "Templates", "Templates"},  {"Maps", "X.SC2Map", "Maps/X.SC2Map"}, {"Maps/", "X", "Maps/X"},
        {"C:", "X", "C:X"},              {"Maps", "/X", "Maps/X"},              {"Maps", "\\X\\Y", "Maps/X/Y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " + " << c.name);
        EXPECT_EQ(AppendToPath(boost::filesystem::path(c.base), c.name).string(), c.joined);
    }
    EXPECT_EQ(TextToPath("C:\\Maps\\X.SC2Map").string(), "C:/Maps/X.SC2Map");
}

TEST(PathTest, LastNameComponentIgnoresTrailingSeparators)
{
    // Trailing separators are skipped before taking the last name, and a path of only a separator
    // gives an empty name.
    const std::pair<const char*, const char*> cases[] = {
        {"Maps/My.SC2Map", "My.SC2Map"}, {"Maps/My.SC2Map//", "My.SC2Map"}, {"My.SC2Map", "My.SC2Map"},
        {"Templates/", "Templates"},     {"/", ""},                          {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "path \"" << c.first << "\"");
        EXPECT_EQ(LastNameComponent(boost::filesystem::path(c.first)), c.second);
    }
}

TEST(PathTest, ExtensionRunsFromTheLastDot)
{
    // A name made only of an extension, such as ".xml", is all extension; a name with no dot gives
    // an empty string.
    const std::pair<const char*, const char*> cases[] = {
        {"Units.xml", ".xml"}, {".xml", ".xml"}, {"Units.xml.bak", ".bak"}, {"My.SC2Map", ".SC2Map"},
        {"Units.", "."},       {"README", ""},   {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "name \"" << c.first << "\"");
        EXPECT_EQ(ExtensionOf(c.first), c.second);
    }
}

}  // namespace
