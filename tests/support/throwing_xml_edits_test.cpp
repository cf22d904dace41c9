#include "support/throwing_xml_edits.h"

#include <new>
#include <string>

#include <gtest/gtest.h>

#include "failing_xml_allocations.h"
#include "xml_text.h"

namespace {

std::string ElementWithAttributes(int count)
{
    std::string xml = "<Catalog><CUnit";
    for (int i = 0; i < count; ++i) {
        xml += " a" + std::to_string(i) + R"(="v")";
    }
    return xml + "/></Catalog>";
}

TEST(ThrowingXmlEditsTest, CopiesAndValuesAreWrittenWhole)
{
    auto document = ParseDocument(R"(<Catalog><CUnit id="a"><Field v="1"/>text</CUnit></Catalog>)");
    pugi::xml_node catalog = document->first_child();
    const pugi::xml_node copy = AppendCompleteCopy(catalog, catalog.first_child());
    WriteAttributeValue(copy.attribute("id"), "b");
    EXPECT_EQ(Compact(*document),
              R"(<Catalog><CUnit id="a"><Field v="1"/>text</CUnit><CUnit id="b"><Field v="1"/>text</CUnit>)"
              "</Catalog>");
}

TEST(ThrowingXmlEditsTest, ACopyThatPugixmlCouldOnlyPartlyAllocateRaisesBadAlloc)
{
    auto document = ParseDocument(ElementWithAttributes(5000));
    pugi::xml_node catalog = document->first_child();
    FailingXmlAllocations failing;
    EXPECT_THROW(AppendCompleteCopy(catalog, catalog.first_child()), std::bad_alloc);
}

TEST(ThrowingXmlEditsTest, ACopyWhoseTextsCouldNotBeAllocatedRaisesBadAlloc)
{
    // A value set after loading has memory of its own, which the copy must
    // allocate again; pugixml leaves the copied text empty when it cannot.
    auto document = ParseDocument(R"(<Catalog><CUnit id="a"/></Catalog>)");
    pugi::xml_node catalog = document->first_child();
    WriteAttributeValue(catalog.first_child().attribute("id"), std::string(100000, 'x'));
    FailingXmlAllocations failing;
    EXPECT_THROW(AppendCompleteCopy(catalog, catalog.first_child()), std::bad_alloc);
}

TEST(ThrowingXmlEditsTest, AnAttributeCopyWhoseValueCouldNotBeAllocatedRaisesBadAlloc)
{
    // A modify copies attributes one by one; an empty copy would be saved.
    auto document = ParseDocument(R"(<Catalog><CUnit id="a"/><CUnit/></Catalog>)");
    const pugi::xml_node catalog = document->first_child();
    WriteAttributeValue(catalog.first_child().attribute("id"), std::string(100000, 'x'));
    FailingXmlAllocations failing;
    EXPECT_THROW(AppendAttributeCopy(catalog.last_child(), catalog.first_child().attribute("id")), std::bad_alloc);
}

TEST(ThrowingXmlEditsTest, AnElementWhoseNameCouldNotBeAllocatedRaisesBadAlloc)
{
    // The document's first page has room for the node, so that only the long
    // name needs new memory; pugixml then keeps the node without a name.
    const std::string name(100000, 'x');
    auto quiet = ParseDocument("<Catalog/>");
    {
        FailingXmlAllocations failing;
        const pugi::xml_node nameless = quiet->append_child(name.c_str());
        ASSERT_TRUE(nameless);
        ASSERT_STREQ(nameless.name(), "");
    }
    auto document = ParseDocument("<Catalog/>");
    {
        FailingXmlAllocations failing;
        EXPECT_THROW(AppendChildElement(*document, name), std::bad_alloc);
    }
    EXPECT_EQ(Compact(*document), "<Catalog/>");
}

TEST(ThrowingXmlEditsTest, AValueThatCannotBeAllocatedRaisesBadAlloc)
{
    auto document = ParseDocument(R"(<Catalog><CUnit id="a"/></Catalog>)");
    const pugi::xml_attribute id = document->first_child().first_child().attribute("id");
    FailingXmlAllocations failing;
    EXPECT_THROW(WriteAttributeValue(id, std::string(100000, 'x')), std::bad_alloc);
}

}  // namespace
