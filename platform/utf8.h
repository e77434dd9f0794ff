// UTF-8 as the program meets it in names: which bytes form one well-formed character.
#pragma once

#include <cstddef>
#include <string_view>

namespace zorbix {

// The length of the well-formed UTF-8 sequence of two to four bytes that begins text, 0
// when none does (an ASCII byte and an empty text included).
std::size_t Utf8SequenceLength(std::string_view text);

} // namespace zorbix
