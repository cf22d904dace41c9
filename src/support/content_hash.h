#pragma once

#include <cstddef>
#include <cstdint>

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

// What a file holds, told by its size and a 64-bit hash of its bytes. A save
// records it for each file it writes, so that a later run can tell the very
// file the save wrote from any other, also where the file system gives a
// file another number after a remount (FAT and exFAT drives do).
struct ContentPrint {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;
    bool operator==(const ContentPrint& other) const { return size == other.size && hash == other.hash; }
    bool operator!=(const ContentPrint& other) const { return !(*this == other); }
};

// Takes the bytes in pieces of any size, as a writer hands them out; eight
// bytes at a time, so that hashing a large catalog costs little beside
// writing it. The hash is the same on every platform.
class ContentHasher {
public:
    void Add(const void* data, std::size_t size);
    ContentPrint Print() const;

private:
    void Mix(std::uint64_t word);

    std::uint64_t state_ = 0x243F6A8885A308D3ull;
    std::uint64_t size_ = 0;
    unsigned char tail_[8] = {};
    std::size_t tailSize_ = 0;
};

// The print of the file's whole content; false, with the system's error, when
// it cannot be read.
bool PrintOfFile(const boost::filesystem::path& file, ContentPrint& print, boost::system::error_code& error);
