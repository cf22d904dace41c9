#pragma once

#include <boost/filesystem/path.hpp>

// Whether a path is complete the way Windows sees it: a root name (a drive
// such as "C:", or a network name such as "//server") followed by a root
// directory. The library gives no root names on this platform, so the test is
// made on the text; "/" and "\" both count as separators.
bool IsCompletePath(const boost::filesystem::path& path);
