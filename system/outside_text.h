// Text that comes from outside the program (journals, universe files, names of files, what the
// player types) and the one rule by which it may be written back: which bytes form one
// well-formed UTF-8 character, whether the locale reads UTF-8, and which bytes would drive a
// terminal or a printer instead of showing.
#pragma once

#include <cstddef>
#include <string>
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

// Whether the locale's character set is UTF-8 (LC_ALL, LC_CTYPE, then LANG, as the C
// library reads them), asked once.
bool LocaleIsUtf8();

// Text from outside, or typed by the player, as it may be written: every control character
// but the tab becomes "?" (bytes 0 to 31, 127, and 128 to 159 unless part of a well-formed
// UTF-8 sequence in a UTF-8 locale, where a sequence that stands for a control character,
// C2 80 to C2 9F, becomes one "?"), so that no name can drive the terminal or the printer.
// Every console line that repeats such a text, a name given on the command line too, passes
// it through here.
std::string CleanedText(std::string_view text);

} // namespace zorbix
