/*
 * Checks how CustomItem::EvaluateFormulasInXMLNode replaces each formula written between two
 * equals signs in an element's attributes with its muParser result, written by FormatNumber. Each
 * test parses a small document, evaluates its first element and compares the compact printed form.
 * Failures are checked through the standard error held by ConsoleCapture. Template::InitTemplates
 * runs once per suite before any item is evaluated. The last test runs every ordered pair of
 * formulas on one item and compares each outcome with what a new mu::Parser gives, so state
 * carried from one evaluation to the next would show up as a difference.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <muParser.h>

#include "console_capture.h"
#include "templates/item_data.h"
#include "templates/number_format.h"
#include "xml_text.h"

namespace {

// One CustomItem serves all the evaluations of a test, so later formulas run on an item that has
// already evaluated earlier ones.
class FormulaTest : public testing::Test {
protected:
    // Runs once before the suite's first test, so the templates are initialised before any item
    // evaluates a formula.
    static void SetUpTestSuite() { ASSERT_TRUE(Template::InitTemplates()); }

    // Evaluates the formulas of the document's first element and returns the
    // printed document.
    std::string Evaluate(const std::string& xml, bool expectedResult = true)
    {
        // The node handed on lives inside this document, so the document must stay alive through
        // the evaluation and the printing.
        auto document = ParseDocument(xml);
        // The input xml goes into the failure message, so a mismatch names the document that
        // caused it.
        EXPECT_EQ(item.EvaluateFormulasInXMLNode(document->first_child()), expectedResult) << xml;
        return Compact(*document);
    }

    CustomItem item;
};

TEST_F(FormulaTest, ResultsAreWrittenWithSeventeenDigitsAndAThreeDigitExponent)
{
    // Seventeen significant digits show the binary error of 0.1 as 0.10000000000000001, while
    // values exact at that precision, such as 2.5, print short. 1e16 still prints in full, but
    // 1e17 switches to exponent form with the exponent padded to three digits, as in 1e+017.
    const struct {
        const char* formula;
        const char* text;
    } cases[] = {
        {"=2*3=", "6"},
        {"=100000=", "100000"},
        {"=-0.5=", "-0.5"},
        {"=5/2=", "2.5"},
        {"=0.1=", "0.10000000000000001"},
        {"=1/3=", "0.33333333333333331"},
        {"=0.1+0.2=", "0.30000000000000004"},
        {"=0.0001=", "0.0001"},
        {"=1/100000=", "1.0000000000000001e-005"},
        {"=1e16=", "10000000000000000"},
        {"=1e17=", "1e+017"},
        {"=1e21=", "1e+021"},
        {"=-1e-300=", "-1e-300"},
        {"=1e300=", "1.0000000000000001e+300"},
    };
    // Each formula is wrapped as the whole value of attribute v, and the same wrapper is expected
    // around the written result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formula);
        EXPECT_EQ(Evaluate(std::string(R"(<CUnit v=")") + c.formula + R"("/>)"),
                  std::string(R"(<CUnit v=")") + c.text + R"("/>)");
    }
    // FormatNumber is called directly here, because no formula in the cases yields infinity.
    EXPECT_EQ(FormatNumber(1.0 / 0.0), "inf");
}

TEST_F(FormulaTest, FormulasAreReplacedInsideTheirTextOnce)
{
    // Each pair of equals signs is replaced once, and the replaced text is not scanned again:
    // "=1=+=2=" becomes "1+2", not 3. A single equals sign (c) and an empty pair "==" (d) stay as
    // written, and _pi is a muParser constant.
    EXPECT_EQ(Evaluate(R"(<CUnit a="Damage =2*3= points" b="=1=+=2=" c="a=b" d="==" e="" f="=_pi*0="/>)"),
              R"(<CUnit a="Damage 6 points" b="1+2" c="a=b" d="==" e="" f="0"/>)");
}

TEST_F(FormulaTest, OnlyTheElementsOwnAttributesAreEvaluated)
{
    // Only the given element is visited: the child Field keeps its formula unevaluated.
    EXPECT_EQ(Evaluate(R"(<CUnit><Field v="=1+1="/></CUnit>)"), R"(<CUnit><Field v="=1+1="/></CUnit>)");
}

TEST_F(FormulaTest, ABadFormulaIsReportedWithTheParsersDetail)
{
    // The message names the expression, the element's name and muParser's own detail. In "a=b=c"
    // only the text between the first two equals signs, "b", is taken as a formula.
    const struct {
        const char* value;
        const char* message;
    } cases[] = {
        {"=x+1=",
         R"(ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression "x+1" in node "CUnit". details: )"
         "Unexpected token \"x\" found at position 0.\n"},
        {"a=b=c",
         R"(ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression "b" in node "CUnit". details: )"
         "Unexpected token \"b\" found at position 0.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        ConsoleCapture console;
        const std::string xml = std::string(R"(<CUnit v=")") + c.value + R"("/>)";
        // On failure the attribute keeps its value, so the printed document is the input itself.
        EXPECT_EQ(Evaluate(xml, false), xml);
        EXPECT_EQ(console.Stderr(), c.message);
    }
}

TEST_F(FormulaTest, AFailingAttributeKeepsItsWholeValueAndEndsTheElement)
{
    ConsoleCapture console;
    // a is evaluated before b fails, so a keeps its result. b keeps its whole text although its
    // first formula "=2=" is valid. c comes after the failure and is never evaluated.
    EXPECT_EQ(Evaluate(R"(<CUnit a="=1+1=" b="=2= and =(=" c="=2+2="/>)", false),
              R"(<CUnit a="2" b="=2= and =(=" c="=2+2="/>)");
    EXPECT_EQ(console.Stderr(),
              R"(ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression "(" in node "CUnit". )"
              "details: Unexpected end of expression at position 2\n");
}

TEST_F(FormulaTest, NodesWithoutAttributesAreLeftAlone)
{
    EXPECT_EQ(Evaluate("<CUnit/>"), "<CUnit/>");
    // A null pugi::xml_node has no attributes and counts as a success.
    EXPECT_TRUE(item.EvaluateFormulasInXMLNode(pugi::xml_node()));
}

// What a parser of its own gives for the formula: the written result, or the
// message that reports it.
std::string FreshOutcome(const std::string& formula)
{
    // A new parser per call starts with no state from earlier formulas. The catch builds the exact
    // message the item prints for node "E", so a success and a failure both compare as one string.
    try {
        mu::Parser parser;
        parser.SetExpr(formula);
        return FormatNumber(parser.Eval());
    } catch (const mu::ParserError& error) {
        return "ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression \"" + formula +
               "\" in node \"E\". details: " + error.GetMsg() + "\n";
    }
}

TEST_F(FormulaTest, EachFormulaGivesWhatAParserOfItsOwnGivesWhateverCameBefore)
{
    // The list mixes valid formulas with unknown variables, unbalanced parentheses, comma lists,
    // ternaries, a string, a random function, an out-of-range literal and a NaN result, so each
    // kind follows each other kind.
    const std::vector<std::string> formulas = {
        "1+2",     "x+1",       "(",          "2*(3+4)", "sin(_pi/2)", "1,2,3", "sum(1,2,3)", "min(1)",
        "1/0",     R"("text")",  "1?2:3",      "1?2",     "a",          "+",     "max()",      "3)",
        "2^0.5",   "_e*0+7",    "rnd()*0+1",  "1e400",   "sqrt(-1)",   "4 4",
    };
    // Every ordered pair, so that each formula follows a good one, a failing
    // one and itself.
    for (const std::string& first : formulas) {
        for (const std::string& second : formulas) {
            // Both formulas of the pair are evaluated in order on the same item, so the second one
            // runs right after the first.
            for (const std::string& formula : {first, second}) {
                auto document = ParseDocument("<E v='=" + formula + "='/>");
                ConsoleCapture console;
                const bool evaluated = item.EvaluateFormulasInXMLNode(document->first_child());
                // After a success the attribute holds the result; after a failure the captured
                // standard error stands for the outcome.
                const std::string outcome =
                    evaluated ? std::string(document->first_child().attribute("v").value()) : console.Stderr();
                EXPECT_EQ(outcome, FreshOutcome(formula)) << "\"" << formula << "\" after \"" << first << "\"";
            }
        }
    }
}

}  // namespace
