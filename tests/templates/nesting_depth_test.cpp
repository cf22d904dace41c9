/*
 * Checks that NestingDepth gives the deepest nesting level of a parsed document wherever that
 * level stands. An empty document gives 0, each element adds one level, and text inside an element
 * counts one level more.
 */
#include "templates/nesting_depth.h"

#include <string>

#include <gtest/gtest.h>

namespace {

TEST(NestingDepthTest, CountsTheDeepestLevelWhereverItStands)
{
    const struct {
        std::string xml;
        std::size_t depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 1},
        {"<a>text</a>", 2},
        // The deepest branch first, then siblings after climbing back up.
        {"<a><b><c><d/></c></b><e/></a><f><g/></f>", 4},
        {"<a><b/><c><d/><e><f/></e></c></a>", 4},
        {"<a/><b><c><d><e/></d></c></b>", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.xml + "\"");
        pugi::xml_document document;
        document.load_string(c.xml.c_str());
        EXPECT_EQ(NestingDepth(document), c.depth);
    }
}

}  // namespace
