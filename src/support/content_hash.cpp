/*
 * Computes a ContentPrint, a byte count and a 64-bit hash, for bytes fed in pieces of any size and
 * for a whole file. Add gathers bytes into 32-byte blocks and mixes each block into four lanes,
 * one 8-byte little-endian word per lane. Print pads the leftover tail with zeros, mixes it on a
 * copy as a last block, and folds the size and the four lanes into one hash. PrintOfFile feeds a
 * file's bytes to Add in 64 KiB reads.
 */
#include "support/content_hash.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

constexpr std::uint64_t Multiplier = 0x9E3779B97F4A7C15ull;

// Little-endian whatever the machine, so that a drive carried to another
// machine still matches; a plain load where the machine is little-endian.
std::uint64_t WordAt(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    word = __builtin_bswap64(word);
#endif
    return word;
}

// XORs the word in, multiplies, then folds the high bits down by 29, so the high bits of the
// product reach the low bits of the next state.
std::uint64_t Mixed(std::uint64_t state, std::uint64_t word)
{
    state = (state ^ word) * Multiplier;
    return state ^ (state >> 29);
}

}  // namespace

void ContentHasher::AddBlock(const unsigned char* block)
{
    for (std::size_t lane = 0; lane < Lanes; ++lane) {
        lanes_[lane] = Mixed(lanes_[lane], WordAt(block + 8 * lane));
    }
}

void ContentHasher::Add(const void* data, std::size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_ += size;
    // Bytes first complete a block left partial by an earlier call: with 20 bytes waiting and 50
    // arriving, 12 fill the block, which is mixed, and 38 go on.
    if (tailSize_ > 0) {
        const std::size_t taken = std::min(size, BlockBytes - tailSize_);
        std::memcpy(tail_ + tailSize_, bytes, taken);
        tailSize_ += taken;
        bytes += taken;
        size -= taken;
        // Still short of 32 bytes: all the input went into the tail.
        if (tailSize_ < BlockBytes) {
            return;
        }
        AddBlock(tail_);
        tailSize_ = 0;
    }
    // In locals, which the bytes cannot alias, so that they stay in
    // registers, and written out so that the lanes run side by side.
    static_assert(Lanes == 4, "one local a lane");
    std::uint64_t a = lanes_[0];
    std::uint64_t b = lanes_[1];
    std::uint64_t c = lanes_[2];
    std::uint64_t d = lanes_[3];
    for (; size >= BlockBytes; bytes += BlockBytes, size -= BlockBytes) {
        a = Mixed(a, WordAt(bytes));
        b = Mixed(b, WordAt(bytes + 8));
        c = Mixed(c, WordAt(bytes + 16));
        d = Mixed(d, WordAt(bytes + 24));
    }
    lanes_[0] = a;
    lanes_[1] = b;
    lanes_[2] = c;
    lanes_[3] = d;
    // Fewer than 32 bytes remain here; they wait in the tail for the next Add or for Print.
    std::memcpy(tail_, bytes, size);
    tailSize_ = size;
}

ContentPrint ContentHasher::Print() const
{
    // Print works on a copy, so it may be called mid-stream and Add can go on after it. Zero
    // padding alone would mix "ab" and "ab" followed by a NUL byte into the same last block;
    // starting the hash from the size keeps them apart.
    unsigned char padded[BlockBytes] = {};
    std::memcpy(padded, tail_, tailSize_);
    ContentHasher last = *this;
    last.AddBlock(padded);
    std::uint64_t hash = Mixed(0, size_);
    for (const std::uint64_t lane : last.lanes_) {
        hash = Mixed(hash, lane);
    }
    return ContentPrint{size_, hash};
}

#ifdef _WIN32

bool PrintOfFile(const boost::filesystem::path& file, ContentPrint& print, boost::system::error_code& error)
{
    std::ifstream in(file.string(), std::ios::in | std::ios::binary);
    if (!in.is_open()) {
        error.assign(ENOENT, boost::system::system_category());
        return false;
    }
    ContentHasher hasher;
    std::vector<char> buffer(std::size_t(1) << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        hasher.Add(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) {
        error.assign(EIO, boost::system::system_category());
        return false;
    }
    print = hasher.Print();
    error.clear();
    return true;
}

#else

bool PrintOfFile(const boost::filesystem::path& file, ContentPrint& print, boost::system::error_code& error)
{
    const auto fail = [&error](int code) {
        error.assign(code, boost::system::system_category());
        return false;
    };
    // Without waiting: something other than a regular file at the path (a
    // named pipe) is no file that a save wrote.
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) {
        return fail(errno);
    }
    struct stat status {};
    // fstat on the open descriptor checks the very file that will be read; anything but a regular
    // file gives EINVAL.
    const int statusError = ::fstat(descriptor, &status) != 0 ? errno : (S_ISREG(status.st_mode) ? 0 : EINVAL);
    if (statusError != 0) {
        ::close(descriptor);
        return fail(statusError);
    }
    ContentHasher hasher;
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
        // A read cut short by a signal is retried; a read of zero bytes is the end of the file.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            const int code = errno;
            ::close(descriptor);
            return fail(code);
        }
        if (got == 0) {
            break;
        }
        hasher.Add(buffer.data(), static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    print = hasher.Print();
    error.clear();
    return true;
}

#endif
