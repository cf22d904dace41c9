#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <boost/filesystem/path.hpp>

// Marks a file immutable for the object's lifetime: it can be read, but not
// replaced, renamed, renamed over or linked to, even by root.
class ImmutableFile {
public:
    explicit ImmutableFile(const boost::filesystem::path& file) : file_(file) { set_ = SetFlag(true); }
    ~ImmutableFile()
    {
        if (set_) {
            SetFlag(false);
        }
    }
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;

    bool set() const { return set_; }

private:
    bool SetFlag(bool on) const
    {
        const int descriptor = ::open(file_.c_str(), O_RDONLY);
        if (descriptor < 0) {
            return false;
        }
        int flags = 0;
        bool changed = ::ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
        if (changed) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            changed = ::ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(descriptor);
        return changed;
    }

    boost::filesystem::path file_;
    bool set_ = false;
};
