// Names as the game sent them (8-bit bytes) turned into Unicode text for documents meant for
// other programs.
#pragma once

#include "system/outside_text.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbix {

// Calls each(code point, bytes it came from) for the characters of a name: a well-formed
// UTF-8 sequence is its character, every other byte the character of the same number
// (ISO 8859-1), so that no byte is lost.
template <typename Each> void ForEachNameCharacter(std::string_view name, Each each) {
    while (!name.empty()) {
        const auto lead = static_cast<unsigned char>(name.front());
        const std::size_t length = lead >= 0x80 ? Utf8SequenceLength(name) : 0;
        if (length == 0) {
            each(static_cast<char32_t>(lead), name.substr(0, 1));
            name.remove_prefix(1);
            continue;
        }
        char32_t code = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            code = code << 6 | (static_cast<unsigned char>(name[i]) & 0x3F);
        }
        each(code, name.substr(0, length));
        name.remove_prefix(length);
    }
}

// Appends the UTF-8 form of a character.
void AppendUtf8(std::string& out, char32_t code);

} // namespace zorbix
