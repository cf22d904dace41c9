#pragma once

#include <string>

// A hash of names under which every two names collide, so that a test can
// force the collisions of shortened working names that a real hash makes only
// for names crafted to collide.
inline std::string SameHashForAll(const std::string&)
{
    return "0123456789abcdef";
}
