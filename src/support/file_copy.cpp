#include "support/file_copy.h"

#include <cerrno>
#include <cstdio>

#include <boost/filesystem/operations.hpp>

#ifdef _WIN32
#include <io.h>
#endif

#ifndef _WIN32
#include <cstddef>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = boost::filesystem;

#ifdef _WIN32

void CopyFileToNewFile(const fs::path& from, const fs::path& to, CopyFlush)
{
    fs::copy_file(from, to);
}

// The library's copy has already waited for each file.
void FlushTreeToDisk(const fs::path&) {}

void FlushFolderToDisk(const fs::path&) {}

void FlushFolderToDisk(const fs::path&, boost::system::error_code& error)
{
    error.clear();
}

bool ExchangeEntries(const fs::path&, const fs::path&)
{
    return false;
}

void RenameWithoutReplacing(const fs::path& from, const fs::path& to, boost::system::error_code& error)
{
    // The library's rename replaces an existing file here too; only the
    // run's lock on the map keeps anything from appearing between the test
    // and the rename.
    const fs::file_status status = fs::symlink_status(to, error);
    if (fs::exists(status)) {
        error = boost::system::errc::make_error_code(boost::system::errc::file_exists);
        return;
    }
    if (status.type() != fs::file_not_found) {
        return;
    }
    fs::rename(from, to, error);
}

#else

namespace {

boost::system::error_code SystemError(int error)
{
    return boost::system::error_code(error, boost::system::system_category());
}

[[noreturn]] void Fail(int error, const fs::path& from, const fs::path& to)
{
    throw fs::filesystem_error("boost::filesystem::copy_file", from, to, SystemError(error));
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

// The copy's way to the disk begins now, while the rest of the tree is
// copied, so that the flush of the whole tree finds little left to write. A
// copy that its owner may not read could not be opened again for that flush:
// it is flushed here, while its descriptor is still open. The system's error,
// or 0.
int StartWriteBack(int out, mode_t mode)
{
    if ((mode & S_IRUSR) == 0) {
        return ::fsync(out) == 0 ? 0 : errno;
    }
#ifdef __linux__
    return ::sync_file_range(out, 0, 0, SYNC_FILE_RANGE_WRITE) == 0 ? 0 : errno;
#else
    return 0;
#endif
}

// Files the copy flushed while it made them: see StartWriteBack.
bool FlushedWhenCopied(const fs::file_status& status)
{
    return (status.permissions() & fs::owner_read) == 0;
}

void FlushEntry(const fs::path& entry, int flags)
{
    Descriptor descriptor(::open(entry.c_str(), flags | O_CLOEXEC));
    if (descriptor.get() < 0 || ::fsync(descriptor.get()) != 0) {
        throw fs::filesystem_error("fsync", entry, SystemError(errno));
    }
}

}  // namespace

void CopyFileToNewFile(const fs::path& from, const fs::path& to, CopyFlush flush)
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
    const mode_t mode = status.st_mode & 07777;
    // O_EXCL: an entry of that name, even a link that leads nowhere, fails
    // the copy instead of being written through.
    Descriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (out.get() < 0) {
        Fail(errno, from, to);
    }
    const int error = CopyContent(in.get(), out.get(), status.st_size);
    if (error != 0) {
        Fail(error, from, to);
    }
    // The umask has taken bits from the mode given at creation, and a write
    // by a user other than root clears the set-user-ID and set-group-ID bits:
    // the whole mode is set once the content is in, on the descriptor, which
    // the umask does not touch.
    if (::fchmod(out.get(), mode) != 0) {
        Fail(errno, from, to);
    }
    const int flushError = flush == CopyFlush::Wait ? (::fsync(out.get()) == 0 ? 0 : errno)
                                                    : StartWriteBack(out.get(), mode);
    if (flushError != 0) {
        Fail(flushError, from, to);
    }
    const int closeError = out.Close();
    if (closeError != 0) {
        Fail(closeError, from, to);
    }
}

// Files before their folder, each folder after its entries.
void FlushTreeToDisk(const fs::path& folder)
{
    for (fs::directory_iterator entry(folder); entry != fs::directory_iterator(); ++entry) {
        const fs::file_status status = entry->symlink_status();
        if (status.type() == fs::directory_file) {
            FlushTreeToDisk(entry->path());
        } else if (status.type() == fs::regular_file && !FlushedWhenCopied(status)) {
            FlushEntry(entry->path(), O_RDONLY);
        }
    }
    FlushFolderToDisk(folder);
}

void FlushFolderToDisk(const fs::path& folder)
{
    FlushEntry(folder, O_RDONLY | O_DIRECTORY);
}

void FlushFolderToDisk(const fs::path& folder, boost::system::error_code& error)
{
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const bool flushed = descriptor.get() >= 0 && ::fsync(descriptor.get()) == 0;
    error = flushed ? boost::system::error_code() : SystemError(errno);
}

bool ExchangeEntries(const fs::path& first, const fs::path& second)
{
#ifdef __linux__
    if (::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0) {
        return true;
    }
    // The kernel, or the file system, that cannot swap.
    if (errno == ENOSYS || errno == EINVAL) {
        return false;
    }
    throw fs::filesystem_error("renameat2", first, second, SystemError(errno));
#else
    (void)first;
    (void)second;
    return false;
#endif
}

void RenameWithoutReplacing(const fs::path& from, const fs::path& to, boost::system::error_code& error)
{
    error.clear();
#ifdef __linux__
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return;
    }
    // Network file systems and older kernels know no such rename.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) {
        error = SystemError(errno);
        return;
    }
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        if (::unlink(from.c_str()) != 0) {
            error = SystemError(errno);
        }
        return;
    }
    if (errno == EEXIST) {
        error = SystemError(EEXIST);
        return;
    }
    // FAT and exFAT drives and many network shares refuse hard links. There
    // only the run's lock on the map keeps anything from appearing at the
    // name between the test and the rename.
    struct stat status;
    if (::lstat(to.c_str(), &status) == 0) {
        error = SystemError(EEXIST);
        return;
    }
    if (errno != ENOENT) {
        error = SystemError(errno);
        return;
    }
    if (::rename(from.c_str(), to.c_str()) != 0) {
        error = SystemError(errno);
    }
}

#endif

bool FlushFileToDisk(std::FILE* file)
{
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

bool WriteNewFileToDisk(const fs::path& file, const std::string& text, boost::system::error_code& error)
{
    // "x" never writes through an entry that is there, a link included.
    std::FILE* const out = std::fopen(file.string().c_str(), "wbx");
    if (out == nullptr) {
        error.assign(errno, boost::system::system_category());
        return false;
    }
    const bool written =
        std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0 && FlushFileToDisk(out);
    const int writeError = written ? 0 : (errno != 0 ? errno : EIO);
    const bool closed = std::fclose(out) == 0;
    if (!written || !closed) {
        error.assign(!written ? writeError : (errno != 0 ? errno : EIO), boost::system::system_category());
        return false;
    }
    error.clear();
    return true;
}
