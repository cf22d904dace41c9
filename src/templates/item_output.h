#pragma once

// While an object of this class lives, CustomItem::Output keeps the "Output"
// files that it opens open for the items that follow, instead of opening,
// appending to and closing each file once per item; the files are closed when
// the object is destroyed. The items still write where an item that opened
// the file itself would: before each write the path is checked to name the
// held file still, and a file removed or replaced meanwhile is opened anew.
// A quarter of the open-file limit at most (and no more than 64) stay open,
// the least recently used being closed first. Each item's objects are still
// flushed before its output returns, so a file that cannot be written fails
// the item that wrote to it. One batch holds its files this way; without a
// holder every call opens and closes its files itself.
class HeldOutputFiles {
public:
    HeldOutputFiles();
    ~HeldOutputFiles();
    HeldOutputFiles(const HeldOutputFiles&) = delete;
    HeldOutputFiles& operator=(const HeldOutputFiles&) = delete;

private:
    // Whether this object set the files up, and so tears them down; a holder
    // made while another lives leaves the files to that one.
    bool holds_;
};
