/*
 * Holds a non-blocking flock on a descriptor of the folder itself, from a successful Take until
 * Release or the destructor closes that descriptor. On Windows, Take always reports Unsupported
 * and no descriptor is ever kept.
 */
#include "support/folder_lock.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace {

boost::system::error_code SystemError(int code)
{
    return boost::system::error_code(code, boost::system::system_category());
}

}  // namespace

FolderLock::~FolderLock()
{
    Release();
}

void FolderLock::Release()
{
#ifndef _WIN32
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
#endif
}

#ifdef _WIN32

// A folder cannot be locked this way there.
FolderLock::Result FolderLock::Take(const boost::filesystem::path&, boost::system::error_code& error)
{
    error = SystemError(ENOSYS);
    return Result::Unsupported;
}

#else

FolderLock::Result FolderLock::Take(const boost::filesystem::path& folder, boost::system::error_code& error)
{
    // A lock this object already holds is dropped before the new one is sought.
    Release();
    error.clear();
    const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) {
        error = SystemError(errno);
        return errno == ENOENT || errno == ENOTDIR ? Result::NoFolder : Result::Unsupported;
    }
    int result;
    do {
        result = ::flock(descriptor, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        // errno is saved first, because close may overwrite it.
        const int code = errno;
        ::close(descriptor);
        error = SystemError(code);
        // Only EWOULDBLOCK means another holder; any other failure counts as Unsupported.
        return code == EWOULDBLOCK ? Result::Busy : Result::Unsupported;
    }
    descriptor_ = descriptor;
    return Result::Locked;
}

#endif
