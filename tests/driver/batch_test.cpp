/*
 * Tests ReadAndCreateCustomItems end to end in a scratch folder: templates lie under
 * Templates/<name>, CSV files under Custom Items, and the generated catalog entries land in
 * Output. Each test runs a batch through RunBatch, which captures stdout and stderr, and checks
 * the result, the exact report text and the Output files. The cases cover row order and default
 * values, how a file name picks its template, a template for each file, files without rows,
 * unusable input folders, and each way a batch stops early while keeping what it already wrote.
 */
#include "driver/batch.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"
#include "templates/item_data.h"

namespace fs = boost::filesystem;

namespace {

// #id# has no default and #cost=1# defaults to 1; the expected output shows that the
// QOLT_shouldAlreadyExist attribute and the Catalog wrapper do not reach Output.
const std::string UnitTemplate =
    R"(<Catalog><CUnit id="#id#" QOLT_shouldAlreadyExist="no"><Cost value="#cost=1#"/></CUnit></Catalog>)";

const std::string NoItemsWarning =
    "WARNING: No items created! Define items in the csv files of the Custom Items directory.\n";

class BatchTest : public testing::Test {
protected:
    // Runs before every test as the constructor of each fixture instance; Output is made here so
    // writing can succeed unless a test removes it.
    BatchTest()
    {
        EXPECT_TRUE(Template::InitTemplates());
        fs::create_directory("Output");
    }

    struct Outcome {
        bool succeeded;
        std::string out;
        std::string err;
    };

    static Outcome RunBatch()
    {
        ConsoleCapture console;
        const bool succeeded = ReadAndCreateCustomItems(nullptr);
        return {succeeded, console.Stdout(), console.Stderr()};
    }

    static size_t Count(const std::string& text, const std::string& part)
    {
        size_t count = 0;
        // The search resumes one past each match, so overlapping matches count: "aa" occurs twice
        // in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
            ++count;
        }
        return count;
    }

    ScratchDir scratch;
};

TEST_F(BatchTest, ItemsOfACsvFileGoToOutputInRowOrder)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    // CRLF line ends are accepted; row b leaves cost empty, so the template's default 1 appears in
    // its output.
    WriteFile("Custom Items/Units.csv", "id,cost\r\na,5\r\nb,\r\n");
    const Outcome outcome = RunBatch();
    EXPECT_TRUE(outcome.succeeded) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.out,
              "Creating template from path Templates/Units... done.\n"
              "\n"
              "Creating CustomItem \"Units:a\"...done.\n"
              "Creating CustomItem \"Units:b\"...done.\n"
              "\n"
              "Total number of items created: 2\n");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<CUnit id=\"a\">\n"
              "\t<Cost value=\"5\" />\n"
              "</CUnit>\n"
              "<CUnit id=\"b\">\n"
              "\t<Cost value=\"1\" />\n"
              "</CUnit>\n");
}

TEST_F(BatchTest, TemplateNameIsTheFileNameUpToItsLastDot)
{
    // Units.old.csv keeps everything up to its last dot, a name with no dot is used whole, and
    // ".csv" leaves an empty name, so the folder is "Templates/" and the items are reported under
    // "Templates".
    const struct {
        std::string csvFile;
        std::string templateFolder;
        std::string itemName;
    } cases[] = {
        {"Units.old.csv", "Templates/Units.old", "Units.old:a"},
        {"Units", "Templates/Units", "Units:a"},
        {".csv", "Templates/", "Templates:a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.csvFile);
        ScratchDir caseScratch;
        WriteFile(fs::path(c.templateFolder) / "UnitData.xml", UnitTemplate);
        WriteFile("Custom Items/" + c.csvFile, "id\na\n");
        fs::create_directory("Output");
        const Outcome outcome = RunBatch();
        EXPECT_TRUE(outcome.succeeded) << outcome.err;
        EXPECT_EQ(outcome.out, "Creating template from path " + c.templateFolder +
                                   "... done.\n\n"
                                   "Creating CustomItem \"" +
                                   c.itemName + "\"...done.\n\nTotal number of items created: 1\n");
    }
}

TEST_F(BatchTest, EveryCsvFileHasATemplateOfItsOwn)
{
    // Units.csv and Units.txt both use the folder Units, and each counts its
    // items from 0; the empty file loads no template at all.
    WriteFile("Templates/Units/UnitData.xml", R"(<Catalog><CUnit id="#cost#"/></Catalog>)");
    // Neither file has an id column, so the report names each item by its row index rather than by
    // a value.
    WriteFile("Custom Items/Units.csv", "cost\n1\n2\n");
    WriteFile("Custom Items/Units.txt", "cost\n3\n4\n5\n");
    WriteFile("Custom Items/Empty.csv", "");
    const Outcome outcome = RunBatch();
    EXPECT_TRUE(outcome.succeeded) << outcome.err;
    EXPECT_EQ(Count(outcome.out, "Creating template from path Templates/Units... done.\n\n"), 2u) << outcome.out;
    EXPECT_EQ(Count(outcome.out, "\"Units:0\"...done.\n"), 2u) << outcome.out;
    EXPECT_EQ(Count(outcome.out, "\"Units:1\"...done.\n"), 2u) << outcome.out;
    EXPECT_EQ(Count(outcome.out, "\"Units:2\"...done.\n"), 1u) << outcome.out;
    // The last 35 characters are the two newlines and the total line: 2 rows plus 3 rows make 5.
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 35), "\n\nTotal number of items created: 5\n");
    EXPECT_EQ(Count(ReadFile("Output/UnitData.xml"), "<CUnit"), 5u);
}

TEST_F(BatchTest, FilesWithoutRowsGiveTheWarning)
{
    // A header followed only by a blank line and an empty file both give no rows; that is a
    // warning on stdout, not a failure.
    WriteFile("Custom Items/Header.csv", "id,cost\n\n");
    WriteFile("Custom Items/Nothing.csv", "");
    const Outcome outcome = RunBatch();
    EXPECT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.out, NoItemsWarning);
    EXPECT_EQ(outcome.err, "");
}

TEST_F(BatchTest, CustomItemsFolderThatCannotBeUsedIsAnError)
{
    // Each case prepares one unusable state of Custom Items and expects its own one-line error,
    // nothing on stdout and a false result.
    const struct {
        std::string what;
        void (*prepare)();
        std::string message;
    } cases[] = {
        {"empty", [] { fs::create_directory("Custom Items"); },
         "ERROR: ReadAndCreateCustomItems: folder \"Custom Items\" is empty. No items were created.\n"},
        {"missing", [] {},
         "ERROR: ReadAndCreateCustomItems: folder \"Custom Items\" does not exist. No items were created.\n"},
        {"a file", [] { WriteFile("Custom Items", "id\na\n"); },
         "ERROR: ReadAndCreateCustomItems: \"Custom Items\" is not a folder. No items were created.\n"},
        {"a link loop", [] { fs::create_symlink("Custom Items", "Custom Items"); },
         "ERROR: ReadAndCreateCustomItems: cannot list folder \"Custom Items\": Too many levels of symbolic links. "
         "No items were created.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir caseScratch;
        c.prepare();
        const Outcome outcome = RunBatch();
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.message);
    }
}

TEST_F(BatchTest, SubfolderInCustomItemsEndsTheBatch)
{
    // A folder named like a CSV file is taken as an input and then fails to open; stdout holds
    // only a single newline.
    fs::create_directories("Custom Items/Old.csv");
    const Outcome outcome = RunBatch();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.out, "\n");
    EXPECT_EQ(outcome.err, "ERROR: ReadCustomItems: failed to open Custom Items/Old.csv\n");
}

TEST_F(BatchTest, FirstFailingItemEndsTheBatchAndKeepsWhatWasWritten)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    // The second row has an empty id, and id has no default, so that item fails; row c is never
    // reached and a stays in Output.
    WriteFile("Custom Items/Units.csv", "id,cost\na,2\n,3\nc,4\n");
    const Outcome outcome = RunBatch();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.out,
              "Creating template from path Templates/Units... done.\n"
              "\n"
              "Creating CustomItem \"Units:a\"...done.\n"
              "Creating CustomItem \"Units:\"...failed.\n");
    EXPECT_EQ(outcome.err,
              "ERROR: ItemData::SetVariable: custom item \"Units:\" is missing value for required variable \"id\".\n");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"a\">\n\t<Cost value=\"2\" />\n</CUnit>\n");
}

// A value no XML reader accepts in a catalog ends the batch before its item
// is made; the message says where in the file it stands.
TEST_F(BatchTest, UnfitValueEndsTheBatchBeforeItsItem)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    WriteFile("Custom Items/Units.csv", "id,cost\r\na,2\r\n\r\nb,3\x0B\r\nc,4\r\n");
    const Outcome outcome = RunBatch();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.out,
              "Creating template from path Templates/Units... done.\n\nCreating CustomItem \"Units:a\"...done.\n");
    EXPECT_EQ(outcome.err,
              "ERROR: ReadAndCreateCustomItems: line 4 of Custom Items/Units.csv: the value of column \"cost\" holds "
              "the control character U+000B, which a catalog cannot hold.\n");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"a\">\n\t<Cost value=\"2\" />\n</CUnit>\n");
}

TEST_F(BatchTest, MissingTemplateEndsTheBatch)
{
    WriteFile("Custom Items/Units.csv", "id\na\n");
    const Outcome outcome = RunBatch();
    EXPECT_FALSE(outcome.succeeded);
    // Without Templates/Units the template line is never completed with done.
    EXPECT_EQ(outcome.out, "Creating template from path Templates/Units...\n");
    EXPECT_EQ(outcome.err, "ERROR: Template::Create: Templates/Units does not exist!\n");
}

TEST_F(BatchTest, OutputFailureEndsTheBatch)
{
    WriteFile("Templates/Units/UnitData.xml", UnitTemplate);
    WriteFile("Custom Items/Units.csv", "id\na\nb\n");
    // Item a is reported done before its write fails, and b is never started.
    fs::remove("Output");
    const Outcome outcome = RunBatch();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.out,
              "Creating template from path Templates/Units... done.\n\nCreating CustomItem \"Units:a\"...done.\n");
    EXPECT_EQ(outcome.err, "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n");
}

}  // namespace
