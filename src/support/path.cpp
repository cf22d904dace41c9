/*
 * Turns outside text into boost paths and splits or joins names as plain strings on "/" alone;
 * this works because TextToPath first turns every backslash into "/", and AppendToPath runs the
 * name through it too.
 */
#include "support/path.h"

#include <algorithm>

boost::filesystem::path TextToPath(const std::string& text)
{
    std::string converted = text;
    std::replace(converted.begin(), converted.end(), '\\', '/');
    return boost::filesystem::path(converted);
}

std::string LastNameComponent(const boost::filesystem::path& path)
{
    std::string text = path.string();
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    // With no "/" left, find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
    // returned; a bare "/" is emptied by the loop above and gives "".
    return text.substr(text.find_last_of('/') + 1);
}

std::string ExtensionOf(const std::string& name)
{
    const std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

boost::filesystem::path AppendToPath(const boost::filesystem::path& base, const std::string& name)
{
    const std::string& head = base.string();
    std::string joined = head;
    const bool headTakesSeparator = !head.empty() && head.back() != '/' && head.back() != ':';
    const bool nameHasSeparator = !name.empty() && (name.front() == '/' || name.front() == '\\');
    if (headTakesSeparator && !nameHasSeparator) {
        joined += '/';
    }
    joined += TextToPath(name).string();
    return boost::filesystem::path(joined);
}
