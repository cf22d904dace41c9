#pragma once

#include <set>
#include <string>

#include <boost/filesystem/path.hpp>

// A fresh empty folder under the system's temporary folder that becomes the
// working directory for the lifetime of the object; the previous working
// directory is restored and the folder removed afterwards.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
    boost::filesystem::path previous_;
};

// A fresh empty folder under the system's temporary folder, removed on
// destruction; the working directory is left alone.
class TempDir {
public:
    TempDir();
    // Inside parent instead, for instance on another file system.
    explicit TempDir(const boost::filesystem::path& parent);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const boost::filesystem::path& path() const { return path_; }

private:
    boost::filesystem::path path_;
};

// Small file helpers for fixtures; parent folders are created as needed.
void WriteFile(const boost::filesystem::path& file, const std::string& content);
std::string ReadFile(const boost::filesystem::path& file);

// The names of the entries directly inside a folder, sorted so that the
// listing order does not matter.
std::set<std::string> EntryNames(const boost::filesystem::path& folder);
