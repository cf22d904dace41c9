/*
 * Creates and removes the folders behind ScratchDir and TempDir, and holds the small file helpers
 * for fixtures. Both kinds of folder come from MakeUniqueFolder and are removed with errors
 * ignored, so neither destructor throws.
 */
#include "scratch_dir.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include <boost/filesystem/operations.hpp>

namespace fs = boost::filesystem;

namespace {

fs::path MakeUniqueFolder(const fs::path& parent = fs::temp_directory_path())
{
    // Each % becomes a random hexadecimal digit, so tests running side by side get separate
    // folders.
    const fs::path folder = parent / fs::unique_path("catalog-forge-test-%%%%-%%%%-%%%%");
    fs::create_directories(folder);
    // Links in the temporary folder's path are resolved, so path() matches the working directory
    // the process reports.
    return fs::canonical(folder);
}

void RemoveQuietly(const fs::path& folder)
{
    boost::system::error_code ignored;
    fs::remove_all(folder, ignored);
}

}  // namespace

ScratchDir::ScratchDir() : path_(MakeUniqueFolder()), previous_(fs::current_path())
{
    fs::current_path(path_);
}

ScratchDir::~ScratchDir()
{
    boost::system::error_code ignored;
    // The working directory is left first, so the folder being removed is no longer in use by this
    // process.
    fs::current_path(previous_, ignored);
    RemoveQuietly(path_);
}

TempDir::TempDir() : path_(MakeUniqueFolder()) {}

TempDir::TempDir(const fs::path& parent) : path_(MakeUniqueFolder(parent)) {}

TempDir::~TempDir()
{
    RemoveQuietly(path_);
}

void WriteFile(const fs::path& file, const std::string& content)
{
    if (file.has_parent_path()) {
        fs::create_directories(file.parent_path());
    }
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out << content;
    // The stream is checked after writing, so a folder that cannot be made or a failed write
    // throws rather than leaving a short file.
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

std::string ReadFile(const fs::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + file.string());
    }
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

std::set<std::string> EntryNames(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}
