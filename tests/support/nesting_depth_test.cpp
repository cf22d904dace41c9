#include "support/nesting_depth.h"

#include <string>

#include <gtest/gtest.h>

#include "xml_text.h"

namespace {

TEST(NestingDepthTest, CountsTheDeepestElementWhereverItStands)
{
    const struct {
        std::string xml;
        std::size_t depth;
    } cases[] = {
        {"", 0},
        {"<a/>", 1},
        // Text, character data and whitespace kept as text are no level.
        {"<a>text</a>", 1},
        {"<a><b><![CDATA[data]]></b></a>", 2},
        {"<a>before<b/>after</a>", 2},
        // The deepest branch first, then siblings after climbing back up.
        {"<a><b><c><d/></c></b><e/></a><f><g/></f>", 4},
        {"<a><b/><c><d/><e><f/></e></c></a>", 4},
        {"<a/><b><c><d><e/></d></c></b>", 4},
        // A shallow branch first, the deep one after it.
        {"<a><b><c/></b></a><d><e><f><g/></f></e></d>", 4},
        {"<a><b>text</b><c><d>text</d></c></a>", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("\"" + c.xml + "\"");
        pugi::xml_document document;
        document.load_string(c.xml.c_str());
        EXPECT_EQ(NestingDepth(document), c.depth);
    }
}

TEST(NestingDepthTest, ProblemNamesTheFileAndTheBoundOnlyPastTheBound)
{
    pugi::xml_document document;
    document.load_string(NestedElements(MaxNestingDepth, "text").c_str());
    EXPECT_EQ(NestingDepthProblem(document, "T/UnitData.xml"), "");
    document.load_string(NestedElements(MaxNestingDepth + 1, "text").c_str());
    EXPECT_EQ(NestingDepthProblem(document, "T/UnitData.xml"), "T/UnitData.xml is nested more than 500 levels deep.");
}

}  // namespace
