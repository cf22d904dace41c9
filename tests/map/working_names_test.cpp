/*
 * Tests how the name of a working file is formed next to a catalog file. PreferredWorkingName
 * appends a suffix to the path. When the file name part would then exceed 255 bytes, it cuts the
 * name, appends "~", the 16-character StableHash of the whole file name, and the suffix, and never
 * cuts a UTF-8 character in half. ChooseWorkingName also takes a set of names already used, adds
 * its choice to that set, and takes the hash function as an argument so that tests can force
 * collisions.
 */
#include "map/working_names.h"

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace fs = boost::filesystem;

namespace {

// Gives every name the same hash, so all shortened names would collide unless ChooseWorkingName
// separates them.
std::string SameHashForAll(const std::string&)
{
    return "0123456789abcdef";
}

TEST(WorkingNamesTest, OnlyNamesTooLongForAFileNameAreShortenedWithAStableHash)
{
    // The hash must stay the same from build to build, or a run would not
    // know the files an earlier one left.
    EXPECT_EQ(StableHash(""), "cbf29ce484222325");
    // Fixed expected values: any change to the hashing breaks these lines.
    EXPECT_EQ(StableHash("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(PreferredWorkingName("Maps/GameData/UnitData.xml", NewFileSuffix),
              fs::path("Maps/GameData/UnitData.xml.saving~"));
    EXPECT_EQ(PreferredWorkingName("UnitData.xml", KeptFileSuffix), fs::path("UnitData.xml.kept~"));

    // The file name plus ".saving~" is exactly 255 bytes here, so it is kept whole; one more byte
    // forces shortening.
    const std::string fits(255 - NewFileSuffix.size(), 'U');
    EXPECT_EQ(PreferredWorkingName(fits, NewFileSuffix).string(), fits + NewFileSuffix);
    const std::string longer = fits + "U";
    const std::string shortened = PreferredWorkingName("GameData/" + longer, NewFileSuffix).filename().string();
    // 25 is 1 for "~", 16 for the hash and 8 for ".saving~", so the 230-byte prefix brings the
    // name back to exactly 255. Only the file name is shortened and hashed, not the "GameData/"
    // part.
    EXPECT_EQ(shortened, longer.substr(0, 255 - 25) + "~" + StableHash(longer) + NewFileSuffix);
}

TEST(WorkingNamesTest, AShortenedNameNeverCutsAUtf8Character)
{
    // For each width of character, every position of the cut inside it.
    const std::vector<std::string> characters = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"};
    // The bytes left for the name before "~", the hash and ".kept~" (1 + 16 + 6 = 23), which makes
    // 232.
    const std::size_t room = 255 - (1 + 16 + KeptFileSuffix.size());
    for (const std::string& character : characters) {
        for (std::size_t into = 1; into < character.size(); ++into) {
            SCOPED_TRACE(testing::Message() << character.size() << "-byte character, cut after byte " << into);
            // The 'a's end `into` bytes before the cut point, so the cut lands inside a character.
            // For example, for the 3-byte character with into = 1, there are 231 'a's and the
            // prefix must stop there rather than keep one byte of it.
            std::string name(room - into, 'a');
            while (name.size() < 300) {
                name += character;
            }
            const std::string working = PreferredWorkingName(name, KeptFileSuffix).string();
            const std::string prefix = working.substr(0, working.size() - (1 + 16 + KeptFileSuffix.size()));
            EXPECT_EQ(prefix, name.substr(0, room - into));
            EXPECT_EQ(working, prefix + "~" + StableHash(name) + KeptFileSuffix);
        }
    }
}

// Three long names and Abil.xml all want the same file name under this hash; the set starts with
// Abil.xml's preferred name already in use.
TEST(WorkingNamesTest, ANameIsNeverChosenTwiceNorTakesACatalogsFile)
{
    // Every long name collides under this hash; a link may lead a catalog to
    // a file named like another's working file.
    const std::string common(250, 'P');
    std::set<fs::path> taken = {"GameData/Abil.xml.saving~"};
    const std::vector<fs::path> chosen = {
        ChooseWorkingName("GameData/" + common + "A.xml", NewFileSuffix, taken, SameHashForAll),
        ChooseWorkingName("GameData/" + common + "B.xml", NewFileSuffix, taken, SameHashForAll),
        ChooseWorkingName("GameData/" + common + "C.xml", NewFileSuffix, taken, SameHashForAll),
        ChooseWorkingName("GameData/Abil.xml", NewFileSuffix, taken, SameHashForAll),
    };
    EXPECT_EQ(std::set<fs::path>(chosen.begin(), chosen.end()).size(), chosen.size());
    // Each call adds its choice to taken, so there are the four choices plus the name it started
    // with.
    EXPECT_EQ(taken.size(), chosen.size() + 1);
    for (const fs::path& name : chosen) {
        SCOPED_TRACE(name.string());
        EXPECT_LE(name.filename().string().size(), 255u);
        EXPECT_TRUE(HasWorkingSuffix(name.filename().string(), NewFileSuffix));
        EXPECT_EQ(name.parent_path(), fs::path("GameData"));
    }
}

}  // namespace
