#include "support/xml_memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include <fstream>
#include <memory>
#include <new>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/throwing_xml_edits.h"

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

TEST_F(XmlMemoryTest, AFreedBlockServesALaterRequestOfAnotherSizeInItsClass)
{
    // Long texts get blocks of their own size; were each size kept apart, a
    // batch of such texts would keep every block it ever freed.
    void* first = AllocateXmlMemory(20000);
    FreeXmlMemory(first);
    void* second = AllocateXmlMemory(30000);
    EXPECT_EQ(second, first);
    FreeXmlMemory(second);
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

// The address space that the process holds now, in bytes.
rlim_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// In a child, so that the lowered limit touches no other test.
TEST(XmlMemoryFailureTest, ACopyThatRunsOutOfMemoryPartWayRaisesBadAlloc)
{
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        UseXmlMemory();
        int code = 2;
        {
            std::string xml = "<Catalog><CUnit";
            // Its copy needs more memory than earlier tests can have left
            // free in this process, which the child inherits.
            for (int i = 0; i < 1000000; ++i) {
                xml += " a" + std::to_string(i) + "=\"v\"";
            }
            xml += "/></Catalog>";
            auto document = std::make_unique<pugi::xml_document>();
            if (document->load_string(xml.c_str())) {
                const pugi::xml_node catalog = document->first_child();
                // Room for a little more than the process holds: the copy's
                // attributes fit in no new mapping.
                rlimit limit{};
                getrlimit(RLIMIT_AS, &limit);
                limit.rlim_cur = AddressSpaceInUse() + (rlim_t(1) << 20);
                setrlimit(RLIMIT_AS, &limit);
                try {
                    AppendCompleteCopy(catalog, catalog.first_child());
                    code = 1;
                } catch (const std::bad_alloc&) {
                    code = 0;
                }
            }
        }
        std::_Exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the copy was taken for whole; 2: the fixture did not load";
}

}  // namespace
