/*
 * Checks CustomItem::DeepCopyFrom, which gives an item the template's name, its variables and a
 * separate copy of each catalog document. The fixture builds a template with one required and one
 * optional variable and two parsed documents, and each test copies it into new items. Printed
 * forms are compared with Compact, and addresses are compared to show that the item's documents
 * are its own. A copy made while a FailingXmlAllocations object lives is expected to throw
 * std::bad_alloc.
 */
#include "templates/item_data.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "failing_xml_allocations.h"
#include "xml_text.h"

namespace {

class ItemDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        templ.name = "Units";
        templ.templateName = "Units";
        templ.variables["id"].required = true;
        templ.variables["life"].required = false;
        templ.catalogDocuments["UnitData.xml"] = ParseDocument(R"(<Catalog><CUnit id="#id#"/></Catalog>)");
        // The second top-level element, Extra, makes the comparison cover the whole document, not
        // just its first element.
        templ.catalogDocuments["WeaponData.xml"] = ParseDocument(R"(<Catalog><CWeapon id="w"/></Catalog><Extra/>)");
    }

    Template templ;
};

TEST_F(ItemDataTest, ADeepCopyHasTheTemplatesNameVariablesAndDocumentsOfItsOwn)
{
    CustomItem item;
    item.DeepCopyFrom(templ);
    EXPECT_EQ(item.name, "Units");
    ASSERT_EQ(item.variables.size(), 2u);
    EXPECT_TRUE(item.variables.at("id").required);
    EXPECT_FALSE(item.variables.at("life").required);
    ASSERT_EQ(item.catalogDocuments.size(), 2u);
    for (const auto& entry : templ.catalogDocuments) {
        SCOPED_TRACE(entry.first);
        const pugi::xml_document& copy = *item.catalogDocuments.at(entry.first);
        // A different address shows that the item holds its own document and does not share the
        // template's.
        EXPECT_NE(&copy, entry.second.get());
        EXPECT_EQ(Compact(copy), Compact(*entry.second));
    }
}

TEST_F(ItemDataTest, ChangingAnItemLeavesTheTemplateAndLaterItemsAlone)
{
    {
        CustomItem first;
        first.DeepCopyFrom(templ);
        // The first item is changed and then destroyed inside this block, before the second item
        // is copied.
        first.catalogDocuments.at("UnitData.xml")->first_child().first_child().attribute("id").set_value("changed");
    }
    CustomItem second;
    second.DeepCopyFrom(templ);
    // The template and the later item both still hold the placeholder value, so the change reached
    // neither of them.
    EXPECT_EQ(Compact(*templ.catalogDocuments.at("UnitData.xml")), R"(<Catalog><CUnit id="#id#"/></Catalog>)");
    EXPECT_EQ(Compact(*second.catalogDocuments.at("UnitData.xml")), R"(<Catalog><CUnit id="#id#"/></Catalog>)");
}

TEST_F(ItemDataTest, ATemplateWithoutDocumentsGivesAnItemWithoutDocuments)
{
    templ.catalogDocuments.clear();
    CustomItem item;
    item.DeepCopyFrom(templ);
    EXPECT_TRUE(item.catalogDocuments.empty());
    // Both variables are still copied when there are no documents.
    EXPECT_EQ(item.variables.size(), 2u);
}

TEST_F(ItemDataTest, ADeepCopyThatCannotBeAllocatedRaisesBadAlloc)
{
    // pugixml would leave the item's document empty or partly copied.
    templ.catalogDocuments["UnitData.xml"] =
        ParseDocument(R"(<Catalog><CUnit id="#id#" text=")" + std::string(100000, 'x') + R"("/></Catalog>)");
    CustomItem item;
    // Created after the fixture's parsing and the item, so only the copy below runs under it.
    FailingXmlAllocations failing;
    EXPECT_THROW(item.DeepCopyFrom(templ), std::bad_alloc);
}

}  // namespace
