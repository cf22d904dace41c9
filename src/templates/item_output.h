#pragma once

// While an object of this class lives, CustomItem::Output keeps the "Output"
// files that it opens open for the items that follow, instead of opening,
// appending to and closing each file once per item; Close closes them. The
// items still write where an item that opened the file itself would: before
// each write the path is checked to name the held file still, and a file
// removed or replaced meanwhile is opened anew.
// A quarter of the open-file limit at most (and no more than 64) stay open,
// the least recently used being closed first. Each item's objects are still
// flushed before its output returns, so a file that cannot be written fails
// the item that wrote to it; a file closed early (to make room, or to open
// its path anew) whose close fails fails the item that needed the closing.
// One batch holds its files this way; without a holder every call opens and
// closes its files itself.
class HeldOutputFiles {
public:
    HeldOutputFiles();
    ~HeldOutputFiles();
    HeldOutputFiles(const HeldOutputFiles&) = delete;
    HeldOutputFiles& operator=(const HeldOutputFiles&) = delete;

    // Closes every held file; false when a close failed, each such file
    // logged as a file that could not be written: a close is where some
    // file systems report a write that failed. Files that the destructor
    // closes instead are closed unchecked, for a batch that has failed
    // already.
    bool Close();

private:
    // Whether this object set the files up, and so tears them down; a holder
    // made while another lives leaves the files to that one.
    bool holds_;
};
