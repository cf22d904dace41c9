#include "support/file_copy.h"

#include <boost/filesystem/operations.hpp>

#ifndef _WIN32
#include <cerrno>
#include <cstddef>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = boost::filesystem;

#ifdef _WIN32

void CopyFileToNewFile(const fs::path& from, const fs::path& to)
{
    fs::copy_file(from, to);
}

// The library's copy has already waited for each file.
void FlushCopiesToDisk(const fs::path&) {}

#else

namespace {

[[noreturn]] void Fail(int error, const fs::path& from, const fs::path& to)
{
    throw fs::filesystem_error("boost::filesystem::copy_file", from, to,
                               boost::system::error_code(error, boost::system::system_category()));
}

// Closes the descriptor when the copy leaves early.
class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor()
    {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    int get() const { return descriptor_; }
    // Closes it now; the system's error, or 0.
    int Close()
    {
        const int result = ::close(descriptor_);
        descriptor_ = -1;
        return result == 0 ? 0 : errno;
    }

private:
    int descriptor_;
};

// Through the process: for systems or file pairs that cannot copy in the
// kernel. The system's error, or 0.
int CopyByReading(int in, int out)
{
    std::vector<char> buffer(std::size_t(1) << 17);
    for (;;) {
        const ssize_t got = ::read(in, buffer.data(), buffer.size());
        if (got == 0) {
            return 0;
        }
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        for (ssize_t written = 0; written < got;) {
            const ssize_t put = ::write(out, buffer.data() + written, static_cast<std::size_t>(got - written));
            if (put < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return errno;
            }
            written += put;
        }
    }
}

// The file's size as it stood when it was opened is copied, as by the
// library. The system's error, or 0.
int CopyContent(int in, int out, off_t size)
{
#ifdef __linux__
    off_t copied = 0;
    while (copied < size) {
        const ssize_t done = ::copy_file_range(in, nullptr, out, nullptr, static_cast<std::size_t>(size - copied), 0);
        if (done > 0) {
            copied += done;
            continue;
        }
        if (done == 0) {
            return 0;
        }
        if (errno == EINTR) {
            continue;
        }
        // Before any byte is copied, a kernel or file system that cannot
        // copy this pair leaves the copy to the process.
        const bool unsupported = errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP;
        if (copied == 0 && unsupported) {
            return CopyByReading(in, out);
        }
        return errno;
    }
    return 0;
#else
    (void)size;
    return CopyByReading(in, out);
#endif
}

}  // namespace

void CopyFileToNewFile(const fs::path& from, const fs::path& to)
{
    Descriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (in.get() < 0) {
        Fail(errno, from, to);
    }
    struct stat status;
    if (::fstat(in.get(), &status) != 0) {
        Fail(errno, from, to);
    }
    // Nothing but a regular file is copied, and the target is not made.
    if (!S_ISREG(status.st_mode)) {
        Fail(ENOSYS, from, to);
    }
    // O_EXCL: an entry of that name, even a link that leads nowhere, fails
    // the copy instead of being written through.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, status.st_mode & 07777));
    if (out.get() < 0) {
        Fail(errno, from, to);
    }
    const int error = CopyContent(in.get(), out.get(), status.st_size);
    if (error != 0) {
        Fail(error, from, to);
    }
    const int closeError = out.Close();
    if (closeError != 0) {
        Fail(closeError, from, to);
    }
}

void FlushCopiesToDisk(const fs::path& folder)
{
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (descriptor.get() < 0) {
        throw fs::filesystem_error("syncfs", folder, boost::system::error_code(errno, boost::system::system_category()));
    }
#ifdef __linux__
    if (::syncfs(descriptor.get()) != 0) {
        throw fs::filesystem_error("syncfs", folder,
                                   boost::system::error_code(errno, boost::system::system_category()));
    }
#else
    ::sync();
#endif
}

#endif
