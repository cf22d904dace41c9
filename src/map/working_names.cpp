#include "map/working_names.h"

#include <cstdint>
#include <cstdio>

#include "support/path.h"
#include "support/utf8_text.h"

namespace fs = boost::filesystem;

const std::string NewFileSuffix = ".saving~";
const std::string KeptFileSuffix = ".kept~";
const std::string KeptCopySuffix = ".keeping~";

namespace {

// The longest file name the file systems take: NAME_MAX bytes on POSIX, and
// never fewer than 255 bytes on NTFS, whose limit is in UTF-16 units.
const std::size_t MaxFileNameBytes = 255;
const std::size_t HashDigits = 16;

// The name, cut short where needed so that the tail still fits in a file
// name; the cut never falls inside a UTF-8 character.
std::string FitWithTail(const std::string& name, const std::string& tail)
{
    return name.substr(0, Utf8PrefixLength(name, MaxFileNameBytes - tail.size())) + tail;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

std::string StableHash(const std::string& text)
{
    std::uint64_t hash = 14695981039346656037ull;
    for (const char byte : text) {
        hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ull;
    }
    char digits[HashDigits + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(hash));
    return digits;
}

fs::path PreferredWorkingName(const fs::path& target, const std::string& suffix, NameHash hash)
{
    const std::string name = target.filename().string();
    std::string working = name + suffix;
    if (working.size() > MaxFileNameBytes) {
        working = FitWithTail(name, "~" + hash(name) + suffix);
    }
    return AppendToPath(target.parent_path(), working);
}

fs::path ChooseWorkingName(const fs::path& target, const std::string& suffix, std::set<fs::path>& taken,
                           NameHash hash)
{
    fs::path chosen = PreferredWorkingName(target, suffix, hash);
    const std::string name = target.filename().string();
    // Every fallback ends in its own number, so the search ends once the
    // numbers pass the names taken.
    for (unsigned number = 1; taken.count(chosen) != 0; ++number) {
        chosen = AppendToPath(target.parent_path(),
                              FitWithTail(name, "~" + hash(name) + "~" + std::to_string(number) + suffix));
    }
    taken.insert(chosen);
    return chosen;
}

bool HasWorkingSuffix(const std::string& fileName, const std::string& suffix)
{
    return fileName.size() > suffix.size() && EndsWith(fileName, suffix);
}
