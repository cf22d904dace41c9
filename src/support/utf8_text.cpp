/*
 * Finds a cut point that is safe for UTF-8 by stepping back over continuation bytes.
 */
#include "support/utf8_text.h"

namespace {

bool IsContinuation(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::size_t Utf8PrefixLength(const std::string& text, std::size_t maxBytes)
{
    if (maxBytes >= text.size()) {
        return text.size();
    }
    std::size_t cut = maxBytes;
    // For "aé" (bytes 'a', 0xC3, 0xA9) with maxBytes 2, text[2] is a continuation byte and text[1]
    // is not, so the cut is 1.
    for (int step = 0; step < 3 && cut > 0 && IsContinuation(text[cut]); ++step) {
        --cut;
    }
    return cut;
}
