// UTF-8 as the program meets it in names: which bytes form one well-formed character.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorbix {

// The length of the well-formed UTF-8 sequence of two to four bytes that begins text, 0
// when none does (an ASCII byte and an empty text included).
std::size_t Utf8SequenceLength(std::string_view text);

// Whether the two bytes are the UTF-8 form of a C1 control character (U+0080 to U+009F:
// C2 80 to C2 9F), which is always well-formed. Terminals act on it as on the control itself
// (C2 9D starts an operating system command, as escape "]" does), so it is never text.
constexpr bool EncodesC1Control(unsigned char lead, unsigned char second) {
    return lead == 0xC2 && second >= 0x80 && second <= 0x9F;
}

} // namespace zorbix
