/*
 * Judges one multi-byte character by its lead byte, which fixes the length and the second byte's
 * range; later bytes need only be continuations.
 */
#include "platform/utf8.h"

namespace zorbix {

std::size_t Utf8SequenceLength(std::string_view text) {
    auto byte = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    if (text.empty()) {
        return 0;
    }
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 8F BF BF would spell U+FFFF, which fits three bytes.
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        // ASCII, a stray continuation byte, C0, C1 and F5 upwards.
        return 0;
    }
    // Size comes first: a sequence cut short gives 0 before a byte past the end is read.
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace zorbix
