#include "templates/merge.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "failing_xml_allocations.h"
#include "map/map_manager.h"
#include "templates/item_data.h"
#include "xml_text.h"

namespace {

class MergeTest : public testing::Test {
protected:
    MergeTest()
    {
        map.mapPath = "Maps/Test.SC2Map";
        item.name = "Units:a";
    }

    void MapCatalog(const std::string& name, const std::string& text) { map.catalogDocuments[name] = ParseDocument(text); }
    void ItemCatalog(const std::string& name, const std::string& text)
    {
        item.catalogDocuments[name] = ParseDocument(text);
    }

    bool Merge()
    {
        ConsoleCapture console;
        const bool merged = item.AddToMap(&map);
        out = console.Stdout();
        err = console.Stderr();
        return merged;
    }

    std::string MapText(const std::string& name) const { return Compact(*map.catalogDocuments.at(name)); }
    bool Marked(const std::string& name) const
    {
        const auto mark = map.modifiedCatalogs.find(name);
        return mark != map.modifiedCatalogs.end() && mark->second;
    }

    MapManager map;
    CustomItem item;
    std::string out;
    std::string err;
};

const std::string Done = "Merging map Test.SC2Map with CustomItem Units:a... done.\n\n";
const std::string Broken = "Merging map Test.SC2Map with CustomItem Units:a...\n";

std::string AlreadyExists(const std::string& object)
{
    return "ERROR: CustomItem::AddToMap: object \"" + object +
           "\" in file \"Units.xml\" already exists in the map, which is a problem since "
           "\"QOLT_shouldAlreadyExist=no\".\n";
}

std::string DoesNotExist(const std::string& object)
{
    return "ERROR: CustomItem::AddToMap: object \"" + object +
           "\" in file \"Units.xml\" does not exist in the map, which is a problem since "
           "\"QOLT_shouldAlreadyExist=yes\".\n";
}

struct RuleCase {
    std::string objects;      // inside the item's "Catalog"
    std::string expectedMap;  // inside the map's "Catalog"
    std::string error;        // empty when the merge succeeds
    bool marked;
};

const std::string MapObjects =
    "<CUnit id=\"a\" Race=\"Terr\"><Flag index=\"1\"/></CUnit><CUnit id=\"b\"/><CUnit index=\"7\" id=\"m\"/>";

TEST_F(MergeTest, EachRuleOfTheKeywords)
{
    const std::vector<RuleCase> cases = {
        // Without keywords an object must be new.
        {"<CUnit id=\"n\"/>", MapObjects + "<CUnit id=\"n\"/>", "", true},
        {"<CUnit id=\"b\" Race=\"Zerg\"/>", MapObjects, AlreadyExists("CUnit id=b"), false},
        // The message names the counterpart, found here by its index.
        {"<CUnit index=\"7\"/>", MapObjects, AlreadyExists("CUnit id=m"), false},
        // Words are compared whole and case-sensitively.
        {"<CUnit id=\"b\" QOLT_shouldAlreadyExist=\"Yes\" QOLT_whatToDoIfExists=\"modify\"/>", MapObjects,
         AlreadyExists("CUnit id=b"), false},
        {"<CUnit id=\"b\" QOLT_shouldAlreadyExist=\" yes\"/>", MapObjects, AlreadyExists("CUnit id=b"), false},
        // yes
        {"<CUnit id=\"a\" QOLT_shouldAlreadyExist=\"yes\" Race=\"Zerg\" QOLT_whatToDoIfExists=\"modify\">"
         "<Flag index=\"2\"/></CUnit>",
         "<CUnit id=\"a\" Race=\"Zerg\"><Flag index=\"1\"/><Flag index=\"2\"/></CUnit><CUnit id=\"b\"/>"
         "<CUnit index=\"7\" id=\"m\"/>",
         "", true},
        {"<CUnit QOLT_whatToDoIfExists=\"overwrite\" id=\"b\" QOLT_shouldAlreadyExist=\"yes\" Race=\"Zerg\"/>",
         "<CUnit id=\"a\" Race=\"Terr\"><Flag index=\"1\"/></CUnit><CUnit index=\"7\" id=\"m\"/>"
         "<CUnit id=\"b\" Race=\"Zerg\"/>",
         "", true},
        {"<CUnit id=\"b\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"Modify\"/>", MapObjects, "", false},
        {"<CUnit id=\"b\" QOLT_shouldAlreadyExist=\"yes\"/>", MapObjects, "", false},
        {"<CUnit id=\"z\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"overwrite\"/>", MapObjects,
         DoesNotExist("CUnit id=z"), false},
        {"<CAbil Name=\"z\" QOLT_shouldAlreadyExist=\"yes\"/>", MapObjects, DoesNotExist("CAbil id="), false},
        // idc
        {"<CUnit id=\"a\" QOLT_shouldAlreadyExist=\"idc\" QOLT_whatToDoIfExists=\"doNothing\"/>", MapObjects, "",
         false},
        {"<CUnit id=\"z\" QOLT_shouldAlreadyExist=\"idc\" QOLT_whatToDoIfExists=\"doNothing\"/>",
         MapObjects + "<CUnit id=\"z\"/>", "", true},
        {"<CUnit id=\"a\" QOLT_shouldAlreadyExist=\"idc\" QOLT_whatToDoIfExists=\"overwrite\"/>",
         "<CUnit id=\"b\"/><CUnit index=\"7\" id=\"m\"/><CUnit id=\"a\"/>", "", true},
        // A second object with the same key meets the first one's copy.
        {"<CUnit id=\"n\"/><CUnit id=\"n\" Race=\"Zerg\"/>", MapObjects + "<CUnit id=\"n\"/>",
         AlreadyExists("CUnit id=n"), true},
        // A failure keeps what earlier objects changed in memory.
        {"<CUnit id=\"a\" QOLT_shouldAlreadyExist=\"yes\" QOLT_whatToDoIfExists=\"overwrite\"/><CUnit id=\"b\"/>"
         "<CUnit id=\"late\"/>",
         "<CUnit id=\"b\"/><CUnit index=\"7\" id=\"m\"/><CUnit id=\"a\"/>", AlreadyExists("CUnit id=b"), true},
    };
    for (const RuleCase& testCase : cases) {
        map.catalogDocuments.clear();
        map.modifiedCatalogs.clear();
        MapCatalog("Units.xml", "<Catalog>" + MapObjects + "</Catalog>");
        ItemCatalog("Units.xml", "<Catalog>" + testCase.objects + "</Catalog>");
        const bool merged = Merge();
        SCOPED_TRACE(testCase.objects);
        EXPECT_EQ(merged, testCase.error.empty());
        EXPECT_EQ(out, testCase.error.empty() ? Done : Broken);
        EXPECT_EQ(err, testCase.error);
        EXPECT_EQ(MapText("Units.xml"), "<Catalog>" + testCase.expectedMap + "</Catalog>");
        EXPECT_EQ(Marked("Units.xml"), testCase.marked);
    }
}

TEST_F(MergeTest, KeywordsAreRemovedFromTheItemsObjectsOnly)
{
    MapCatalog("Units.xml", "<Catalog><CUnit id=\"a\"/></Catalog>");
    ItemCatalog("Units.xml",
                "<Catalog><CUnit QOLT_shouldAlreadyExist=\"idc\" id=\"a\" QOLT_whatToDoIfExists=\"doNothing\">"
                "<Flag QOLT_shouldAlreadyExist=\"yes\"/></CUnit><CUnit id=\"b\" QOLT_shouldAlreadyExist=\"no\"/>"
                "</Catalog>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(Compact(*item.catalogDocuments.at("Units.xml")),
              "<Catalog><CUnit id=\"a\"><Flag QOLT_shouldAlreadyExist=\"yes\"/></CUnit><CUnit id=\"b\"/></Catalog>");
    EXPECT_EQ(MapText("Units.xml"), "<Catalog><CUnit id=\"a\"/><CUnit id=\"b\"/></Catalog>");
}

TEST_F(MergeTest, KeywordWordsAndTheirDefaults)
{
    const std::vector<std::pair<std::string, ShouldAlreadyExist>> shouldCases = {
        {"yes", ShouldAlreadyExist::Yes}, {"no", ShouldAlreadyExist::No}, {"idc", ShouldAlreadyExist::Idc},
        {"", ShouldAlreadyExist::No},     {"IDC", ShouldAlreadyExist::No}, {"yes ", ShouldAlreadyExist::No},
    };
    for (const auto& testCase : shouldCases) {
        const auto document = ParseDocument("<CUnit QOLT_shouldAlreadyExist=\"" + testCase.first + "\" id=\"a\"/>");
        EXPECT_EQ(ReadShouldAlreadyExist(document->first_child()), testCase.second) << testCase.first;
        EXPECT_EQ(Compact(*document), "<CUnit id=\"a\"/>");
    }
    const std::vector<std::pair<std::string, WhatToDoIfExists>> whatCases = {
        {"modify", WhatToDoIfExists::Modify},       {"overwrite", WhatToDoIfExists::Overwrite},
        {"doNothing", WhatToDoIfExists::DoNothing}, {"", WhatToDoIfExists::DoNothing},
        {"Overwrite", WhatToDoIfExists::DoNothing},
    };
    for (const auto& testCase : whatCases) {
        const auto document = ParseDocument("<CUnit id=\"a\" QOLT_whatToDoIfExists=\"" + testCase.first + "\"/>");
        EXPECT_EQ(ReadWhatToDoIfExists(document->first_child()), testCase.second) << testCase.first;
        EXPECT_EQ(Compact(*document), "<CUnit id=\"a\"/>");
    }
    const auto bare = ParseDocument("<CUnit id=\"a\"/>");
    EXPECT_EQ(ReadShouldAlreadyExist(bare->first_child()), ShouldAlreadyExist::No);
    EXPECT_EQ(ReadWhatToDoIfExists(bare->first_child()), WhatToDoIfExists::DoNothing);
}

struct ModifyCase {
    std::string existing;
    std::string item;
    std::string expected;
};

TEST(ModifyNodeTest, MergesAttributesAndChildren)
{
    const std::vector<ModifyCase> cases = {
        // Attributes become exactly the item's, in its order.
        {"<U b=\"1\" a=\"2\" old=\"x\"/>", "<U a=\"3\" b=\"4\" new=\"y\"/>", "<U a=\"3\" b=\"4\" new=\"y\"/>"},
        // Matched children keep their places and are merged in turn; others stay;
        // new ones go to the end.
        {"<U id=\"u\"><Flag index=\"1\" v=\"a\"/><Keep/><Weapon Link=\"W\" x=\"1\"><Sub id=\"s\" v=\"1\"/></Weapon></U>",
         "<U id=\"u\"><Weapon Link=\"W\"><Sub id=\"s\" v=\"2\"/><Sub id=\"t\"/></Weapon><Flag index=\"9\"/></U>",
         "<U id=\"u\"><Flag index=\"1\" v=\"a\"/><Keep/><Weapon Link=\"W\"><Sub id=\"s\" v=\"2\"/><Sub id=\"t\"/>"
         "</Weapon><Flag index=\"9\"/></U>"},
        // Text never has a counterpart: the new text follows the old.
        {"<Name id=\"n\">Old<B/></Name>", "<Name id=\"n\">New</Name>", "<Name id=\"n\">Old<B/>New</Name>"},
        // A second child with the same key is merged into the first one's copy.
        {"<U/>", "<U><F id=\"x\" a=\"1\"/><F id=\"x\" b=\"2\"/></U>", "<U><F id=\"x\" b=\"2\"/></U>"},
    };
    for (const ModifyCase& testCase : cases) {
        const auto existing = ParseDocument(testCase.existing);
        const auto item = ParseDocument(testCase.item);
        ModifyNode(existing->first_child(), item->first_child());
        EXPECT_EQ(Compact(*existing), testCase.expected) << testCase.existing;
        EXPECT_EQ(Compact(*item), testCase.item);
    }
}

TEST_F(MergeTest, MissingCatalogFilesAndElementsAreAddedAndMarked)
{
    MapCatalog("Units.xml", "<Units><CUnit id=\"a\"/></Units>");
    map.catalogDocuments["Empty.xml"] = std::make_unique<pugi::xml_document>();
    ItemCatalog("Units.xml", "<Catalog><CUnit id=\"a\"/></Catalog>");
    ItemCatalog("Empty.xml", "<Catalog/>");
    ItemCatalog("Abil.xml", "<Catalog><CAbil id=\"Go\" QOLT_whatToDoIfExists=\"modify\"/>text</Catalog>");
    ItemCatalog("Effects.xml", "<Effects><CEffect id=\"e\"/></Effects>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(out, Done);
    EXPECT_EQ(MapText("Units.xml"), "<Units><CUnit id=\"a\"/></Units><Catalog><CUnit id=\"a\"/></Catalog>");
    EXPECT_EQ(MapText("Empty.xml"), "<Catalog/>");
    EXPECT_EQ(MapText("Abil.xml"), "<Catalog><CAbil id=\"Go\"/>text</Catalog>");
    EXPECT_EQ(MapText("Effects.xml"), "<Catalog/>");
    for (const std::string name : {"Units.xml", "Empty.xml", "Abil.xml", "Effects.xml"}) {
        EXPECT_TRUE(Marked(name)) << name;
    }
}

TEST_F(MergeTest, ItemWithoutCatalogsOnlyPrintsItsLine)
{
    map.mapPath = "Maps/Test.SC2Map/";
    MapCatalog("Units.xml", "<Catalog><CUnit id=\"a\"/></Catalog>");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(out, Done);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(map.modifiedCatalogs.empty());
    EXPECT_EQ(MapText("Units.xml"), "<Catalog><CUnit id=\"a\"/></Catalog>");
}

TEST_F(MergeTest, AnAllocationFailureWhileMergingReachesTheCaller)
{
    // A silently incomplete copy would be saved into the map; the failure must
    // end the run instead.
    MapCatalog("Unit.xml", "<Catalog/>");
    ItemCatalog("Unit.xml", "<Catalog><CUnit id=\"a\"><LifeMax value=\"1\"/></CUnit></Catalog>");
    // Like an instantiated item, whose values were set after loading.
    item.catalogDocuments.at("Unit.xml")->first_child().first_child().attribute("id").set_value(
        std::string(100000, 'a').c_str());
    ConsoleCapture console;
    FailingXmlAllocations failing;
    EXPECT_THROW(item.AddToMap(&map), std::bad_alloc);
}

}  // namespace
