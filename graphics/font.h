// The 8 x 8 font of the graphics screen: one glyph for each printable ASCII character.
#pragma once

#include <array>
#include <cstdint>

namespace zorbix {

constexpr int GlyphSize = 8;

// Eight rows from the top; in each row bit 7 is the leftmost pixel.
using Glyph = std::array<std::uint8_t, GlyphSize>;

// The glyph of a character; characters outside the printable range are blank.
const Glyph& GlyphOf(char character);

} // namespace zorbix
