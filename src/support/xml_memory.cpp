#include "support/xml_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include <pugixml.hpp>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {

std::size_t allocationFailures = 0;

void* CountingFailure(void* block)
{
    if (block == nullptr) {
        ++allocationFailures;
    }
    return block;
}

}  // namespace

std::size_t XmlAllocationFailures()
{
    return allocationFailures;
}

#if defined(__linux__) && defined(MADV_HUGEPAGE)

namespace {

constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
// From this size on a block gets a mapping of its own, which goes back to the
// system when the block is freed: the text of a large catalog file.
constexpr std::size_t OwnMappingBytes = std::size_t(1) << 20;
// Smaller blocks (the documents' node pages) are cut from chunks of this size.
constexpr std::size_t ChunkBytes = 4 * HugePageBytes;

// Stands before every block; its size keeps the blocks aligned like malloc's.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    std::size_t size;    // usable bytes, a multiple of the header's size
    std::size_t mapped;  // bytes of the block's own mapping; 0 for a cut block
};

// A freed cut block waits for reuse in the list of its size, linked through
// its first bytes.
struct FreeBlock {
    FreeBlock* next;
};

// Never destroyed: documents may still be freed while the program ends.
std::unordered_map<std::size_t, FreeBlock*>& FreeLists()
{
    static auto* lists = new std::unordered_map<std::size_t, FreeBlock*>();
    return *lists;
}

char* chunkNext = nullptr;
char* chunkEnd = nullptr;

std::size_t RoundUp(std::size_t size, std::size_t unit)
{
    return (size + unit - 1) / unit * unit;
}

// A mapping of whole huge pages that starts on a huge-page boundary, so that
// every page of it can be a huge one; null when the system refuses.
char* MapHugePages(std::size_t bytes)
{
    const std::size_t reserved = bytes + HugePageBytes;
    void* start = mmap(nullptr, reserved, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return nullptr;
    }
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(start);
    const std::uintptr_t aligned = RoundUp(begin, HugePageBytes);
    if (aligned > begin) {
        munmap(start, aligned - begin);
    }
    const std::uintptr_t end = begin + reserved;
    if (end > aligned + bytes) {
        munmap(reinterpret_cast<void*>(aligned + bytes), end - (aligned + bytes));
    }
    // Only advice: where it is not taken, the pages are ordinary ones.
    madvise(reinterpret_cast<void*>(aligned), bytes, MADV_HUGEPAGE);
    return reinterpret_cast<char*>(aligned);
}

void* AllocateOwnMapping(std::size_t size)
{
    const std::size_t mapped = RoundUp(sizeof(BlockHeader) + size, HugePageBytes);
    char* memory = MapHugePages(mapped);
    if (memory == nullptr) {
        return nullptr;
    }
    auto* header = reinterpret_cast<BlockHeader*>(memory);
    header->size = size;
    header->mapped = mapped;
    return header + 1;
}

void* AllocateCutBlock(std::size_t size)
{
    FreeBlock** list = nullptr;
    try {
        list = &FreeLists()[size];
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (*list != nullptr) {
        FreeBlock* block = *list;
        *list = block->next;
        return block;
    }
    const std::size_t needed = sizeof(BlockHeader) + size;
    if (chunkNext == nullptr || static_cast<std::size_t>(chunkEnd - chunkNext) < needed) {
        // The rest of the old chunk stays unused; it is smaller than a block.
        char* chunk = MapHugePages(ChunkBytes);
        if (chunk == nullptr) {
            return nullptr;
        }
        chunkNext = chunk;
        chunkEnd = chunk + ChunkBytes;
    }
    auto* header = reinterpret_cast<BlockHeader*>(chunkNext);
    chunkNext += needed;
    header->size = size;
    header->mapped = 0;
    return header + 1;
}

}  // namespace

void* AllocateXmlMemory(std::size_t size)
{
    // Every block can hold the link of a free list.
    const std::size_t rounded = RoundUp(size == 0 ? 1 : size, sizeof(BlockHeader));
    return CountingFailure(rounded >= OwnMappingBytes ? AllocateOwnMapping(rounded) : AllocateCutBlock(rounded));
}

void FreeXmlMemory(void* block)
{
    if (block == nullptr) {
        return;
    }
    BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
    if (header->mapped != 0) {
        munmap(header, header->mapped);
        return;
    }
    // The list of this size was made when the block was allocated.
    FreeBlock*& list = FreeLists().find(header->size)->second;
    auto* freed = static_cast<FreeBlock*>(block);
    freed->next = list;
    list = freed;
}

void UseXmlMemory()
{
    pugi::set_memory_management_functions(AllocateXmlMemory, FreeXmlMemory);
}

#else

void* AllocateXmlMemory(std::size_t size)
{
    return CountingFailure(std::malloc(size));
}

void FreeXmlMemory(void* block)
{
    std::free(block);
}

void UseXmlMemory() {}

#endif
