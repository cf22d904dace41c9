#pragma once

#include <cstddef>
#include <string>

// How many bytes of the text to keep so that it holds at most maxBytes and
// is never cut inside a UTF-8 character: the whole text when it fits, else
// the cut moved back before the character it would split (at most three
// bytes, the most that follow a character's first).
std::size_t Utf8PrefixLength(const std::string& text, std::size_t maxBytes);
