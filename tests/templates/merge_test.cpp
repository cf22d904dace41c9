/*
 * Checks CustomItem::AddToMap, which merges an item's catalog documents into a MapManager's
 * documents and marks each changed catalog in modifiedCatalogs, along with the helpers
 * ReadShouldAlreadyExist, ReadWhatToDoIfExists and ModifyNode. Objects are matched with the map's
 * objects by key attributes such as id or index, and the QOLT_shouldAlreadyExist and
 * QOLT_whatToDoIfExists keywords decide whether a match is required, forbidden or optional and
 * whether it is modified, overwritten or left alone. The fixture's Merge captures the console, so
 * each case checks the result, the progress line, the error, the map text and the mark. Allocation
 * failures must reach the caller as std::bad_alloc.
 */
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
        // The file name of the map path and the item's name appear in the progress line that Done
        // and Broken expect.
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
        // The capture lasts for one AddToMap call only, so out and err hold just that call's text.
        ConsoleCapture console;
        const bool merged = item.AddToMap(&map);
        out = console.Stdout();
        err = console.Stderr();
        return merged;
    }

    std::string MapText(const std::string& name) const { return Compact(*map.catalogDocuments.at(name)); }
    bool Marked(const std::string& name) const
    {
        // A catalog counts as marked only when it has an entry that is true; a name with no entry
        // is not marked.
        const auto mark = map.modifiedCatalogs.find(name);
        return mark != map.modifiedCatalogs.end() && mark->second;
    }

    MapManager map;
    CustomItem item;
    std::string out;
    std::string err;
};

// On success the progress line ends with "done" and a blank line; on failure it stops after the
// dots, and the error goes to standard error.
const std::string Done = "Merging map Test.SC2Map with CustomItem Units:a... done.\n\n";
const std::string Broken = "Merging map Test.SC2Map with CustomItem Units:a...\n";

std::string AlreadyExists(const std::string& object)
{
    // The object is named by its element name and the id of its counterpart in the map.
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
    // Whether the map's Units.xml is recorded as modified after the merge, including merges that
    // fail part-way.
    bool marked;
};

// Three map objects: a with an attribute and a child, b with neither, and m, which has both an
// index and an id.
const std::string MapObjects =
    R"(<CUnit id="a" Race="Terr"><Flag index="1"/></CUnit><CUnit id="b"/><CUnit index="7" id="m"/>)";

TEST_F(MergeTest, EachKeywordRuleMergesTheObjectOrFailsWithItsMessage)
{
    // Overwrite removes the map's object and appends the item's, so b moves to the end. Modify
    // with Race="Zerg" replaces a's attributes and adds Flag index 2, which has no counterpart. A
    // capitalised "Modify" falls back to doing nothing, so nothing is marked. The CAbil object has
    // no id, so its message shows an empty id.
    const std::vector<RuleCase> cases = {
        // Without keywords an object must be new.
        {R"(<CUnit id="n"/>)", MapObjects + R"(<CUnit id="n"/>)", "", true},
        {R"(<CUnit id="b" Race="Zerg"/>)", MapObjects, AlreadyExists("CUnit id=b"), false},
        // The message names the counterpart, found here by its index.
        {R"(<CUnit index="7"/>)", MapObjects, AlreadyExists("CUnit id=m"), false},
        // Words are compared whole and case-sensitively.
        {R"(<CUnit id="b" QOLT_shouldAlreadyExist="Yes" QOLT_whatToDoIfExists="modify"/>)", MapObjects,
         AlreadyExists("CUnit id=b"), false},
        {R"(<CUnit id="b" QOLT_shouldAlreadyExist=" yes"/>)", MapObjects, AlreadyExists("CUnit id=b"), false},
        // yes
        {R"(<CUnit id="a" QOLT_shouldAlreadyExist="yes" Race="Zerg" QOLT_whatToDoIfExists="modify">)"
         R"(<Flag index="2"/></CUnit>)",
         R"(<CUnit id="a" Race="Zerg"><Flag index="1"/><Flag index="2"/></CUnit><CUnit id="b"/>)"
         R"(<CUnit index="7" id="m"/>)",
         "", true},
        {R"(<CUnit QOLT_whatToDoIfExists="overwrite" id="b" QOLT_shouldAlreadyExist="yes" Race="Zerg"/>)",
         R"(<CUnit id="a" Race="Terr"><Flag index="1"/></CUnit><CUnit index="7" id="m"/>)"
         R"(<CUnit id="b" Race="Zerg"/>)",
         "", true},
        {R"(<CUnit id="b" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="Modify"/>)", MapObjects, "", false},
        {R"(<CUnit id="b" QOLT_shouldAlreadyExist="yes"/>)", MapObjects, "", false},
        {R"(<CUnit id="z" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="overwrite"/>)", MapObjects,
         DoesNotExist("CUnit id=z"), false},
        {R"(<CAbil Name="z" QOLT_shouldAlreadyExist="yes"/>)", MapObjects, DoesNotExist("CAbil id="), false},
        // idc
        {R"(<CUnit id="a" QOLT_shouldAlreadyExist="idc" QOLT_whatToDoIfExists="doNothing"/>)", MapObjects, "",
         false},
        {R"(<CUnit id="z" QOLT_shouldAlreadyExist="idc" QOLT_whatToDoIfExists="doNothing"/>)",
         MapObjects + R"(<CUnit id="z"/>)", "", true},
        {R"(<CUnit id="a" QOLT_shouldAlreadyExist="idc" QOLT_whatToDoIfExists="overwrite"/>)",
         R"(<CUnit id="b"/><CUnit index="7" id="m"/><CUnit id="a"/>)", "", true},
        // A second object with the same key meets the first one's copy.
        {R"(<CUnit id="n"/><CUnit id="n" Race="Zerg"/>)", MapObjects + R"(<CUnit id="n"/>)",
         AlreadyExists("CUnit id=n"), true},
        // A failure keeps what earlier objects changed in memory.
        {R"(<CUnit id="a" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="overwrite"/><CUnit id="b"/>)"
         R"(<CUnit id="late"/>)",
         R"(<CUnit id="b"/><CUnit index="7" id="m"/><CUnit id="a"/>)", AlreadyExists("CUnit id=b"), true},
    };
    for (const RuleCase& testCase : cases) {
        SCOPED_TRACE(testCase.objects);
        // The map and its marks are reset for each case, since the fixture's map and item serve
        // every case.
        map.catalogDocuments.clear();
        map.modifiedCatalogs.clear();
        // The item's Units.xml is replaced in each case by the operator[] assignment in
        // ItemCatalog.
        MapCatalog("Units.xml", "<Catalog>" + MapObjects + "</Catalog>");
        ItemCatalog("Units.xml", "<Catalog>" + testCase.objects + "</Catalog>");
        const bool merged = Merge();
        EXPECT_EQ(merged, testCase.error.empty());
        EXPECT_EQ(out, testCase.error.empty() ? Done : Broken);
        EXPECT_EQ(err, testCase.error);
        EXPECT_EQ(MapText("Units.xml"), "<Catalog>" + testCase.expectedMap + "</Catalog>");
        EXPECT_EQ(Marked("Units.xml"), testCase.marked);
    }
}

TEST_F(MergeTest, KeywordsAreRemovedFromTheItemsObjectsOnly)
{
    MapCatalog("Units.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
    ItemCatalog("Units.xml",
                R"(<Catalog><CUnit QOLT_shouldAlreadyExist="idc" id="a" QOLT_whatToDoIfExists="doNothing">)"
                R"(<Flag QOLT_shouldAlreadyExist="yes"/></CUnit><CUnit id="b" QOLT_shouldAlreadyExist="no"/>)"
                "</Catalog>");
    ASSERT_TRUE(Merge());
    // The keywords are removed from the item's own document as it is merged; the nested Flag keeps
    // its keyword, and the copy of b added to the map has none.
    EXPECT_EQ(Compact(*item.catalogDocuments.at("Units.xml")),
              R"(<Catalog><CUnit id="a"><Flag QOLT_shouldAlreadyExist="yes"/></CUnit><CUnit id="b"/></Catalog>)");
    EXPECT_EQ(MapText("Units.xml"), R"(<Catalog><CUnit id="a"/><CUnit id="b"/></Catalog>)");
}

TEST_F(MergeTest, KeywordsAreReadAsWholeWordsWithTheirDefaultsAndRemoved)
{
    // Reading removes the attribute whatever its value; an empty, unknown, differently cased or
    // padded value gives No and DoNothing, the same as an absent attribute.
    const std::vector<std::pair<std::string, ShouldAlreadyExist>> shouldCases = {
        {"yes", ShouldAlreadyExist::Yes}, {"no", ShouldAlreadyExist::No}, {"idc", ShouldAlreadyExist::Idc},
        {"", ShouldAlreadyExist::No},     {"IDC", ShouldAlreadyExist::No}, {"yes ", ShouldAlreadyExist::No},
    };
    for (const auto& testCase : shouldCases) {
        SCOPED_TRACE("QOLT_shouldAlreadyExist=\"" + testCase.first + "\"");
        const auto document = ParseDocument(R"(<CUnit QOLT_shouldAlreadyExist=")" + testCase.first + R"(" id="a"/>)");
        EXPECT_EQ(ReadShouldAlreadyExist(document->first_child()), testCase.second);
        EXPECT_EQ(Compact(*document), R"(<CUnit id="a"/>)");
    }
    const std::vector<std::pair<std::string, WhatToDoIfExists>> whatCases = {
        {"modify", WhatToDoIfExists::Modify},       {"overwrite", WhatToDoIfExists::Overwrite},
        {"doNothing", WhatToDoIfExists::DoNothing}, {"", WhatToDoIfExists::DoNothing},
        {"Overwrite", WhatToDoIfExists::DoNothing},
    };
    for (const auto& testCase : whatCases) {
        SCOPED_TRACE("QOLT_whatToDoIfExists=\"" + testCase.first + "\"");
        const auto document = ParseDocument(R"(<CUnit id="a" QOLT_whatToDoIfExists=")" + testCase.first + R"("/>)");
        EXPECT_EQ(ReadWhatToDoIfExists(document->first_child()), testCase.second);
        EXPECT_EQ(Compact(*document), R"(<CUnit id="a"/>)");
    }
    const auto bare = ParseDocument(R"(<CUnit id="a"/>)");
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
    // ModifyNode changes only the existing node; the item node is checked below to be unchanged.
    // In the first case the old attributes are replaced as a whole, so "old" is dropped and the
    // item's order is used.
    const std::vector<ModifyCase> cases = {
        // Attributes become exactly the item's, in its order.
        {R"(<U b="1" a="2" old="x"/>)", R"(<U a="3" b="4" new="y"/>)", R"(<U a="3" b="4" new="y"/>)"},
        // Matched children keep their places and are merged in turn; others stay;
        // new ones go to the end.
        {R"(<U id="u"><Flag index="1" v="a"/><Keep/><Weapon Link="W" x="1"><Sub id="s" v="1"/></Weapon></U>)",
         R"(<U id="u"><Weapon Link="W"><Sub id="s" v="2"/><Sub id="t"/></Weapon><Flag index="9"/></U>)",
         R"(<U id="u"><Flag index="1" v="a"/><Keep/><Weapon Link="W"><Sub id="s" v="2"/><Sub id="t"/>)"
         R"(</Weapon><Flag index="9"/></U>)"},
        // Text never has a counterpart: the new text follows the old.
        {R"(<Name id="n">Old<B/></Name>)", R"(<Name id="n">New</Name>)", R"(<Name id="n">Old<B/>New</Name>)"},
        // A second child with the same key is merged into the first one's copy.
        {"<U/>", R"(<U><F id="x" a="1"/><F id="x" b="2"/></U>)", R"(<U><F id="x" b="2"/></U>)"},
    };
    for (const ModifyCase& testCase : cases) {
        SCOPED_TRACE(testCase.item);
        const auto existing = ParseDocument(testCase.existing);
        const auto item = ParseDocument(testCase.item);
        ModifyNode(existing->first_child(), item->first_child());
        EXPECT_EQ(Compact(*existing), testCase.expected);
        EXPECT_EQ(Compact(*item), testCase.item);
    }
}

TEST_F(MergeTest, MissingCatalogFilesAndElementsAreAddedAndMarked)
{
    // The map's root here is Units, so a new Catalog element is appended after it to take the
    // item's objects.
    MapCatalog("Units.xml", R"(<Units><CUnit id="a"/></Units>)");
    map.catalogDocuments["Empty.xml"] = std::make_unique<pugi::xml_document>();
    ItemCatalog("Units.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
    ItemCatalog("Empty.xml", "<Catalog/>");
    // The text node after CAbil is copied into the map along with the object.
    ItemCatalog("Abil.xml", R"(<Catalog><CAbil id="Go" QOLT_whatToDoIfExists="modify"/>text</Catalog>)");
    // A root other than Catalog brings in none of its objects; the map only gains an empty
    // Catalog.
    ItemCatalog("Effects.xml", R"(<Effects><CEffect id="e"/></Effects>)");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(out, Done);
    EXPECT_EQ(MapText("Units.xml"), R"(<Units><CUnit id="a"/></Units><Catalog><CUnit id="a"/></Catalog>)");
    EXPECT_EQ(MapText("Empty.xml"), "<Catalog/>");
    EXPECT_EQ(MapText("Abil.xml"), R"(<Catalog><CAbil id="Go"/>text</Catalog>)");
    EXPECT_EQ(MapText("Effects.xml"), "<Catalog/>");
    // Every catalog the item has is marked, including those into which no object was merged.
    for (const std::string name : {"Units.xml", "Empty.xml", "Abil.xml", "Effects.xml"}) {
        EXPECT_TRUE(Marked(name)) << name;
    }
}

TEST_F(MergeTest, ItemWithoutCatalogsOnlyPrintsItsLine)
{
    // The trailing slash still gives Test.SC2Map in the progress line, and an item with no
    // catalogs marks nothing.
    map.mapPath = "Maps/Test.SC2Map/";
    MapCatalog("Units.xml", R"(<Catalog><CUnit id="a"/></Catalog>)");
    ASSERT_TRUE(Merge());
    EXPECT_EQ(out, Done);
    EXPECT_EQ(err, "");
    EXPECT_TRUE(map.modifiedCatalogs.empty());
    EXPECT_EQ(MapText("Units.xml"), R"(<Catalog><CUnit id="a"/></Catalog>)");
}

TEST_F(MergeTest, AnAllocationFailureWhileMergingReachesTheCaller)
{
    // A silently incomplete copy would be saved into the map; the failure must
    // end the run instead.
    MapCatalog("Unit.xml", "<Catalog/>");
    ItemCatalog("Unit.xml", R"(<Catalog><CUnit id="a"><LifeMax value="1"/></CUnit></Catalog>)");
    // Like an instantiated item, whose values were set after loading.
    item.catalogDocuments.at("Unit.xml")->first_child().first_child().attribute("id").set_value(
        std::string(100000, 'a').c_str());
    ConsoleCapture console;
    // Created after the documents are built and the long value is set, so only the merge's
    // allocations run under it.
    FailingXmlAllocations failing;
    EXPECT_THROW(item.AddToMap(&map), std::bad_alloc);
}

TEST_F(MergeTest, AnAllocationFailureWhileModifyingReachesTheCaller)
{
    // A modify copies attributes one by one, the object's own and those of
    // each field merged into its counterpart; one left empty would be saved.
    const struct {
        const char* what;
        const char* object;  // the attribute "long" gets a value set after loading
    } cases[] = {
        {"the object's attributes",
         R"(<CUnit id="a" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="modify" long=""/>)"},
        {"a field's attributes",
         R"(<CUnit id="a" QOLT_shouldAlreadyExist="yes" QOLT_whatToDoIfExists="modify"><Flag index="1" long=""/>)"
         "</CUnit>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The map catalog is rebuilt for each case, so the modified object of the previous case
        // does not carry over.
        MapCatalog("Unit.xml", R"(<Catalog><CUnit id="a"><Flag index="1"/></CUnit></Catalog>)");
        ItemCatalog("Unit.xml", std::string("<Catalog>") + c.object + "</Catalog>");
        // The first element that has a "long" attribute is either the object itself or its Flag,
        // depending on the case.
        const pugi::xml_node lengthened = item.catalogDocuments.at("Unit.xml")->select_node("//*[@long]").node();
        lengthened.attribute("long").set_value(std::string(100000, 'a').c_str());
        bool threw = false;
        {
            // Ends before the expectation, which would print into the capture.
            ConsoleCapture console;
            FailingXmlAllocations failing;
            try {
                // The throw is recorded instead of using EXPECT_THROW, so the expectation can be
                // checked after the block has closed.
                item.AddToMap(&map);
            } catch (const std::bad_alloc&) {
                threw = true;
            }
        }
        EXPECT_TRUE(threw);
    }
}

}  // namespace
