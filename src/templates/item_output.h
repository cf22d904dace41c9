#pragma once

// While an object of this class lives, CustomItem::Output keeps every "Output"
// file that it opens open for the items that follow, instead of opening,
// appending to and closing the file once per item; the files are closed when
// the object is destroyed. Each item's objects are still flushed before its
// output returns, so a file that cannot be written fails the item that wrote
// to it. One batch holds its files this way; without a holder every call
// opens and closes its files itself.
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
