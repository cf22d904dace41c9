#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include "console_capture.h"
#include "scratch_dir.h"
#include "templates/item_data.h"
#include "xml_text.h"

namespace fs = boost::filesystem;

namespace {

class ItemOutputTest : public testing::Test {
protected:
    ItemOutputTest() { fs::create_directory("Output"); }

    static void AddDocument(CustomItem& item, const std::string& fileName, const std::string& text)
    {
        item.catalogDocuments.emplace(fileName,
                                      text.empty() ? std::make_unique<pugi::xml_document>() : ParseDocument(text));
    }

    // Outputs an item of one document; the output must succeed silently.
    static void Output(const std::string& fileName, const std::string& text)
    {
        CustomItem item;
        AddDocument(item, fileName, text);
        ConsoleCapture console;
        EXPECT_TRUE(item.Output());
        EXPECT_EQ(console.Stdout(), "");
        EXPECT_EQ(console.Stderr(), "");
    }

    ScratchDir scratch;
};

TEST_F(ItemOutputTest, ObjectsArePrintedWithTabsAndWithoutTheirKeywords)
{
    Output("UnitData.xml",
           "<Catalog>"
           "<CUnit id=\"a\" QOLT_shouldAlreadyExist=\"no\" QOLT_whatToDoIfExists=\"modify\">"
           "<LifeMax value=\"5\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"overwrite\"/>"
           "<Name>Unit A</Name>"
           "</CUnit>"
           "<CUnit id=\"b\" QOLT_whatToDoIfExists=\"doNothing\"/>"
           "</Catalog>");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<CUnit id=\"a\">\n"
              "\t<LifeMax value=\"5\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"overwrite\" />\n"
              "\t<Name>Unit A</Name>\n"
              "</CUnit>\n"
              "<CUnit id=\"b\" />\n");
}

TEST_F(ItemOutputTest, ItemsAppendToOneFileInTheirOrder)
{
    WriteFile("Output/UnitData.xml", "<Earlier />\n");
    Output("UnitData.xml", "<Catalog><CUnit id=\"a\"/><CUnit id=\"b\"/></Catalog>");
    Output("UnitData.xml", "<Catalog><CUnit id=\"c\"><Cost value=\"1\"/></CUnit></Catalog>");
    EXPECT_EQ(ReadFile("Output/UnitData.xml"),
              "<Earlier />\n"
              "<CUnit id=\"a\" />\n"
              "<CUnit id=\"b\" />\n"
              "<CUnit id=\"c\">\n"
              "\t<Cost value=\"1\" />\n"
              "</CUnit>\n");
}

TEST_F(ItemOutputTest, EachDocumentGoesToTheFileOfItsName)
{
    CustomItem item;
    AddDocument(item, "UnitData.xml", "<Catalog><CUnit id=\"a\"/></Catalog>");
    AddDocument(item, "ActorData.xml", "<Catalog><CActorUnit id=\"a\"/></Catalog>");
    EXPECT_TRUE(item.Output());
    EXPECT_EQ(ReadFile("Output/UnitData.xml"), "<CUnit id=\"a\" />\n");
    EXPECT_EQ(ReadFile("Output/ActorData.xml"), "<CActorUnit id=\"a\" />\n");
}

TEST_F(ItemOutputTest, EmptyCatalogCreatesOrKeepsTheFileAndNoCatalogCreatesNothing)
{
    WriteFile("Output/Kept.xml", "<Earlier />\n");
    Output("Kept.xml", "<Catalog/>");
    Output("New.xml", "<Catalog/>");
    Output("NoCatalog.xml", "<Other><CUnit id=\"a\"/></Other>");
    Output("Empty.xml", "");
    EXPECT_EQ(ReadFile("Output/Kept.xml"), "<Earlier />\n");
    EXPECT_EQ(ReadFile("Output/New.xml"), "");
    EXPECT_FALSE(fs::exists("Output/NoCatalog.xml"));
    EXPECT_FALSE(fs::exists("Output/Empty.xml"));
}

TEST_F(ItemOutputTest, FileThatCannotBeOpenedOrWrittenFailsTheItem)
{
    const struct {
        std::string what;
        void (*prepare)();
        std::string message;
    } cases[] = {
        {"no Output folder", [] { fs::remove("Output"); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
        {"a folder in the file's place", [] { fs::create_directory("Output/UnitData.xml"); },
         "ERROR: CustomItem::Output: could not open \"Output/UnitData.xml\".\n"},
        {"a full device", [] { fs::create_symlink("/dev/full", "Output/UnitData.xml"); },
         "ERROR: CustomItem::Output: could not write to \"Output/UnitData.xml\".\n"},
    };
    for (const auto& c : cases) {
        ScratchDir caseScratch;
        fs::create_directory("Output");
        c.prepare();
        CustomItem item;
        AddDocument(item, "UnitData.xml", "<Catalog><CUnit id=\"a\"/></Catalog>");
        ConsoleCapture console;
        EXPECT_FALSE(item.Output()) << c.what;
        EXPECT_EQ(console.Stdout(), "") << c.what;
        EXPECT_EQ(console.Stderr(), c.message) << c.what;
    }
}

}  // namespace
