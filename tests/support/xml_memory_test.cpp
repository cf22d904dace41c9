#include "support/xml_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

namespace {

// Installs the functions for one test; every document of the test lives and
// dies inside it, so no block reaches the other functions.
class XmlMemoryTest : public testing::Test {
protected:
    void SetUp() override { UseXmlMemory(); }
    void TearDown() override { pugi::set_memory_management_functions(allocate_, deallocate_); }

private:
    pugi::allocation_function allocate_ = pugi::get_memory_allocation_function();
    pugi::deallocation_function deallocate_ = pugi::get_memory_deallocation_function();
};

std::string Printed(const pugi::xml_document& document)
{
    std::ostringstream out;
    document.save(out, "    ");
    return out.str();
}

// A catalog whose text is larger than the size from which blocks get their
// own mapping, and which fills many node pages.
std::string LargeCatalog()
{
    std::string text = "<Catalog>";
    for (int i = 0; i < 40000; ++i) {
        text += "<CUnit id=\"U" + std::to_string(i) + "\"><LifeMax value=\"" + std::to_string(i % 97) + "\"/></CUnit>";
    }
    return text + "</Catalog>";
}

TEST_F(XmlMemoryTest, BlocksOfEverySizeAreAlignedAndKeepTheirContent)
{
    const std::vector<std::size_t> sizes{0, 1, 15, 16, 17, 4096, 32816, 300000, 1 << 20, (1 << 20) + 1, 5 << 20};
    std::vector<unsigned char*> blocks;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        auto* block = static_cast<unsigned char*>(AllocateXmlMemory(sizes[i]));
        ASSERT_NE(block, nullptr) << "size " << sizes[i];
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t), 0u) << "size " << sizes[i];
        std::memset(block, static_cast<int>(i + 1), sizes[i]);
        blocks.push_back(block);
    }
    // No block overlaps another: each still holds its own byte.
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        for (std::size_t at = 0; at < sizes[i]; at += 997) {
            ASSERT_EQ(blocks[i][at], i + 1) << "size " << sizes[i] << " at " << at;
        }
        FreeXmlMemory(blocks[i]);
    }
    FreeXmlMemory(nullptr);
}

TEST_F(XmlMemoryTest, FreedBlocksServeLaterDocumentsAlike)
{
    const std::string text = LargeCatalog();
    std::string first;
    for (int round = 0; round < 3; ++round) {
        pugi::xml_document document;
        ASSERT_TRUE(document.load_string(text.c_str()));
        pugi::xml_document copy;
        copy.reset(document);
        copy.first_child().append_copy(document.first_child().first_child());
        const std::string printed = Printed(copy);
        if (round == 0) {
            first = printed;
            EXPECT_NE(printed.find("<CUnit id=\"U39999\">"), std::string::npos);
        }
        EXPECT_EQ(printed, first) << "round " << round;
    }
}

}  // namespace
