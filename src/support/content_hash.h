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

// Takes the bytes in pieces of any size, as a writer hands them out; 32
// bytes at a time in four independent lanes, so that hashing a large catalog
// costs little beside writing it. The hash is the same on every platform.
class ContentHasher {
public:
    void Add(const void* data, std::size_t size);
    ContentPrint Print() const;

private:
    static constexpr std::size_t Lanes = 4;
    static constexpr std::size_t BlockBytes = Lanes * 8;

    void AddBlock(const unsigned char* block);

    std::uint64_t lanes_[Lanes] = {0x243F6A8885A308D3ull, 0x13198A2E03707344ull, 0xA4093822299F31D0ull,
                                   0x082EFA98EC4E6C89ull};
    std::uint64_t size_ = 0;
    unsigned char tail_[BlockBytes] = {};
    std::size_t tailSize_ = 0;
};

// The print of the file's whole content; false, with the system's error, when
// it cannot be read.
bool PrintOfFile(const boost::filesystem::path& file, ContentPrint& print, boost::system::error_code& error);
