/*
 * Pins down the template syntax: the exact text of each pattern and keyword, which inputs the
 * compiled regexes accept, and how TryToAssignRegEx reports a pattern it cannot compile. Only the
 * matching test needs InitTemplates, and it asserts that call before searching with the compiled
 * regexes.
 */
#include "templates/template_language.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "templates/item_data.h"

namespace {

TEST(TemplateLanguageTest, ComposedPatternsHaveTheirExactText)
{
    EXPECT_EQ(VariableNamePattern, "([\\w\\d\\h]+)");
    // Sizes count characters after unescaping, where each doubled backslash in the literal is one
    // character, so VariableNamePattern holds 11.
    EXPECT_EQ(VariableNamePattern.size(), 11u);
    EXPECT_EQ(DefaultValuePattern, "([^#=]*)");
    EXPECT_EQ(DefaultValuePattern.size(), 8u);
    EXPECT_EQ(RequiredVariablePattern, "#([\\w\\d\\h]+)#");
    EXPECT_EQ(RequiredVariablePattern.size(), 13u);
    EXPECT_EQ(OptionalVariablePattern, "#([\\w\\d\\h]+)=([^#=]*)#");
    // The optional pattern counts 1 hash, 11 for the name, 1 equals sign, 8 for the default and 1
    // hash, which makes 22.
    EXPECT_EQ(OptionalVariablePattern.size(), 22u);
    EXPECT_EQ(FormulaPattern, "=([^=]+)=");
    EXPECT_EQ(FormulaPattern.size(), 9u);
}

TEST(TemplateLanguageTest, KeywordsAndValueWordsHaveTheirExactText)
{
    EXPECT_EQ(ForeachNodeName, "QOLT_foreach");
    EXPECT_EQ(ForeachVarNameAttribute, "varName");
    EXPECT_EQ(ForeachFromAttribute, "from");
    EXPECT_EQ(ForeachToAttribute, "to");
    EXPECT_EQ(ShouldAlreadyExistAttribute, "QOLT_shouldAlreadyExist");
    EXPECT_EQ(WhatToDoIfExistsAttribute, "QOLT_whatToDoIfExists");
    EXPECT_EQ(ShouldAlreadyExistValues[0], "yes");
    EXPECT_EQ(ShouldAlreadyExistValues[1], "no");
    EXPECT_EQ(ShouldAlreadyExistValues[2], "idc");
    EXPECT_EQ(WhatToDoIfExistsValues[0], "modify");
    EXPECT_EQ(WhatToDoIfExistsValues[1], "overwrite");
    EXPECT_EQ(WhatToDoIfExistsValues[2], "doNothing");
}

// The first match of the pattern in the text, as "group1|group2", or "none".
std::string FirstMatch(const boost::regex& pattern, const std::string& text)
{
    boost::smatch match;
    if (!boost::regex_search(text, match, pattern)) {
        return "none";
    }
    // A match holds the whole text plus one entry per group, so only the two-group optional
    // pattern reaches size 3 and prints name|default.
    return match.size() > 2 ? match.str(1) + "|" + match.str(2) : match.str(1);
}

TEST(TemplateLanguageTest, CompiledPatternsAcceptTheirSyntaxOnly)
{
    ASSERT_TRUE(Template::InitTemplates());
    EXPECT_TRUE(templatesInitialized);

    const struct {
        const char* text;
        const char* required;
        const char* optional;
    } cases[] = {
        {"#a b#", "a b", "none"},
        {"#a\tb#", "a\tb", "none"},
        {"#_1#", "_1", "none"},
        {"# #", " ", "none"},
        {"#a-b#", "none", "none"},
        {"##", "none", "none"},
        {"#=x#", "none", "none"},
        {"#x=#", "none", "x|"},
        {"#x=5#", "none", "x|5"},
        {"#x==#", "none", "none"},
        {"#x=a=b#", "none", "none"},
    };
    // Names take word characters and horizontal blanks such as space and tab but not '-', and need
    // at least one character. A default may be empty but holds no '=', so #x==# matches neither
    // pattern.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FirstMatch(requiredVariableRegex, c.text), c.required);
        EXPECT_EQ(FirstMatch(optionalVariableRegex, c.text), c.optional);
    }
    EXPECT_EQ(FirstMatch(formulaRegex, "a=2*3=b"), "2*3");
    EXPECT_EQ(FirstMatch(formulaRegex, "=#x#+1="), "#x#+1");
    EXPECT_EQ(FirstMatch(formulaRegex, "=="), "none");
    EXPECT_EQ(FirstMatch(formulaRegex, "a=b"), "none");
}

TEST(TemplateLanguageTest, ARejectedPatternIsReportedAndLeavesTheObjectAsItWas)
{
    boost::regex regex("abc");
    ConsoleCapture console;
    // (x leaves a group open, so compiling fails; the call returns false and regex keeps its
    // earlier pattern.
    EXPECT_FALSE(TryToAssignRegEx(regex, "(x"));
    const std::string message = console.Stderr();
    const std::string prefix = "ERROR: TryToAssignRegEx: (x is not a valid regular expression: \"";
    EXPECT_EQ(message.substr(0, prefix.size()), prefix);
    // The quoted description is not pinned, only that it is non-empty and sits on the one line.
    EXPECT_GT(message.size(), prefix.size() + 2);
    EXPECT_EQ(message.substr(message.size() - 2), "\"\n");
    EXPECT_EQ(message.find('\n'), message.size() - 1) << "one line: " << message;
    EXPECT_EQ(regex.str(), "abc");
    EXPECT_TRUE(boost::regex_search(std::string("xabcx"), regex));
}

}  // namespace
