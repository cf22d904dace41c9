#include "support/content_hash.h"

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
// machine still matches.
std::uint64_t WordAt(const unsigned char* bytes)
{
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | bytes[i];
    }
    return word;
}

}  // namespace

void ContentHasher::Mix(std::uint64_t word)
{
    state_ = (state_ ^ word) * Multiplier;
    state_ ^= state_ >> 29;
}

void ContentHasher::Add(const void* data, std::size_t size)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    size_ += size;
    while (size > 0 && tailSize_ > 0) {
        tail_[tailSize_++] = *bytes++;
        --size;
        if (tailSize_ == sizeof tail_) {
            Mix(WordAt(tail_));
            tailSize_ = 0;
        }
    }
    for (; size >= 8; bytes += 8, size -= 8) {
        Mix(WordAt(bytes));
    }
    std::memcpy(tail_ + tailSize_, bytes, size);
    tailSize_ += size;
}

ContentPrint ContentHasher::Print() const
{
    ContentHasher last = *this;
    unsigned char padded[8] = {};
    std::memcpy(padded, tail_, tailSize_);
    last.Mix(WordAt(padded));
    last.Mix(size_);
    return ContentPrint{size_, last.state_};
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
    const int statusError = ::fstat(descriptor, &status) != 0 ? errno : (S_ISREG(status.st_mode) ? 0 : EINVAL);
    if (statusError != 0) {
        ::close(descriptor);
        return fail(statusError);
    }
    ContentHasher hasher;
    std::vector<char> buffer(std::size_t(1) << 16);
    for (;;) {
        const ssize_t got = ::read(descriptor, buffer.data(), buffer.size());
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
