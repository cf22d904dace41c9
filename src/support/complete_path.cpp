#include "support/complete_path.h"

#include <cstddef>
#include <string>

namespace {

bool IsSeparator(char c)
{
    return c == '/' || c == '\\';
}

bool IsDriveLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Length of the root name at the start of the text, 0 when there is none.
std::size_t RootNameLength(const std::string& text)
{
    if (text.size() >= 2 && IsDriveLetter(text[0]) && text[1] == ':') {
        return 2;
    }
    // A network name: exactly two separators, then the server's name.
    if (text.size() >= 3 && IsSeparator(text[0]) && IsSeparator(text[1]) && !IsSeparator(text[2])) {
        std::size_t end = 2;
        while (end < text.size() && !IsSeparator(text[end])) {
            ++end;
        }
        return end;
    }
    return 0;
}

}  // namespace

bool IsCompletePath(const boost::filesystem::path& path)
{
    const std::string& text = path.string();
    const std::size_t rootName = RootNameLength(text);
    return rootName > 0 && rootName < text.size() && IsSeparator(text[rootName]);
}
