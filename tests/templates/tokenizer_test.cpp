/*
 * Tests TokenizeVariables and TokenizeFormulas, which cut a value into plain text and #name#,
 * #name=default# or =formula= tokens and append them to the caller's list. Fixed cases pin the
 * cutting, and Join checks that the token texts rebuild the value. A randomized run compares both
 * functions with a reference cutter built on the compiled regexes. InitTemplates is called once
 * for the suite before any regex is used.
 */
#include "templates/tokenizer.h"

#include <random>
#include <string>
#include <vector>

#include <boost/regex.hpp>
#include <gtest/gtest.h>

#include "templates/item_data.h"
#include "templates/template_language.h"

namespace {

class TokenizerTest : public testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(Template::InitTemplates()); }
};

// Prints a token list as, for instance, P[a] R[#x#](x) O[#a=#](a|) F[=1=](1).
std::string Describe(const std::vector<Token>& tokens)
{
    std::string out;
    for (const Token& token : tokens) {
        if (!out.empty()) {
            out += " ";
        }
        switch (token.kind) {
        case TokenKind::RequiredVariable:
            // Brackets hold the token's text and parentheses its parsed fields, so a field that
            // disagrees with the text shows up.
            out += "R[" + token.text + "](" + token.name + ")";
            break;
        case TokenKind::OptionalVariable:
            out += "O[" + token.text + "](" + token.name + "|" + token.defaultValue + ")";
            break;
        case TokenKind::Formula:
            out += "F[" + token.text + "](" + token.formula + ")";
            break;
        case TokenKind::PlainText:
            out += "P[" + token.text + "]";
            break;
        }
    }
    return out;
}

std::string Join(const std::vector<Token>& tokens)
{
    std::string joined;
    // Equality with the input shows that no byte was dropped, repeated or reordered between
    // tokens.
    for (const Token& token : tokens) {
        joined += token.text;
    }
    return joined;
}

TEST_F(TokenizerTest, TokenKindsHaveTheirNumbers)
{
    // The numeric values are fixed, not just the names.
    EXPECT_EQ(static_cast<int>(TokenKind::RequiredVariable), 0);
    EXPECT_EQ(static_cast<int>(TokenKind::OptionalVariable), 1);
    EXPECT_EQ(static_cast<int>(TokenKind::Formula), 2);
    EXPECT_EQ(static_cast<int>(TokenKind::PlainText), 3);
}

TEST_F(TokenizerTest, CutsValuesIntoReferencesFormulasAndPlainText)
{
    // Trace of =1=2= in formula mode: the first = opens, the next closes =1=, and the cut resumes
    // at 2=, whose lone = has no partner. Variable mode finds no # and keeps the whole value
    // plain.
    const struct {
        const char* input;
        const char* variables;
        const char* formulas;
    } cases[] = {
        {"", "", ""},
        {"plain", "P[plain]", "P[plain]"},
        {"a#x#b=2*3=c", "P[a] R[#x#](x) P[b=2*3=c]", "P[a#x#b] F[=2*3=](2*3) P[c]"},
        // Pairing from the left: a delimiter that closes one piece never
        // opens the next.
        {"#a=#b#", "O[#a=#](a|) P[b#]", "P[#a=#b#]"},
        {"#a#b=c#", "R[#a#](a) P[b=c#]", "P[#a#b=c#]"},
        {"x=1==2=y", "P[x=1==2=y]", "P[x] F[=1=](1) F[=2=](2) P[y]"},
        {"=1=2=", "P[=1=2=]", "F[=1=](1) P[2=]"},
        {"x==y", "P[x==y]", "P[x==y]"},
        {"#x#", "R[#x#](x)", "P[#x#]"},
        {"#a##b#", "R[#a#](a) R[#b#](b)", "P[#a##b#]"},
        {"##a##", "P[#] R[#a#](a) P[#]", "P[##a##]"},
        {"#a=1##b=#", "O[#a=1#](a|1) O[#b=#](b|)", "P[#a] F[=1##b=](1##b) P[#]"},
        {"#a# #b=2# #c#", "R[#a#](a) P[ ] O[#b=2#](b|2) P[ ] R[#c#](c)", "P[#a# #b=2# #c#]"},
        {"=#x#=", "P[=] R[#x#](x) P[=]", "F[=#x#=](#x#)"},
        {"=#x#+1=", "P[=] R[#x#](x) P[+1=]", "F[=#x#+1=](#x#+1)"},
        {"a=b and =1+1=", "P[a=b and =1+1=]", "P[a] F[=b and =](b and ) P[1+1=]"},
        {"#x==#", "P[#x==#]", "P[#x==#]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "input \"" << c.input << "\"");
        std::vector<Token> variables;
        EXPECT_TRUE(TokenizeVariables(c.input, variables));
        EXPECT_EQ(Describe(variables), c.variables);
        EXPECT_EQ(Join(variables), c.input);

        std::vector<Token> formulas;
        EXPECT_TRUE(TokenizeFormulas(c.input, formulas));
        EXPECT_EQ(Describe(formulas), c.formulas);
        EXPECT_EQ(Join(formulas), c.input);
    }
}

TEST_F(TokenizerTest, AppendsToTheCallersList)
{
    // Tokens already in the list stay in front and the new ones follow them.
    std::vector<Token> tokens{Token(TokenKind::PlainText, "kept")};
    TokenizeVariables("#x#", tokens);
    EXPECT_EQ(Describe(tokens), "P[kept] R[#x#](x)");
}

TEST_F(TokenizerTest, LongValueWithManyReferencesGivesOneTokenForEach)
{
    std::string value;
    // Adjacent references leave no plain text between them, so there is exactly one token per #a#.
    for (int i = 0; i < 100000; ++i) {
        value += "#a#";
    }
    std::vector<Token> tokens;
    TokenizeVariables(value, tokens);
    EXPECT_EQ(tokens.size(), 100000u);
    EXPECT_EQ(Join(tokens), value);
}

// The cutting as the patterns define it: search the rest with each pattern,
// take the match that starts first, and go on after it.
std::vector<Token> TokenizeWithPatterns(const std::string& value, bool variables)
{
    std::vector<Token> tokens;
    auto rest = value.cbegin();
    for (;;) {
        boost::smatch required;
        boost::smatch other;
        // Only variable mode looks for required references; formula mode searches with
        // formulaRegex alone.
        const bool foundRequired = variables && boost::regex_search(rest, value.cend(), required, requiredVariableRegex);
        const bool foundOther =
            boost::regex_search(rest, value.cend(), other, variables ? optionalVariableRegex : formulaRegex);
        if (!foundRequired && !foundOther) {
            break;
        }
        // Strict < gives the position to the optional or formula match when both matches start at
        // the same place.
        const bool chooseRequired = foundRequired && (!foundOther || required[0].first < other[0].first);
        const boost::smatch& chosen = chooseRequired ? required : other;
        // A plain token is made only for a non-empty gap.
        if (rest != chosen[0].first) {
            tokens.emplace_back(TokenKind::PlainText, std::string(rest, chosen[0].first));
        }
        const TokenKind kind =
            chooseRequired ? TokenKind::RequiredVariable : variables ? TokenKind::OptionalVariable : TokenKind::Formula;
        tokens.emplace_back(kind, chosen.str(0));
        (kind == TokenKind::Formula ? tokens.back().formula : tokens.back().name) = chosen.str(1);
        if (kind == TokenKind::OptionalVariable) {
            tokens.back().defaultValue = chosen.str(2);
        }
        // Resuming after the match end means a closing delimiter is never reused to open the next
        // piece.
        rest = chosen[0].second;
    }
    if (rest != value.cend()) {
        tokens.emplace_back(TokenKind::PlainText, std::string(rest, value.cend()));
    }
    return tokens;
}

TEST_F(TokenizerTest, CutsEveryValueAsThePatternsDo)
{
    // Delimiters weigh most; then bytes of every kind a name or a default may
    // or may not hold, bytes above 0x7f included.
    const std::string alphabet = std::string("##==##==aZ7_ \t-+*(.\r\n\v") + "\xC3\xA9\x85\xA0\xFF" + '\0';
    // A fixed seed draws the same values on every run, so a failure repeats.
    std::mt19937 random(20240517);
    // Lengths run from 0 to 14 inclusive.
    std::uniform_int_distribution<std::size_t> length(0, 14);
    std::uniform_int_distribution<std::size_t> fromAlphabet(0, alphabet.size() - 1);
    std::uniform_int_distribution<int> anyByte(0, 255);
    for (int i = 0; i < 60000; ++i) {
        std::string value;
        const std::size_t size = length(random);
        for (std::size_t k = 0; k < size; ++k) {
            // Every fourth value draws its other bytes from all 256.
            const bool delimiter = fromAlphabet(random) < 8;
            // In those values, a first draw below 8 sends the byte to a second draw from the
            // alphabet, and any other draw takes a byte from 0 to 255.
            value += (i % 4 == 0 && !delimiter) ? static_cast<char>(anyByte(random))
                                                : alphabet[fromAlphabet(random)];
        }
        for (const bool variables : {true, false}) {
            std::vector<Token> tokens;
            variables ? TokenizeVariables(value, tokens) : TokenizeFormulas(value, tokens);
            // ASSERT stops at the first disagreement and names the mode and the value, so the case
            // can be reproduced.
            ASSERT_EQ(Describe(tokens), Describe(TokenizeWithPatterns(value, variables)))
                << (variables ? "variables" : "formulas") << " of \"" << value << "\"";
        }
    }
}

}  // namespace
