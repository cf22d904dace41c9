#pragma once

#include <cstddef>

// The memory of every XML document. A large map holds tens of megabytes of
// nodes and file text, and touching each 4 KB page of it for the first time
// costs a page fault; the documents' memory is therefore taken from mappings
// that the system may back with huge pages, in far fewer faults. Blocks that
// a document gives back are kept and reused for later blocks of their size
// class, so the per-item documents made and dropped for every row reuse the
// same memory.
//
// Where the system offers no huge pages, pugixml keeps its own allocation.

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
