#include "map/catalog_index.h"

#include <cstdint>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console_capture.h"
#include "failing_xml_allocations.h"
#include "map/map_manager.h"
#include "map/node_matcher.h"
#include "templates/catalog_document.h"
#include "templates/item_data.h"
#include "xml_text.h"

namespace {

// Few names and values, so that keys repeat, objects of several names share a
// catalog and every form of step turns up: key attributes, names that are
// identified by all attributes, first attribute with children, bare name.
const std::vector<std::string> ElementNames = {"CUnit", "CWeaponArray", "Cost", "Effect", "LayoutButtons", "CAbil"};
const std::vector<std::string> AttributeNames = {"id", "index", "Terms", "CardId", "Race", "parent"};
const std::vector<std::string> Values = {"", "a", "b", "c"};
const std::vector<std::string> ShouldWords = {"", "yes", "no", "idc"};
const std::vector<std::string> WhatWords = {"", "modify", "overwrite", "doNothing"};

class RandomCatalogs {
public:
    explicit RandomCatalogs(std::uint32_t seed) : random_(seed) {}

    std::size_t Below(std::size_t count) { return random_() % count; }
    const std::string& Pick(const std::vector<std::string>& words) { return words[Below(words.size())]; }

    // An object of a random name with up to three attributes (a name may
    // stand twice) and up to two fields or texts.
    pugi::xml_node AppendObject(pugi::xml_node parent)
    {
        pugi::xml_node object = parent.append_child(Pick(ElementNames).c_str());
        for (std::size_t count = Below(4); count > 0; --count) {
            object.append_attribute(Pick(AttributeNames).c_str()) = Pick(Values).c_str();
        }
        for (std::size_t count = Below(3); count > 0; --count) {
            if (Below(2) == 0) {
                object.append_child("Field").append_attribute("index") = Pick(Values).c_str();
            } else {
                object.append_child(pugi::node_pcdata).set_value("text");
            }
        }
        return object;
    }

    // Objects mixed with texts and comments, which are never candidates.
    void FillCatalog(pugi::xml_node catalog, std::size_t objects)
    {
        for (; objects > 0; --objects) {
            switch (Below(8)) {
            case 0:
                catalog.append_child(pugi::node_pcdata).set_value("loose text");
                break;
            case 1:
                catalog.append_child(pugi::node_comment).set_value("a comment");
                break;
            default:
                AppendObject(catalog);
            }
        }
    }

    // One item's catalog: objects with random keywords, now and then a text.
    void FillItemCatalog(pugi::xml_node catalog)
    {
        for (std::size_t count = 1 + Below(4); count > 0; --count) {
            if (Below(10) == 0) {
                catalog.append_child(pugi::node_pcdata).set_value("item text");
                continue;
            }
            pugi::xml_node object = AppendObject(catalog);
            const std::string& should = Pick(ShouldWords);
            if (!should.empty()) {
                object.append_attribute("QOLT_shouldAlreadyExist") = should.c_str();
            }
            const std::string& what = Pick(WhatWords);
            if (!what.empty()) {
                object.append_attribute("QOLT_whatToDoIfExists") = what.c_str();
            }
        }
    }

private:
    std::mt19937 random_;
};

// The map document at the start: a catalog, none (the merge makes the file),
// or one whose top element is not "Catalog" (the merge appends one).
std::unique_ptr<pugi::xml_document> StartingDocument(RandomCatalogs& random)
{
    auto document = std::make_unique<pugi::xml_document>();
    switch (random.Below(10)) {
    case 0:
        return nullptr;
    case 1:
        random.FillCatalog(document->append_child("Units"), 3);
        return document;
    default:
        random.FillCatalog(document->append_child("Catalog"), random.Below(14));
        return document;
    }
}

// Every object of the catalog and a few fresh nodes, a text among them,
// must find what the scan of the catalog finds.
testing::AssertionResult IndexAgreesWithScan(RandomCatalogs& random, CatalogIndex& index, pugi::xml_node catalog)
{
    pugi::xml_document fresh;
    std::vector<pugi::xml_node> probes;
    for (int count = 0; count < 6; ++count) {
        probes.push_back(random.AppendObject(fresh));
    }
    probes.push_back(fresh.append_child(pugi::node_pcdata));
    probes.back().set_value("text");
    for (pugi::xml_node child : catalog.children()) {
        probes.push_back(child);
    }
    for (pugi::xml_node probe : probes) {
        const pugi::xml_node scanned = FindMatchingNode(catalog, probe);
        const pugi::xml_node indexed = index.Find(probe);
        if (indexed != scanned) {
            return testing::AssertionFailure() << "probe " << Compact(probe) << " found "
                                               << (indexed ? Compact(indexed) : "nothing") << " instead of "
                                               << (scanned ? Compact(scanned) : "nothing") << " in "
                                               << Compact(catalog);
        }
    }
    return testing::AssertionSuccess();
}

TEST(CatalogIndexTest, AgreesWithTheScanThroughRandomMerges)
{
    const std::string Name = "Units.xml";
    ConsoleCapture console;
    for (std::uint32_t seed = 1; seed <= 2000; ++seed) {
        RandomCatalogs random(seed);
        MapManager map;
        map.mapPath = "Maps/Random.SC2Map";
        std::unique_ptr<pugi::xml_document> start = StartingDocument(random);
        if (start) {
            map.catalogDocuments[Name] = std::move(start);
        }
        // As in a batch: the index is kept from one item to the next.
        const CatalogIndexScope scope(&map);
        for (int step = 0; step < 8; ++step) {
            CustomItem item;
            item.name = "Units:" + std::to_string(step);
            item.catalogDocuments[Name] = std::make_unique<pugi::xml_document>();
            random.FillItemCatalog(item.catalogDocuments[Name]->append_child("Catalog"));
            // A failed rule ends the item but leaves the map changed so far.
            item.AddToMap(&map);
            const pugi::xml_node catalog = FirstCatalogElement(*map.catalogDocuments.at(Name));
            ASSERT_TRUE(IndexAgreesWithScan(random, map.CatalogIndexOf(Name, catalog), catalog))
                << "seed " << seed << ", after item " << step;
        }
    }
}

TEST(CatalogIndexTest, ObjectThatLeavesAndRejoinsAKeyKeepsItsPlace)
{
    // The first object leaves the key shared by all four and comes back to
    // it, twice: it must be found first while it has the value, never after.
    const auto map = ParseDocument(R"(<Catalog><CUnit id="t" Race="a"/><CUnit id="u" Race="a"/>)"
                                   R"(<CUnit id="v" Race="a"/><CUnit id="w" Race="a"/></Catalog>)");
    const pugi::xml_node catalog = map->first_child();
    const auto values = ParseDocument(R"(<CUnit id="t" Race="b"/><CUnit id="t" Race="a"/>)");
    const auto probes = ParseDocument(R"(<CUnit Race="a"><F/></CUnit><CUnit Race="b"><F/></CUnit>)");
    CatalogIndex index(catalog);
    const pugi::xml_node first = index.Find(catalog.first_child());
    for (int change = 0; change < 4; ++change) {
        index.ReplaceAttributes(first, change % 2 == 0 ? values->first_child() : values->last_child());
        for (pugi::xml_node probe : probes->children()) {
            EXPECT_EQ(index.Find(probe), FindMatchingNode(catalog, probe)) << Compact(catalog) << Compact(probe);
        }
    }
}

TEST(CatalogIndexTest, ObjectThatRejoinedAKeyIsStillFoundWhenTheOtherLeavesIt)
{
    // Of the key's two objects the first leaves and comes back, then the
    // second leaves: the first still carries the key.
    const auto map = ParseDocument(R"(<Catalog><CUnit id="t" Race="a"/><CUnit id="u" Race="a"/></Catalog>)");
    const pugi::xml_node catalog = map->first_child();
    const auto values = ParseDocument(R"(<CUnit id="t" Race="b"/><CUnit id="t" Race="a"/><CUnit id="u" Race="c"/>)");
    const auto probe = ParseDocument(R"(<CUnit Race="a"><F/></CUnit>)");
    CatalogIndex index(catalog);
    const pugi::xml_node first = index.Find(catalog.first_child());
    index.ReplaceAttributes(first, values->first_child());
    index.ReplaceAttributes(first, values->first_child().next_sibling());
    index.Replace(catalog.last_child(), values->last_child());
    EXPECT_EQ(index.Find(probe->first_child()), first) << Compact(catalog);
}

TEST(CatalogIndexTest, ObjectThatGainsThenLosesAValueOfALaterObjectLeavesItFound)
{
    // The earlier object joins a key that only later objects carried, ahead
    // of them, and leaves it again: the later ones must still be found.
    const std::vector<std::string> catalogs{
        R"(<Catalog><CUnit id="a"/><CUnit id="b" Race="x"/></Catalog>)",
        R"(<Catalog><CUnit id="a"/><CUnit id="b" Race="x"/><CUnit id="c" Race="x"/></Catalog>)",
        R"(<Catalog><CUnit id="a"/><CUnit id="b"/><CUnit id="c" Race="x"/></Catalog>)",
    };
    const auto values = ParseDocument(R"(<CUnit id="a" Race="x"/><CUnit id="a"/>)");
    const auto probes = ParseDocument(R"(<CUnit Race="x"><F/></CUnit><CUnit id="a"/>)");
    for (const std::string& text : catalogs) {
        const auto map = ParseDocument(text);
        const pugi::xml_node catalog = map->first_child();
        CatalogIndex index(catalog);
        const pugi::xml_node first = index.Find(catalog.first_child());
        for (pugi::xml_node value : values->children()) {
            index.ReplaceAttributes(first, value);
            for (pugi::xml_node probe : probes->children()) {
                EXPECT_EQ(index.Find(probe), FindMatchingNode(catalog, probe)) << Compact(catalog) << Compact(probe);
            }
        }
    }
}

TEST(CatalogIndexTest, ChangeThatFailsPartWayLeavesTheIndexExact)
{
    // The changes fail inside pugixml after the index has seen the object;
    // the index must not keep what the document no longer holds.
    const auto map = ParseDocument(
        R"(<Catalog><CUnit id="a" Race="Terr"/><CUnit id="b"/><CUnit index="c" Race="Terr"/></Catalog>)");
    const pugi::xml_node catalog = map->first_child();
    const auto item = ParseDocument(R"(<Catalog><CUnit id="long" Race="Zerg"/><CUnit id="n"/></Catalog>)");
    const pugi::xml_node longObject = item->first_child().first_child();
    // Too long for the memory pugixml holds already.
    longObject.attribute("id").set_value(std::string(100000, 'x').c_str());
    const std::vector<std::string> changes = {"append", "replace", "attributes"};
    for (const std::string& change : changes) {
        SCOPED_TRACE(change);
        CatalogIndex index(catalog);
        ASSERT_TRUE(index.Find(catalog.first_child()));
        const pugi::xml_node counterpart = index.Find(catalog.last_child());
        {
            FailingXmlAllocations failing;
            if (change == "append") {
                EXPECT_THROW(index.AppendCopy(longObject), std::bad_alloc);
            } else if (change == "replace") {
                EXPECT_THROW(index.Replace(counterpart, longObject), std::bad_alloc);
            } else {
                EXPECT_THROW(index.ReplaceAttributes(counterpart, longObject), std::bad_alloc);
            }
        }
        RandomCatalogs random(7);
        EXPECT_TRUE(IndexAgreesWithScan(random, index, catalog));
        index.AppendCopy(item->first_child().last_child());
        EXPECT_TRUE(IndexAgreesWithScan(random, index, catalog));
    }
}

}  // namespace
