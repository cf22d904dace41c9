/*
 * Exercises Template::Create and Template::CreateCustomItem on template folders written for each
 * test. Create loads each entry whose name ends in lowercase .xml into catalogDocuments, keyed by
 * file name. It registers the #name# and #name=default# variables it finds, resets instanceCount,
 * and reports progress on stdout and errors on stderr. CreateCustomItem checks a row of column
 * values against those variables and fills in the item's documents, leaving the template's own
 * unchanged. It names the item from the template and either the id column or the instance counter.
 */
#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"
#include "support/nesting_depth.h"
#include "templates/item_data.h"
#include "templates/template_language.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

// id and name are required and life is optional with default 10, so loading registers three
// variables and a row needs only id and name.
const std::string UnitTemplate =
    "<Catalog>"
    R"(<CUnit id="#id#" QOLT_shouldAlreadyExist="no"><LifeMax value="#life=10#"/><Name value="#name#"/></CUnit>)"
    "</Catalog>";

// scratch is declared before itemTemplate, so it is built first and destroyed last, outliving the
// template for the whole test.
class TemplateTest : public testing::Test {
protected:
    // Create fails while templatesInitialized is false, so every test starts from an initialized
    // template system.
    TemplateTest() { EXPECT_TRUE(Template::InitTemplates()); }

    // Loads the template folder Templates/<name>; its creation must succeed.
    void Load(const std::string& name)
    {
        ConsoleCapture console;
        // An ASSERT failure here returns only from Load; the calling test goes on with its later
        // checks.
        ASSERT_TRUE(itemTemplate.Create("Templates/" + name)) << console.Stderr();
        EXPECT_EQ(console.Stdout(), "Creating template from path Templates/" + name + "... done.\n\n");
    }

    struct Outcome {
        bool created;
        std::string out;
        std::string err;
    };

    Outcome Make(const CustomItemRow& row, CustomItem& item)
    {
        ConsoleCapture console;
        const bool created = itemTemplate.CreateCustomItem(row, item);
        return {created, console.Stdout(), console.Stderr()};
    }

    static std::string Document(const ItemData& data, const std::string& fileName)
    {
        const auto entry = data.catalogDocuments.find(fileName);
        // "(none)" marks a file absent from catalogDocuments, telling it apart from a loaded but
        // empty document, which compacts to "".
        return entry == data.catalogDocuments.end() ? "(none)" : Compact(*entry->second);
    }

    ScratchDir scratch;
    Template itemTemplate;
};

TEST_F(TemplateTest, CreateLoadsTheXmlEntriesAndRegistersTheirVariables)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    WriteFile("Templates/Units/ActorData.xml", R"(<Catalog><CActorUnit id="#id#" unitName="#name#"/></Catalog>)");
    // An uppercase extension, a suffix after .xml, no extension and another extension are all
    // passed over, leaving two documents.
    for (const std::string skipped : {"Notes.XML", "UnitData.xml.bak", "README", "notes.txt"}) {
        WriteFile("Templates/Units/" + skipped, "not xml");
    }
    // Set beforehand so the expectation below shows Create resetting the counter to 0.
    itemTemplate.instanceCount = 7;
    Load("Units");
    EXPECT_EQ(itemTemplate.templateName, "Units");
    EXPECT_EQ(itemTemplate.name, "Units");
    EXPECT_EQ(itemTemplate.instanceCount, 0u);
    EXPECT_EQ(itemTemplate.catalogDocuments.size(), 2u);
    EXPECT_EQ(Document(itemTemplate, "UnitData.xml"), UnitTemplate);
    ASSERT_EQ(itemTemplate.variables.size(), 3u);
    EXPECT_TRUE(itemTemplate.variables.at("id").required);
    EXPECT_TRUE(itemTemplate.variables.at("name").required);
    EXPECT_FALSE(itemTemplate.variables.at("life").required);
}

TEST_F(TemplateTest, EmptyTemplateFileAndEmptyFolderGiveNothingToRegister)
{
    WriteFile("Templates/Units/Empty.xml", "");
    Load("Units");
    // An empty file still becomes a document under its name; it simply holds no variables.
    EXPECT_EQ(Document(itemTemplate, "Empty.xml"), "");
    EXPECT_TRUE(itemTemplate.variables.empty());

    Template folderOnly;
    fs::create_directories("Templates/Bare");
    ConsoleCapture console;
    EXPECT_TRUE(folderOnly.Create("Templates/Bare"));
    EXPECT_EQ(console.Stdout(), "Creating template from path Templates/Bare... done.\n\n");
    EXPECT_TRUE(folderOnly.catalogDocuments.empty());
}

TEST_F(TemplateTest, FolderThatCannotBeLoadedIsRefusedWithItsMessage)
{
    WriteFile("Templates/File", "a file, not a folder");
    // The link target Loop resolves inside Templates, so Templates/Loop points at itself and
    // reading it fails with the system's loop error.
    fs::create_symlink("Loop", "Templates/Loop");
    WriteFile("Templates/Bad/UnitData.xml", "<Catalog><CUnit></Catalog>");
    // A directory named like an XML file is still picked up and then fails to parse as a file that
    // was not found.
    fs::create_directories("Templates/Sub/Folder.xml");
    // Elements alone count: one level past the bound with text innermost.
    WriteFile("Templates/Deep/UnitData.xml", NestedElements(MaxNestingDepth + 1, "text"));
    // Parse errors end in three newlines. In the Bad case, <Catalog> and <CUnit> take 16
    // characters, so after the 2-character </ the mismatched name starts at offset 18.
    const struct {
        std::string folder;
        std::string message;
    } cases[] = {
        {"Templates/Missing", "ERROR: Template::Create: Templates/Missing does not exist!\n"},
        {"Templates/File", "ERROR: Template::Create: cannot read template folder Templates/File: Not a directory.\n"},
        {"Templates/Loop",
         "ERROR: Template::Create: cannot read template folder Templates/Loop: Too many levels of symbolic links.\n"},
        {"Templates/Bad", "ERROR: Template::Create: XML [Templates/Bad/UnitData.xml] parsed with errors.\n"
                          "Error description: Start-end tags mismatch\n"
                          "Error offset: 18 (error at [...Catalog>...]\n\n\n"},
        {"Templates/Sub", "ERROR: Template::Create: XML [Templates/Sub/Folder.xml] parsed with errors.\n"
                          "Error description: File was not found\n"
                          "Error offset: 0 (error at [......]\n\n\n"},
        {"Templates/Deep",
         "ERROR: Template::Create: Templates/Deep/UnitData.xml is nested more than 500 levels deep.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        Template refused;
        ConsoleCapture console;
        const bool created = refused.Create(c.folder);
        // A refused folder leaves the progress line ending in the dots and a newline, with no
        // "done.".
        EXPECT_EQ(console.Stdout(), "Creating template from path " + c.folder + "...\n");
        EXPECT_EQ(console.Stderr(), c.message);
        EXPECT_FALSE(created);
    }
}

TEST_F(TemplateTest, TemplateNestedToTheBoundIsAccepted)
{
    // Exactly MaxNestingDepth element levels pass, while one more is refused in the test above.
    WriteFile("Templates/Deep/UnitData.xml", NestedElements(MaxNestingDepth, "text"));
    Load("Deep");
}

TEST_F(TemplateTest, FailedLoadKeepsTheDocument)
{
    WriteFile("Templates/Bad/UnitData.xml", "<Catalog><CUnit></Catalog>");
    ConsoleCapture console;
    EXPECT_FALSE(itemTemplate.Create("Templates/Bad"));
    // The document stays in catalogDocuments under its file name even though Create returned
    // false.
    EXPECT_EQ(itemTemplate.catalogDocuments.count("UnitData.xml"), 1u);
}

TEST_F(TemplateTest, UninitializedTemplateSystemIsRefused)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    // The flag is cleared only around the call and restored before any expectation, so later tests
    // see it true again.
    templatesInitialized = false;
    ConsoleCapture console;
    const bool created = itemTemplate.Create("Templates/Units");
    templatesInitialized = true;
    EXPECT_FALSE(created);
    EXPECT_EQ(console.Stdout(), "Creating template from path Templates/Units...\n");
    EXPECT_EQ(console.Stderr(),
              "ERROR: Template::Create: Template system has not been initialized! Please call InitTemplates.\n");
    EXPECT_TRUE(itemTemplate.catalogDocuments.empty());
}

TEST_F(TemplateTest, RegistrationFailureLeavesTheProgressLineOpen)
{
    // a appears both as #a# and as #a=1#, and registration refuses that.
    WriteFile("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#a#" name="#a=1#"/></Catalog>)");
    ConsoleCapture console;
    EXPECT_FALSE(itemTemplate.Create("Templates/Units"));
    // On this failure nothing follows the dots, not even a newline, unlike the refused folders
    // above.
    EXPECT_EQ(console.Stdout(), "Creating template from path Templates/Units...");
    EXPECT_EQ(console.Stderr(),
              "ERROR: Template::FindVariablesInXMLNode: cannot have variable with name a that is both required and "
              "optional.\n");
}

TEST_F(TemplateTest, ItemIsAnInstantiatedCopyNamedAfterItsId)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    Load("Units");
    CustomItem item;
    // life is left out, so its default 10 is used.
    const Outcome outcome = Make({{"id", "Marine"}, {"name", "Space Marine"}}, item);
    EXPECT_TRUE(outcome.created) << outcome.err;
    EXPECT_EQ(outcome.out, "Creating CustomItem \"Units:Marine\"...done.\n");
    EXPECT_EQ(outcome.err, "");
    // The item name joins templateName and the id value with a colon.
    EXPECT_EQ(item.name, "Units:Marine");
    EXPECT_EQ(Document(item, "UnitData.xml"),
              R"(<Catalog><CUnit id="Marine" QOLT_shouldAlreadyExist="no"><LifeMax value="10"/>)"
              R"(<Name value="Space Marine"/></CUnit></Catalog>)");
    EXPECT_EQ(Document(itemTemplate, "UnitData.xml"), UnitTemplate);
    EXPECT_EQ(itemTemplate.instanceCount, 1u);
}

// The counter rises for every item made, with or without an id, and an item without an id takes
// the value before counting. The first case gets 0, the two id cases consume 1 and 2, ID and Id do
// not match id and give 3, and the empty row gives 4.
TEST_F(TemplateTest, ItemNamesComeFromTheIdColumnOrTheCounter)
{
    WriteFile("Templates/Units/UnitData.xml",
              R"(<Catalog><CUnit id="#id=x#" a="#ID=#" b="#Id=#" name="#name=#"/></Catalog>)");
    Load("Units");
    const struct {
        CustomItemRow row;
        std::string name;
    } cases[] = {
        {{{"name", "n"}}, "Units:0"},
        {{{"id", "a"}}, "Units:a"},
        {{{"id", ""}}, "Units:"},
        {{{"ID", "a"}, {"Id", "b"}}, "Units:3"},
        {{}, "Units:4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomItem item;
        const Outcome outcome = Make(c.row, item);
        EXPECT_TRUE(outcome.created) << outcome.err;
        EXPECT_EQ(item.name, c.name);
        EXPECT_EQ(outcome.out, "Creating CustomItem \"" + c.name + "\"...done.\n");
    }
}

// Every unknown column is reported, alpha before zeta, before a missing required variable is
// listed. An empty required value counts as missing. A failed item still consumes a counter value,
// so the second case is Units:1 and instanceCount ends at 3.
TEST_F(TemplateTest, RowIsCheckedWholeBeforeTheItemFails)
{
    WriteFile("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#unit#" life="#life=1#"/></Catalog>)");
    Load("Units");
    const struct {
        CustomItemRow row;
        std::string name;
        std::string messages;
    } cases[] = {
        // The "id" column names the item, yet it too must be a variable of the template.
        {{{"id", "a"}, {"unit", "u"}}, "Units:a",
         R"(ERROR: ItemData::SetVariable: custom item "Units:a" cannot set variable "id" because it does not exist )"
         "in the template.\n"},
        {{{"zeta", "1"}, {"alpha", "2"}, {"life", "3"}}, "Units:1",
         R"(ERROR: ItemData::SetVariable: custom item "Units:1" cannot set variable "alpha" because it does not )"
         "exist in the template.\n"
         R"(ERROR: ItemData::SetVariable: custom item "Units:1" cannot set variable "zeta" because it does not )"
         "exist in the template.\n"
         "ERROR: ItemData::SetVariable: custom item \"Units:1\" is missing value for required variable \"unit\".\n"},
        {{{"unit", ""}, {"life", "2"}}, "Units:2",
         "ERROR: ItemData::SetVariable: custom item \"Units:2\" is missing value for required variable \"unit\".\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CustomItem item;
        const Outcome outcome = Make(c.row, item);
        EXPECT_FALSE(outcome.created);
        EXPECT_EQ(outcome.out, "Creating CustomItem \"" + c.name + "\"...failed.\n");
        EXPECT_EQ(outcome.err, c.messages);
        // A failed item's UnitData.xml matches the template's, with no variable filled in.
        EXPECT_EQ(Document(item, "UnitData.xml"), Document(itemTemplate, "UnitData.xml"));
    }
    EXPECT_EQ(itemTemplate.instanceCount, 3u);
}

TEST_F(TemplateTest, OptionalVariablesMayBeMissingOrEmpty)
{
    WriteFile("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#unit#" life="#life=1#"/></Catalog>)");
    Load("Units");
    // A missing optional column and an empty one both fall back to the default 1.
    for (const CustomItemRow& row : {CustomItemRow{{"unit", "u"}}, CustomItemRow{{"unit", "u"}, {"life", ""}}}) {
        SCOPED_TRACE(row.count("life") ? "life empty" : "life missing");
        CustomItem item;
        const Outcome outcome = Make(row, item);
        EXPECT_TRUE(outcome.created) << outcome.err;
        EXPECT_EQ(Document(item, "UnitData.xml"), R"(<Catalog><CUnit id="u" life="1"/></Catalog>)");
    }
}

TEST_F(TemplateTest, TemplateWithoutDocumentsRefusesEveryColumn)
{
    fs::create_directories("Templates/Bare");
    ConsoleCapture console;
    ASSERT_TRUE(itemTemplate.Create("Templates/Bare"));
    CustomItem item;
    // With no documents there are no variables, so each column is unknown; the first item takes
    // counter value 0, which gives Bare:0.
    EXPECT_FALSE(itemTemplate.CreateCustomItem({{"a", "1"}, {"b", "2"}}, item));
    EXPECT_EQ(console.Stderr(),
              R"(ERROR: ItemData::SetVariable: custom item "Bare:0" cannot set variable "a" because it does not )"
              "exist in the template.\n"
              R"(ERROR: ItemData::SetVariable: custom item "Bare:0" cannot set variable "b" because it does not )"
              "exist in the template.\n");
}

TEST_F(TemplateTest, InstantiationFailureReportsBetweenTheLineAndTheVerdict)
{
    WriteFile("Templates/Units/UnitData.xml",
              R"(<Catalog><CUnit id="#id#"><QOLT_foreach varName="i" from="1" to="#last#"><L v="#i#"/>)"
              "</QOLT_foreach></CUnit></Catalog>");
    Load("Units");
    CustomItem item;
    // last feeds the foreach's to attribute, and its value x is not an integer, so filling in the
    // item fails.
    const Outcome outcome = Make({{"id", "a"}, {"last", "x"}}, item);
    EXPECT_FALSE(outcome.created);
    EXPECT_EQ(outcome.out, "Creating CustomItem \"Units:a\"...failed.\n");
    // rfind from position 0 only checks that the error text starts with this message.
    EXPECT_EQ(outcome.err.rfind("ERROR: ItemData::SetVariablesInXMLNode: from and to must have integral values.", 0),
              0u)
        << outcome.err;
}

}  // namespace
