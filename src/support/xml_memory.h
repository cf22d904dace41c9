#pragma once

#include <cstddef>

// The memory of every XML document. A large map holds tens of megabytes of
// nodes and file text, and touching each 4 KB page of it for the first time
// costs a page fault; the documents' memory is therefore taken from large
// mappings, a block that is written whole at once backed in one call, and
// laid on huge-page boundaries, so that a system that backs memory with
// huge pages of its own accord (transparent huge pages "always") can. Blocks
// that a document gives back are kept and reused for later blocks of their
// size class, so the per-item documents made and dropped for every row reuse
// the same memory.
//
// Huge pages are not asked for: where the system grants them only when asked
// ("madvise"), it then compacts memory to find them at the fault, which
// stalls a run far longer than the faults it saves once other programs have
// used the memory. A kernel that cannot back a mapping at once (before Linux
// 5.14) backs its pages as they are first touched.
//
// Where the system has no such mappings (not Linux), and in a build with
// AddressSanitizer, the blocks come from malloc, one by one: the sanitizer
// sees only what malloc gives, so a use after free or an overflow inside a
// document is reported there and would be hidden by blocks cut from chunks.
// Failures are counted all the same.

// Makes pugixml allocate through AllocateXmlMemory and FreeXmlMemory. Called
// once, first thing in main, before any document holds memory: a block must
// be freed by the functions that allocated it.
void UseXmlMemory();

// The allocation functions themselves: a block of at least the size, aligned
// like malloc's, or null when the system has no memory left; and its release
// (null is ignored).
void* AllocateXmlMemory(std::size_t size);
void FreeXmlMemory(void* block);

// How many times AllocateXmlMemory has given null so far. pugixml reports a
// failed allocation inside a copy only by leaving parts out; an unchanged
// count across the copy shows that nothing was left out.
std::size_t XmlAllocationFailures();

// Cuts the next block of the given bytes from the unused rest of a chunk,
// [next, end): its start, with next moved past it, or null when the rest is
// shorter, so that no block, however the sizes fall, reaches past its chunk.
// Declared here so that this bound can be tested on a buffer of its own.
char* CutFromChunk(char*& next, char* end, std::size_t bytes);
