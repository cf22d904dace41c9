/*
 * Tests the two halves of locating a generated XML node inside an existing document:
 * BuildXPathStep turns a node into an element name plus the attributes that identify it, and
 * FindMatchingNode uses such a step to pick the first direct child of a context node with that
 * name and those attribute values. The attribute rules are tried in a fixed order: a key attribute
 * (index, id, Terms or CardId in these cases), then names containing "Array", then the listed
 * names Cost, Effect and LayoutButtons, then the first attribute of a node with children, else the
 * bare name. Each case is parsed with ParseDocument, and its input is shown by SCOPED_TRACE when
 * it fails.
 */
#include "map/node_matcher.h"

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "xml_text.h"

// Readable steps in failure messages.
void PrintTo(const XPathStep& step, std::ostream* out)
{
    *out << "\"" << step.elementName << "\"";
    // Attributes print in the order the step holds them, so two steps that differ only in
    // attribute order still print differently.
    for (const auto& attribute : step.attributes) {
        *out << " [" << attribute.first << "=\"" << attribute.second << "\"]";
    }
}

namespace {

// One input for BuildXPathStep: XML text whose root element is turned into a step, and the step
// that must come out.
struct StepCase {
    std::string generated;
    XPathStep expected;
};

// The cases also fix which rule wins. CCard has a child, but its key attribute CardId beats the
// first attribute Race. LayoutButtons has a child, but being a listed name keeps both its
// attributes. WeaponArray keeps only its key attribute index. Names are compared case-sensitively,
// so Id, ID, array, cost and CostX fall through to the later rules.
TEST(BuildXPathStepTest, ChoosesTheIdentifyingAttributesByFixedRules)
{
    const std::vector<StepCase> cases = {
        // Key attributes: the first one on the node wins, whatever the table's order.
        {R"(<CUnit index="2" id="a"/>)", {"CUnit", {{"index", "2"}}}},
        {R"(<CUnit id="a" index="2"/>)", {"CUnit", {{"id", "a"}}}},
        {R"(<CUnit Race="Zerg" Terms="t" id="a"/>)", {"CUnit", {{"Terms", "t"}}}},
        {R"(<CCard Race="Zerg" CardId="c"><x/></CCard>)", {"CCard", {{"CardId", "c"}}}},
        {R"(<CUnit Id="a" ID="b"/>)", {"CUnit", {}}},
        {R"(<CUnit id=""/>)", {"CUnit", {{"id", ""}}}},
        // Names containing "Array": all attributes, in node order; a key attribute goes first.
        {R"(<AbilArray Slot="1" Link="Move"/>)", {"AbilArray", {{"Slot", "1"}, {"Link", "Move"}}}},
        {R"(<ArrayOfThings a="1"/>)", {"ArrayOfThings", {{"a", "1"}}}},
        {R"(<WeaponArray Link="w" index="0"/>)", {"WeaponArray", {{"index", "0"}}}},
        {"<AbilArray/>", {"AbilArray", {}}},
        {R"(<array a="1"/>)", {"array", {}}},
        // Listed names, compared whole and case-sensitively.
        {R"(<Cost Vital="Life" Value="5"/>)", {"Cost", {{"Vital", "Life"}, {"Value", "5"}}}},
        {R"(<Effect Value="e"/>)", {"Effect", {{"Value", "e"}}}},
        {R"(<LayoutButtons Face="Move" Row="0"><Flag/></LayoutButtons>)",
         {"LayoutButtons", {{"Face", "Move"}, {"Row", "0"}}}},
        {"<Cost/>", {"Cost", {}}},
        {R"(<CostX Vital="Life"/>)", {"CostX", {}}},
        {R"(<cost Vital="Life"/>)", {"cost", {}}},
        // First attribute when the node has children of any kind.
        {R"(<Weapon Link="A" Turret="t"><Flag/></Weapon>)", {"Weapon", {{"Link", "A"}}}},
        {R"(<Name Lang="en" Style="s">Marine</Name>)", {"Name", {{"Lang", "en"}}}},
        {R"(<Cost2 Vital="Life"><x/></Cost2>)", {"Cost2", {{"Vital", "Life"}}}},
        // Otherwise the bare name.
        {R"(<Flags a="1" b="2"/>)", {"Flags", {}}},
        {"<Flags/>", {"Flags", {}}},
        {"<Flags><x/></Flags>", {"Flags", {}}},
    };
    for (const StepCase& testCase : cases) {
        SCOPED_TRACE(testCase.generated);
        // The parsed document is kept alive by this handle; first_child() is the root element that
        // the case describes.
        const auto document = ParseDocument(testCase.generated);
        EXPECT_EQ(BuildXPathStep(document->first_child()), testCase.expected);
    }
}

// The only child of Name is its text node, which has an empty name and no attributes, so the step
// comes out empty.
TEST(BuildXPathStepTest, TextNodeHasNoName)
{
    const auto document = ParseDocument("<Name>Marine</Name>");
    EXPECT_EQ(BuildXPathStep(document->first_child().first_child()), (XPathStep{"", {}}));
}

// The single-attribute builder takes the attribute it is given, even the second one (Turret),
// rather than applying the rules.
TEST(BuildXPathStepTest, BuildersGiveOneOrAllAttributes)
{
    const auto document = ParseDocument(R"(<Weapon Link="A" Turret="t"/>)");
    const pugi::xml_node node = document->first_child();
    EXPECT_EQ(BuildXPathStepWithAttribute(node.attribute("Turret"), node), (XPathStep{"Weapon", {{"Turret", "t"}}}));
    EXPECT_EQ(BuildXPathStepWithAllAttributes(node), (XPathStep{"Weapon", {{"Link", "A"}, {"Turret", "t"}}}));
    // The parent of the root element is the document node, which has neither a name nor
    // attributes.
    EXPECT_EQ(BuildXPathStepWithAllAttributes(node.parent()), (XPathStep{"", {}}));
}

// A context document, a generated node, and the position where that node's match is expected among
// the context root's children.
struct MatchCase {
    std::string context;
    std::string generated;
    int expectedChild;  // index among the context's children; -1 for none
};

// Counts every earlier sibling, text nodes included, so the first child is 0 and, in
// "<C>text<CUnit/></C>", CUnit is 1.
int ChildIndex(pugi::xml_node node)
{
    int index = 0;
    for (pugi::xml_node sibling = node.previous_sibling(); sibling; sibling = sibling.previous_sibling()) {
        ++index;
    }
    return index;
}

// Only the attributes chosen by BuildXPathStep take part in the match. For `<CUnit id="a"
// Race="Zerg"/>` the step is id="a", so child 1 matches even though its Race is Terr. For
// `<Cost/>` the step is the bare name, so the Cost at index 1 matches despite its Vital attribute.
// Values must match exactly: "A" and "a " do not match "a". The quoting cases check that quotes,
// brackets and XPath words inside a value are compared as plain characters.
TEST(FindMatchingNodeTest, SelectsTheFirstMatchingChildOfTheContext)
{
    const std::vector<MatchCase> cases = {
        {R"(<C><CUnit id="a" n="first"/><CUnit id="a"/></C>)", R"(<CUnit id="a"/>)", 0},
        {R"(<C><CUnit id="b"/><CUnit Race="Terr" id="a" x="1"/></C>)", R"(<CUnit id="a" Race="Zerg"/>)", 1},
        {R"(<C><CUnit index="1" id="other"/></C>)", R"(<CUnit index="1" id="a"/>)", 0},
        {R"(<C><CAbil id="a"/></C>)", R"(<CUnit id="a"/>)", -1},
        {R"(<C><CUnit id="A"/></C>)", R"(<CUnit id="a"/>)", -1},
        {R"(<C><CUnit id="a "/></C>)", R"(<CUnit id="a"/>)", -1},
        // Only the context's children are searched.
        {R"(<C><Wrap><CUnit id="a"/></Wrap></C>)", R"(<CUnit id="a"/>)", -1},
        {"<C/>", R"(<CUnit id="a"/>)", -1},
        {R"(<C>text<CUnit id="a"/></C>)", R"(<CUnit id="a"/>)", 1},
        // All attributes: each must be present with its value; extra ones do not matter.
        {R"(<U><AbilArray Link="x"/><AbilArray Link="x" Slot="2"/><AbilArray Extra="e" Slot="1" Link="x"/></U>)",
         R"(<AbilArray Link="x" Slot="1"/>)", 2},
        {R"(<U><Cost Vital="Life"/></U>)", R"(<Cost Vital="Life" Value="5"/>)", -1},
        {R"(<U><Life/><Cost Vital="Life"/><Cost/></U>)", "<Cost/>", 1},
        // Bare name and first attribute.
        {R"(<U><Flags a="9"/><Flags/></U>)", R"(<Flags a="1" b="2"/>)", 0},
        {R"(<U><Weapon Link="B"/><Weapon Turret="t" Link="A"/></U>)", R"(<Weapon Link="A" Other="o"><x/></Weapon>)", 1},
        // An empty value matches only that attribute present and empty.
        {R"(<U><CUnit/><CUnit id="x"/><CUnit id=""/></U>)", R"(<CUnit id=""/>)", 2},
        {"<U><CUnit/></U>", R"(<CUnit id=""/>)", -1},
        // Values are compared as values, whatever characters they hold.
        {R"(<U><CUnit id="other"/><CUnit id="it's"/></U>)", R"(<CUnit id="it's"/>)", 1},
        {R"(<U><CUnit id="other"/><CUnit id='say "hi"'/></U>)", R"(<CUnit id='say "hi"'/>)", 1},
        {R"(<U><CUnit id="it's &quot;x&quot;"/></U>)", R"(<CUnit id="it's &quot;x&quot;"/>)", 0},
        {R"(<U><CUnit id="other"/></U>)", R"(<CUnit id="x' or '1'='1"/>)", -1},
        {R"(<U><CUnit id="other"/><CUnit id="x' or '1'='1"/></U>)", R"(<CUnit id="x' or '1'='1"/>)", 1},
        {R"(<U><CUnit id="other"/></U>)", R"(<CUnit id='x" or "1"="1'/>)", -1},
        {R"(<U><CUnit id="a"/><CUnit id="a or b"/></U>)", R"(<CUnit id="a or b"/>)", 1},
        {R"(<U><CUnit id="a"/><CUnit id="a[1]"/></U>)", R"(<CUnit id="a[1]"/>)", 1},
        {R"(<U><CUnit id="a"/></U>)", R"(<CUnit id="a'] | //*[@id='a"/>)", -1},
    };
    for (const MatchCase& testCase : cases) {
        SCOPED_TRACE(testCase.context + " / " + testCase.generated);
        const auto context = ParseDocument(testCase.context);
        const auto generated = ParseDocument(testCase.generated);
        // The first children are the root elements of the two separate documents, so the search
        // never looks at nodes from the generated document.
        const pugi::xml_node found = FindMatchingNode(context->first_child(), generated->first_child());
        const int index = found ? ChildIndex(found) : -1;
        EXPECT_EQ(index, testCase.expectedChild);
        if (found) {
            // A match must be a direct child of the context root; this catches a node found deeper
            // in the tree or one taken from the generated document.
            EXPECT_EQ(found.parent(), context->first_child());
        }
    }
}

// The generated node is a text node, whose step is empty, so nothing is found even though the
// context holds the same text.
TEST(FindMatchingNodeTest, TextNeverHasACounterpart)
{
    const auto context = ParseDocument("<Name>Marine</Name>");
    const auto generated = ParseDocument("<Name>Marine</Name>");
    EXPECT_FALSE(FindMatchingNode(context->first_child(), generated->first_child().first_child()));
}

// Both inputs are written compactly, so Compact giving back the exact input text shows that the
// search added, removed and reordered nothing in either tree.
TEST(FindMatchingNodeTest, ChangesNeitherNode)
{
    const std::string contextText = R"(<C><CUnit id="a" x="1"><F/></CUnit></C>)";
    const std::string generatedText = R"(<CUnit id="a" y="2"/>)";
    const auto context = ParseDocument(contextText);
    const auto generated = ParseDocument(generatedText);
    EXPECT_TRUE(FindMatchingNode(context->first_child(), generated->first_child()));
    EXPECT_EQ(Compact(*context), contextText);
    EXPECT_EQ(Compact(*generated), generatedText);
}

}  // namespace
