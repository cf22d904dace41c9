/*
 * Tests template variable substitution in two modes. In template mode, a Template walks a document
 * and registers each #name# reference as a required variable and each #name=default# reference as
 * an optional one, checks QOLT_foreach loop names, and leaves the document unchanged. In item
 * mode, a CustomItem deep-copies the template and walks again with a row of values: it replaces
 * references, evaluates =formula= text in attributes, and expands each QOLT_foreach into copies of
 * its children. The fixture holds one Template whose document is stored under CatalogFile, so
 * LoadTemplate must run before MakeItem. Errors are checked on standard error through
 * ConsoleCapture.
 */
#include "templates/variable_substitution.h"

#include <map>
#include <new>
#include <string>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "failing_xml_allocations.h"
#include "templates/item_data.h"
#include "xml_text.h"

namespace {

// LoadTemplate stores the document under this key and MakeItem finds it with at(), which throws if
// no template was loaded first.
const char* const CatalogFile = "UnitData.xml";

// A template made of one document, and items made from it the way the tool
// makes them: deep copy, then item mode with the row.
class SubstitutionTest : public testing::Test {
protected:
    // Runs once for the suite, before any test builds or walks a Template.
    static void SetUpTestSuite() { ASSERT_TRUE(Template::InitTemplates()); }

    bool LoadTemplate(const std::string& xml)
    {
        auto document = ParseDocument(xml);
        VisitedNodes visitedNodes;
        // An empty row with true selects template mode, which both validates the document and
        // fills templ.variables; each walk gets its own VisitedNodes.
        const bool loaded = templ.SetVariablesInXMLNode(document->first_child(), {}, visitedNodes, true);
        // Reparsing the same text gives the untouched form, so the check proves that template mode
        // only registers variables and never rewrites a node.
        EXPECT_EQ(Compact(*document), Compact(*ParseDocument(xml))) << "template mode changed the document";
        // Loading again replaces the document under the same key, but templ.variables keeps what
        // earlier loads registered, which is why the looping tests clear it before each load.
        templ.catalogDocuments[CatalogFile] = std::move(document);
        return loaded;
    }

    // The printed item document, or "failed".
    std::string MakeItem(const CustomItemRow& row)
    {
        CustomItem item;
        // Item mode expands a copy, so the template document stays unexpanded and one test can
        // make several items, as ARequiredVariableWithoutAnEntryFailsTheItem does.
        item.DeepCopyFrom(templ);
        pugi::xml_document& document = *item.catalogDocuments.at(CatalogFile);
        VisitedNodes visitedNodes;
        // false selects item mode; on failure the partly expanded document is never printed, so a
        // half-done result cannot be compared by mistake.
        if (!item.SetVariablesInXMLNode(document.first_child(), row, visitedNodes, false)) {
            return "failed";
        }
        return Compact(document);
    }

    // The template's variables in name order, as "a:required b:optional".
    std::string Variables() const
    {
        // Copying into std::map sorts by name, so the expected strings do not depend on the
        // iteration order of templ.variables.
        const std::map<std::string, VariableInfo> sorted(templ.variables.begin(), templ.variables.end());
        std::string out;
        for (const auto& entry : sorted) {
            out += (out.empty() ? "" : " ") + entry.first + (entry.second.required ? ":required" : ":optional");
            // A loop name must stop being a loop variable once its element is done; one left
            // flagged fails here.
            EXPECT_FALSE(entry.second.foreachNode) << entry.first << " is still a loop variable";
        }
        return out;
    }

    Template templ;
};

TEST_F(SubstitutionTest, TemplateModeRegistersTheVariablesOfEveryAttribute)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><CUnit id="#id#" a="#a=1#"><Flag b="#b# #c=x#" d="#a=2#"/>)"
                             R"(<QOLT_foreach varName="i" from="1" to="#n#"><F v="#i#"/></QOLT_foreach>)"
                             "</CUnit></Catalog>"));
    // a appears as #a=1# and #a=2#, both optional, giving one optional entry; id, b and the bound
    // n are required; c is optional; the loop name i is not listed at all.
    EXPECT_EQ(Variables(), "a:optional b:required c:optional id:required n:required");
}

TEST_F(SubstitutionTest, TemplateModeRefusesConflictingOrMalformedReferences)
{
    const struct {
        const char* xml;
        const char* message;
    } cases[] = {
        {R"(<Catalog><QOLT_foreach varName="i" from="1"/></Catalog>)",
         R"(ERROR: ItemData::SetVariablesInXMLNode: "QOLT_foreach" nodes must have three attributes: varName, from, )"
         "and to."},
        {R"(<Catalog><QOLT_foreach varname="i" from="1" to="2"/></Catalog>)",
         R"(ERROR: ItemData::SetVariablesInXMLNode: "QOLT_foreach" nodes must have three attributes: varName, from, )"
         "and to."},
        {R"(<Catalog><QOLT_foreach varName="" from="1" to="2"/></Catalog>)",
         R"(ERROR: ItemData::SetVariablesInXMLNode: the "varName" attribute must have a plain-text value (cannot )"
         "contain variables or formulas)."},
        {R"(<Catalog><QOLT_foreach varName="#x#" from="1" to="2"/></Catalog>)",
         R"(ERROR: ItemData::SetVariablesInXMLNode: the "varName" attribute must have a plain-text value (cannot )"
         "contain variables or formulas)."},
        {R"(<Catalog><QOLT_foreach varName="a#x=1#" from="1" to="2"/></Catalog>)",
         R"(ERROR: ItemData::SetVariablesInXMLNode: the "varName" attribute must have a plain-text value (cannot )"
         "contain variables or formulas)."},
        {R"(<Catalog><QOLT_foreach varName="i" from="1" to="2"><QOLT_foreach varName="i" from="1" to="2"/>)"
         "</QOLT_foreach></Catalog>",
         "ERROR: Template::SetVariablesInXMLNode: foreach variable i must be a unique variable name."},
        {R"(<Catalog><A v="#i#"/><QOLT_foreach varName="i" from="1" to="2"/></Catalog>)",
         "ERROR: Template::SetVariablesInXMLNode: foreach variable i must be a unique variable name."},
        {R"(<Catalog><A v="#i=1#"/><QOLT_foreach varName="i" from="1" to="2"/></Catalog>)",
         "ERROR: Template::SetVariablesInXMLNode: foreach variable i must be a unique variable name."},
        {R"(<Catalog><QOLT_foreach varName="i" from="#i#" to="2"/></Catalog>)",
         R"(ERROR: Template::SetVariablesInXMLNode: variable "i" cannot be used as both a required variable and a )"
         "QOLT_foreach variable."},
        {R"(<Catalog><QOLT_foreach varName="i" from="1" to="#i=3#"/></Catalog>)",
         R"(ERROR: Template::SetVariablesInXMLNode: variable "i" cannot be used as both a required variable and a )"
         "QOLT_foreach variable."},
        {R"(<Catalog><QOLT_foreach varName="i" from="1" to="2"><A><B v="#i=0#"/></A></QOLT_foreach></Catalog>)",
         R"(ERROR: Template::SetVariablesInXMLNode: variable "i" cannot be optional, since it is  a QOLT_foreach )"
         "variable."},
        {R"(<Catalog><A v="#a#"/><B v="#a=1#"/></Catalog>)",
         "ERROR: Template::FindVariablesInXMLNode: cannot have variable with name a that is both required and "
         "optional."},
        {R"(<Catalog><A v="#a=1#" w="#a#"/></Catalog>)",
         "ERROR: Template::FindVariablesInXMLNode: cannot have variable with name a that is both required and "
         "optional."},
    };
    // Each case uses a fresh Template, so names from earlier cases cannot trigger the unique-name
    // error.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        Template fresh;
        auto document = ParseDocument(c.xml);
        VisitedNodes visitedNodes;
        ConsoleCapture console;
        const bool registered = fresh.SetVariablesInXMLNode(document->first_child(), {}, visitedNodes, true);
        // The whole of stderr must be one message and a newline, so the walk stops at the first
        // error.
        EXPECT_EQ(console.Stderr(), std::string(c.message) + "\n");
        EXPECT_FALSE(registered);
    }
}

TEST_F(SubstitutionTest, ALoopNameIsFreeAgainAfterItsElement)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="1"><A v="#i#"/></QOLT_foreach>)"
                             R"(<QOLT_foreach varName="i" from="2" to="2"><B v="#i#"/></QOLT_foreach>)"
                             "</Catalog>"));
    // After the first loop's element, i is free again, so the second loop may reuse it and no
    // variable is left to supply.
    EXPECT_EQ(Variables(), "");
    EXPECT_EQ(MakeItem({}), R"(<Catalog><A v="1"/><B v="2"/></Catalog>)");
}

TEST_F(SubstitutionTest, AReferenceAfterTheLoopIsAnOrdinaryVariableThatEveryItemThenRefuses)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="1"><A v="#i#"/></QOLT_foreach>)"
                             R"(<B v="#i#"/></Catalog>)"));
    // The reference after the loop is an ordinary required variable, so the template loads.
    EXPECT_EQ(Variables(), "i:required");
    ConsoleCapture console;
    // Supplying i in the row then clashes with the loop name at item time, so no row can make an
    // item from this template.
    EXPECT_EQ(MakeItem({{"i", "5"}}), "failed");
    EXPECT_EQ(console.Stderr(),
              "ERROR: Template::SetVariablesInXMLNode: foreach variable i must be a unique variable name.\n");
}

TEST_F(SubstitutionTest, ItemModeReplacesReferencesThenEvaluatesFormulas)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><CUnit id="#id#" life="=#hp#*2=" armor="#armor=3#" speed="#speed=#" )"
                             R"(name="#label#" note="#note=a b#"><Flags f="#x#"/>text #id#</CUnit></Catalog>)"));
    // hp=4 turns "=#hp#*2=" into "=4*2=", which gives 8. An empty armor takes its default 3, and
    // speed's empty default gives "". label's value "#id#" is inserted without being substituted
    // again, x's "=1+1=" is inserted and then evaluated to 2, and the text node keeps #id# because
    // only attributes are substituted.
    EXPECT_EQ(MakeItem({{"id", "Marine"}, {"hp", "4"}, {"armor", ""}, {"label", "#id#"}, {"x", "=1+1="}}),
              R"(<Catalog><CUnit id="Marine" life="8" armor="3" speed="" name="#id#" note="a b">)"
              R"(<Flags f="2"/>text #id#</CUnit></Catalog>)");
}

TEST_F(SubstitutionTest, InsertedValuesTakePartInTheFormulasOfTheirAttribute)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><CUnit v="#v# and =1+1=" w="#w#"/></Catalog>)"));
    ConsoleCapture console;
    // The inserted "a=b" brings an '=' that pairs with the one before 1+1. The attribute becomes
    // "a=b and =1+1=", so the formula between them is "b and ", which cannot be parsed.
    EXPECT_EQ(MakeItem({{"v", "a=b"}, {"w", "1"}}), "failed");
    EXPECT_EQ(console.Stderr(),
              R"(ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression "b and " in node "CUnit". )"
              "details: Unexpected token \"b\" found at position 0.\n");
}

TEST_F(SubstitutionTest, ARequiredVariableWithoutAnEntryFailsTheItem)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><CUnit id="#id#"/></Catalog>)"));
    // An empty value counts as assigned; only a missing key fails the item.
    EXPECT_EQ(MakeItem({{"id", ""}}), R"(<Catalog><CUnit id=""/></Catalog>)");
    ConsoleCapture console;
    EXPECT_EQ(MakeItem({}), "failed");
    EXPECT_EQ(console.Stderr(),
              "ERROR: ItemData::SetVariablesInAttrsOfXMLNode: required variable \"id\" was not assigned a value.\n");
}

TEST_F(SubstitutionTest, CopiesFollowTheLaterSiblingsAndTheElementIsGone)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><A/><QOLT_foreach varName="i" from="1" to="3">)"
                             R"(<CUnit id="u#i#" life="=#i#*10="/>t#i#</QOLT_foreach><B/></Catalog>)"));
    // The loop element is removed, and its copies are appended after the later sibling B. The text
    // child t#i# is copied each time without substitution.
    EXPECT_EQ(MakeItem({}), R"(<Catalog><A/><B/><CUnit id="u1" life="10"/>t#i#<CUnit id="u2" life="20"/>t#i#)"
                            R"(<CUnit id="u3" life="30"/>t#i#</Catalog>)");
}

TEST_F(SubstitutionTest, BoundsAreSignedDecimalIntegersReadAfterSubstitutionAndFormulas)
{
    // Every failing case below must print exactly this message.
    const std::string notIntegral =
        "ERROR: ItemData::SetVariablesInXMLNode: from and to must have integral values. bad lexical cast: source "
        "type value could not be interpreted as target.\n";
    const struct {
        const char* from;
        const char* to;
        const char* values;  // the v attributes of the copies, or "failed"
    } cases[] = {
        {"1", "3", "1 2 3"},
        {"2", "2", "2"},
        {"2", "1", ""},
        {"-1", "1", "-1 0 1"},
        {"+3", "3", "3"},
        {"007", "7", "7"},
        {"-0", "0", "0"},
        {"9", "10", "9 10"},
        {"=2*2=", "#n#", "4"},
        {"1", "=10/2-3=", "1 2"},
        {"2147483646", "2147483647", "2147483646 2147483647"},
        {"-2147483648", "-2147483647", "-2147483648 -2147483647"},
        {" 1", "1", "failed"},
        {"1", "1 ", "failed"},
        {"1.0", "1", "failed"},
        {"0x1", "1", "failed"},
        {"1/", "1", "failed"},
        {"1", "1:", "failed"},
        {"", "1", "failed"},
        {"+", "1", "failed"},
        {"1", "-", "failed"},
        {"1", "1e3", "failed"},
        {"1", "=5/2=", "failed"},
        {"2147483648", "1", "failed"},
        {"-2147483649", "1", "failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "from \"" << c.from << "\" to \"" << c.to << "\"");
        // Clears what the previous case's load registered, such as n, before this case loads.
        templ.variables.clear();
        // The bounds are read after substitution and formulas, so "=2*2=" with n=4 gives 4..4 and
        // "=10/2-3=" gives 1..2, while "=5/2=" fails. A sign, leading zeros and the full 32-bit
        // signed range are accepted; spaces, decimals, hex, exponents, empty text and out-of-range
        // values fail, and from greater than to gives no copies.
        ASSERT_TRUE(LoadTemplate(std::string(R"(<Catalog><QOLT_foreach varName="i" from=")") + c.from + R"(" to=")" +
                                 c.to + R"("><V v="#i#"/></QOLT_foreach></Catalog>)"));
        ConsoleCapture console;
        // n is used only by the "#n#" case; the other cases leave it unused.
        std::string printed = MakeItem({{"n", "4"}});
        std::string values;
        if (printed == "failed") {
            values = printed;
            EXPECT_EQ(console.Stderr(), notIntegral);
        } else {
            const std::string open = R"(<V v=")";
            // Collects each copy's v value in document order by finding every <V v=" and reading
            // up to the next quote.
            for (std::size_t at = printed.find(open); at != std::string::npos; at = printed.find(open, at + 1)) {
                const std::size_t start = at + open.size();
                values += (values.empty() ? "" : " ") + printed.substr(start, printed.find('"', start) - start);
            }
            EXPECT_EQ(console.Stderr(), "");
        }
        EXPECT_EQ(values, c.values) << printed;
    }
}

TEST_F(SubstitutionTest, ARepetitionWithoutChildrenStillReadsItsBounds)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><A/><QOLT_foreach varName="i" from="1" to="5"/></Catalog>)"));
    // A loop without children still disappears and adds nothing, but its bounds are still parsed,
    // which the "x" load below proves by failing.
    EXPECT_EQ(MakeItem({}), "<Catalog><A/></Catalog>");
    templ.variables.clear();
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><A/><QOLT_foreach varName="i" from="1" to="x"/></Catalog>)"));
    ConsoleCapture console;
    EXPECT_EQ(MakeItem({}), "failed");
    EXPECT_NE(console.Stderr().find("must have integral values"), std::string::npos);
}

TEST_F(SubstitutionTest, NestedLoopsComeOutOrderedByTheOuterThenTheInnerValue)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="2">)"
                             R"(<QOLT_foreach varName="j" from="1" to="#i#"><P i="#i#" j="#j#"/></QOLT_foreach>)"
                             R"(<E i="#i#"/></QOLT_foreach><Last/></Catalog>)"));
    // For each i, the inner copies come before that i's E. Everything lands after Last, ordered by
    // i and then by j, and the inner bound "#i#" gives one P for i=1 and two for i=2.
    EXPECT_EQ(MakeItem({}), R"(<Catalog><Last/><P i="1" j="1"/><E i="1"/><P i="2" j="1"/><P i="2" j="2"/>)"
                            R"(<E i="2"/></Catalog>)");
}

TEST_F(SubstitutionTest, AnInnerLoopInsideACopiedElementFillsThatCopy)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="2"><CUnit id="u#i#">)"
                             R"(<QOLT_foreach varName="j" from="#i#" to="2"><W v="#i##j#"/></QOLT_foreach>)"
                             "<End/></CUnit></QOLT_foreach></Catalog>"));
    // The inner loop's copies go inside the copied CUnit, after End. With j from #i#, u1 gets j
    // 1..2 and u2 gets only j=2.
    EXPECT_EQ(MakeItem({}), R"(<Catalog><CUnit id="u1"><End/><W v="11"/><W v="12"/></CUnit>)"
                            R"(<CUnit id="u2"><End/><W v="22"/></CUnit></Catalog>)");
}

TEST_F(SubstitutionTest, ARepetitionAsTheDocumentsFirstElementAddsTopLevelNodes)
{
    ASSERT_TRUE(LoadTemplate(R"(<QOLT_foreach varName="i" from="1" to="2"><Catalog n="#i#"/></QOLT_foreach>)"));
    // A loop that is the document's first element leaves a document with two top-level elements.
    EXPECT_EQ(MakeItem({}), R"(<Catalog n="1"/><Catalog n="2"/>)");
}

TEST_F(SubstitutionTest, ARowValueNamedLikeTheLoopVariableIsReportedAndOverridden)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="2"><V v="#i#"/></QOLT_foreach>)"
                             "</Catalog>"));
    ConsoleCapture console;
    // The row's i is reported but the loop value wins, and the item is still made.
    EXPECT_EQ(MakeItem({{"i", "9"}}), R"(<Catalog><V v="1"/><V v="2"/></Catalog>)");
    EXPECT_EQ(console.Stderr(),
              R"(ERROR: ItemData::SetVariablesInXMLNode: the value of the "varName" attribute must name a unique )"
              "variable. The variable name \"i\" is already in use.\n");
}

TEST_F(SubstitutionTest, AFailureInsideACopyEndsTheWalk)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="3"><V v="=1/#i#+x="/>)"
                             "</QOLT_foreach></Catalog>"));
    ConsoleCapture console;
    EXPECT_EQ(MakeItem({}), "failed");
    // The first copy, i=1, fails, and the message shows only "1/1+x", so no later copy is
    // evaluated.
    EXPECT_EQ(console.Stderr(),
              R"(ERROR: ItemData::EvaluateFormulasInXMLNode: failed to parse expression "1/1+x" in node "V". details: )"
              "Unexpected token \"x\" found at position 4.\n");
}

TEST_F(SubstitutionTest, AnAllocationFailureDuringARepetitionReachesTheCaller)
{
    ASSERT_TRUE(LoadTemplate(R"(<Catalog><QOLT_foreach varName="i" from="1" to="100000"><CUnit id="u#i#"/>)"
                             "</QOLT_foreach></Catalog>"));
    CustomItem item;
    item.DeepCopyFrom(templ);
    VisitedNodes visitedNodes;
    // Allocation starts failing only after the deep copy, so only the expansion's allocations
    // fail, and the std::bad_alloc propagates instead of turning into a false result.
    FailingXmlAllocations failing;
    EXPECT_THROW(item.SetVariablesInXMLNode(item.catalogDocuments.at(CatalogFile)->first_child(), {}, visitedNodes,
                                            false),
                 std::bad_alloc);
}

TEST_F(SubstitutionTest, ANullNodeIsAcceptedAndChangesNothing)
{
    VisitedNodes visitedNodes;
    // A null node returns true in both modes and registers nothing.
    EXPECT_TRUE(templ.SetVariablesInXMLNode(pugi::xml_node(), {}, visitedNodes, true));
    EXPECT_TRUE(templ.SetVariablesInXMLNode(pugi::xml_node(), {}, visitedNodes, false));
    EXPECT_TRUE(templ.variables.empty());
}

// Strict means that a node is not its own descendant and the document node does not count as an
// ancestor; a null node on either side gives false.
TEST(IsStrictDescendantOfTest, OnlyProperAncestorsBelowTheDocumentCount)
{
    auto document = ParseDocument("<Catalog><A><B/></A><C/></Catalog>");
    const pugi::xml_node catalog = document->first_child();
    const pugi::xml_node a = catalog.child("A");
    const pugi::xml_node b = a.child("B");
    EXPECT_TRUE(IsStrictDescendantOf(b, a));
    EXPECT_TRUE(IsStrictDescendantOf(b, catalog));
    EXPECT_FALSE(IsStrictDescendantOf(b, b));
    EXPECT_FALSE(IsStrictDescendantOf(a, b));
    EXPECT_FALSE(IsStrictDescendantOf(catalog.child("C"), a));
    EXPECT_FALSE(IsStrictDescendantOf(catalog, *document));
    EXPECT_FALSE(IsStrictDescendantOf(b, pugi::xml_node()));
    EXPECT_FALSE(IsStrictDescendantOf(pugi::xml_node(), a));
}

}  // namespace
