#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/system/error_code.hpp>

// An exclusive lock on a folder, held while the object lives, so that two
// runs never work in one folder at once. The lock belongs to the open
// folder, not to a file in it: the system drops it when the process ends,
// however it ends, so a run that was killed never keeps the next one out.
class FolderLock {
public:
    enum class Result {
        Locked,       // this object holds the lock
        Busy,         // another process holds it
        NoFolder,     // nothing, or no folder, at the path
        Unsupported,  // the folder cannot be locked there; the error says why
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock without waiting for it.
    Result Take(const boost::filesystem::path& folder, boost::system::error_code& error);

    // Gives the lock up before the object ends.
    void Release();

private:
    int descriptor_ = -1;
};
