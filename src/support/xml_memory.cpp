#include "support/xml_memory.h"

#include <cstdint>
#include <cstdlib>
#include <new>
#include <unordered_map>

#include <pugixml.hpp>

#include "support/address_sanitizer.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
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

char* CutFromChunk(char*& next, char* end, std::size_t bytes)
{
    if (next == nullptr || static_cast<std::size_t>(end - next) < bytes) {
        return nullptr;
    }
    char* block = next;
    next += bytes;
    return block;
}

// AddressSanitizer sees only the memory that malloc gives.
#if defined(CATALOG_FORGE_ADDRESS_SANITIZER) || !defined(__linux__)
#define CATALOG_FORGE_XML_MEMORY_FROM_MALLOC 1
#endif

#ifndef CATALOG_FORGE_XML_MEMORY_FROM_MALLOC

namespace {

constexpr std::size_t HugePageBytes = std::size_t(2) << 20;
// Blocks up to the largest cut size are cut from chunks of this size.
constexpr std::size_t ChunkBytes = 4 * HugePageBytes;
// The smallest cut block, which can hold the link of a free list, and the
// largest: pugixml's node pages, nearly every block asked for, are 32 KB. A
// larger block (the text of a catalog file, a long text) gets a mapping of
// its own, which goes back to the system when the block is freed.
constexpr std::size_t SmallestCutBytes = 64;
constexpr std::size_t LargestCutBytes = std::size_t(32) << 10;

// Stands before every block; its size keeps the blocks aligned like malloc's.
struct alignas(alignof(std::max_align_t)) BlockHeader {
    std::size_t size;    // usable bytes: a power of two for a cut block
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

// A mapping of whole pages that starts on a huge-page boundary, so that all
// of it but a tail shorter than a huge page can be huge pages where the
// system gives them unasked; the tail keeps small pages, so that no memory
// beyond the bytes asked for is backed. With
// populate, every page is backed at once, in one call instead of a fault a
// page: for a block that is written whole right away. Null when the system
// refuses.
char* MapHugePages(std::size_t bytes, bool populate)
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
#ifdef MADV_POPULATE_WRITE
    if (populate) {
        madvise(reinterpret_cast<void*>(aligned), bytes, MADV_POPULATE_WRITE);
    }
#else
    (void)populate;
#endif
    return reinterpret_cast<char*>(aligned);
}

void* AllocateOwnMapping(std::size_t size)
{
    const std::size_t mapped = RoundUp(sizeof(BlockHeader) + size, static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    char* memory = MapHugePages(mapped, true);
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
    // The header and the block are cut as one, so that both lie inside the
    // chunk: past its end there is no memory of ours, or another's block.
    const std::size_t needed = sizeof(BlockHeader) + size;
    char* cut = CutFromChunk(chunkNext, chunkEnd, needed);
    if (cut == nullptr) {
        // The rest of the old chunk stays unused; it is smaller than a block.
        char* chunk = MapHugePages(ChunkBytes, false);
        if (chunk == nullptr) {
            return nullptr;
        }
        chunkNext = chunk;
        chunkEnd = chunk + ChunkBytes;
        cut = CutFromChunk(chunkNext, chunkEnd, needed);
    }
    auto* header = reinterpret_cast<BlockHeader*>(cut);
    header->size = size;
    header->mapped = 0;
    return header + 1;
}

}  // namespace

void* AllocateXmlMemory(std::size_t size)
{
    if (size > LargestCutBytes) {
        return CountingFailure(AllocateOwnMapping(RoundUp(size, sizeof(BlockHeader))));
    }
    // Cut blocks come in powers of two, so that freed blocks serve later
    // requests of any size and a batch cannot pile up blocks of sizes never
    // asked for again.
    std::size_t rounded = SmallestCutBytes;
    while (rounded < size) {
        rounded *= 2;
    }
    return CountingFailure(AllocateCutBlock(rounded));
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

#else

void* AllocateXmlMemory(std::size_t size)
{
    return CountingFailure(std::malloc(size));
}

void FreeXmlMemory(void* block)
{
    std::free(block);
}

#endif

void UseXmlMemory()
{
    pugi::set_memory_management_functions(AllocateXmlMemory, FreeXmlMemory);
}
