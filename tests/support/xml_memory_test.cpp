#include "support/xml_memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "support/address_sanitizer.h"
#include "support/throwing_xml_edits.h"

#ifdef CATALOG_FORGE_ADDRESS_SANITIZER
#include <sanitizer/asan_interface.h>
#endif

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
#ifdef CATALOG_FORGE_ADDRESS_SANITIZER
    GTEST_SKIP() << "under the sanitizer the blocks come from malloc, which holds freed blocks back";
#endif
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

TEST_F(XmlMemoryTest, BlocksCutUntilChunksAreUsedUpDoNotOverlap)
{
    // Mixed sizes, worth more than two chunks, so that some chunk ends with
    // a rest that the next block's header or body would overrun.
    const std::vector<std::size_t> sizes{32768, 64, 4000, 1000, 20000, 100};
    std::vector<std::pair<unsigned char*, std::size_t>> blocks;
    for (std::size_t total = 0; total < (std::size_t(20) << 20);) {
        const std::size_t size = sizes[blocks.size() % sizes.size()];
        auto* block = static_cast<unsigned char*>(AllocateXmlMemory(size));
        ASSERT_NE(block, nullptr);
        std::memset(block, static_cast<int>(blocks.size() % 251 + 1), size);
        blocks.emplace_back(block, size);
        total += size;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        const unsigned char own = static_cast<unsigned char>(i % 251 + 1);
        unsigned char* const end = blocks[i].first + blocks[i].second;
        ASSERT_EQ(std::find_if(blocks[i].first, end, [own](unsigned char byte) { return byte != own; }), end)
            << "block " << i << " of " << blocks[i].second << " bytes was overwritten";
    }
    for (const auto& block : blocks) {
        FreeXmlMemory(block.first);
    }
}

TEST(CutFromChunkTest, EveryBlockLiesInsideItsChunkAndAfterTheLast)
{
    // Chunk lengths that leave a rest just above, at and just below the
    // size of the last block.
    struct Case {
        std::size_t length;
        std::vector<std::size_t> sizes;  // cut in turn until one does not fit
    };
    const std::vector<Case> cases{
        {96, {32}}, {95, {32}}, {97, {32}}, {0, {16}}, {1000, {80, 48, 16}}, {208, {80, 48}}, {207, {80, 48}}};
    for (const Case& each : cases) {
        std::vector<char> chunk(each.length + 64, '\0');
        char* const start = chunk.data();
        char* const end = start + each.length;
        char* next = start;
        char* expected = start;
        for (std::size_t turn = 0;; ++turn) {
            const std::size_t size = each.sizes[turn % each.sizes.size()];
            char* const block = CutFromChunk(next, end, size);
            if (block == nullptr) {
                EXPECT_LT(static_cast<std::size_t>(end - expected), size) << "a block that fits was refused";
                EXPECT_EQ(next, expected);
                break;
            }
            ASSERT_EQ(block, expected) << "length " << each.length << ", turn " << turn;
            ASSERT_LE(block + size, end) << "length " << each.length << ", turn " << turn;
            expected = block + size;
            EXPECT_EQ(next, expected);
        }
    }
    char* none = nullptr;
    EXPECT_EQ(CutFromChunk(none, nullptr, 16), nullptr) << "no chunk yet";
}

#ifdef CATALOG_FORGE_ADDRESS_SANITIZER
TEST_F(XmlMemoryTest, TheSanitizerSeesTheEndOfEveryBlockAndEveryFreedBlock)
{
    // Blocks cut from chunks would hide an overflow or a use after free
    // inside a document from the sanitizer.
    for (const std::size_t size : {std::size_t(1), std::size_t(100), std::size_t(32768), std::size_t(100000)}) {
        auto* block = static_cast<char*>(AllocateXmlMemory(size));
        ASSERT_NE(block, nullptr);
        EXPECT_FALSE(__asan_address_is_poisoned(block + size - 1)) << size;
        EXPECT_TRUE(__asan_address_is_poisoned(block + size)) << size;
        FreeXmlMemory(block);
        EXPECT_TRUE(__asan_address_is_poisoned(block)) << size;
    }
}
#endif

// The address space that the process holds now, in bytes.
rlim_t AddressSpaceInUse()
{
    std::ifstream statm("/proc/self/statm");
    rlim_t pages = 0;
    statm >> pages;
    return pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// Runs the body in a child that uses the XML memory, so that a lowered limit
// touches no other test; its exit code, or -1 when it did not exit.
int ExitCodeInChild(const std::function<int()>& body)
{
    const pid_t child = fork();
    if (child == 0) {
        UseXmlMemory();
        std::_Exit(body());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

// Leaves room for a little more address space than the process holds, so
// that nothing fits in a new mapping, and copies: 0 when the copy raised
// bad_alloc, 1 when it was taken for whole.
int CopyWithLittleAddressSpaceLeft(pugi::xml_node parent, pugi::xml_node original)
{
    rlimit limit{};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = AddressSpaceInUse() + (rlim_t(1) << 20);
    setrlimit(RLIMIT_AS, &limit);
    try {
        AppendCompleteCopy(parent, original);
        return 1;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

const char* const FailureCodes = "1: the copy was taken for whole; 2: the fixture did not load";

class XmlMemoryFailureTest : public testing::Test {
protected:
    void SetUp() override
    {
#ifdef CATALOG_FORGE_ADDRESS_SANITIZER
        GTEST_SKIP() << "the sanitizer's allocator serves the copy from memory it reserved earlier, "
                        "beyond the reach of the lowered limit";
#endif
    }
};

TEST_F(XmlMemoryFailureTest, ACopyThatRunsOutOfMemoryPartWayRaisesBadAlloc)
{
    const int code = ExitCodeInChild([] {
        std::string xml = "<Catalog><CUnit";
        // Its copy needs more memory than earlier tests can have left free
        // in this process, which the child inherits.
        for (int i = 0; i < 1000000; ++i) {
            xml += " a" + std::to_string(i) + "=\"v\"";
        }
        xml += "/></Catalog>";
        auto document = std::make_unique<pugi::xml_document>();
        if (!document->load_string(xml.c_str())) {
            return 2;
        }
        const pugi::xml_node catalog = document->first_child();
        return CopyWithLittleAddressSpaceLeft(catalog, catalog.first_child());
    });
    EXPECT_EQ(code, 0) << FailureCodes;
}

TEST_F(XmlMemoryFailureTest, ALongTextThatCannotBeCopiedIntoAnotherDocumentRaisesBadAlloc)
{
    // Into another document every text is copied, and one longer than a
    // node page needs a mapping of its own: refused, it must not become an
    // empty value of the copy.
    const int code = ExitCodeInChild([] {
        auto source = std::make_unique<pugi::xml_document>();
        auto target = std::make_unique<pugi::xml_document>();
        if (!source->load_string(R"(<Catalog><CUnit id="a"/></Catalog>)") || !target->load_string("<Catalog/>")) {
            return 2;
        }
        const pugi::xml_node object = source->first_child().first_child();
        if (!object.attribute("id").set_value(std::string(100000, 'x').c_str())) {
            return 2;
        }
        return CopyWithLittleAddressSpaceLeft(target->first_child(), object);
    });
    EXPECT_EQ(code, 0) << FailureCodes;
}

}  // namespace
