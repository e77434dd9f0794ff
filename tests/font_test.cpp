/*
 * Checks the font's glyph lookup from three sides: printable characters are drawn and distinct,
 * others come back blank, and digits keep their bottom row empty.
 */
#include "test_support.h"

#include "graphics/font.h"

#include <set>

namespace zorbix {
namespace {

bool IsBlank(const Glyph& glyph) {
    for (std::uint8_t row : glyph) {
        if (row != 0) {
            return false;
        }
    }
    return true;
}

TEST(FontTest, EveryPrintableCharacterHasItsOwnGlyph) {
    EXPECT_TRUE(IsBlank(GlyphOf(' ')));
    std::set<Glyph> seen;
    // Ending at '~' (126) lets the last increment reach 127, which still fits a signed char.
    for (char c = '!'; c <= '~'; ++c) {
        EXPECT_FALSE(IsBlank(GlyphOf(c))) << "'" << c << "'";
        EXPECT_TRUE(seen.insert(GlyphOf(c)).second) << "'" << c << "' looks like another";
    }
}

TEST(FontTest, CharactersOutsideThePrintableRangeAreBlank) {
    // Where char is signed, 0xE9 arrives as a negative value, -23.
    for (char c : {'\0', '\r', '\x1f', '\x7f', static_cast<char>(0xE9)}) {
        EXPECT_TRUE(IsBlank(GlyphOf(c))) << static_cast<int>(c);
    }
}

// The map underlines a label on the last row of its cells.
TEST(FontTest, DigitsLeaveTheLastRowFree) {
    for (char c = '0'; c <= '9'; ++c) {
        EXPECT_EQ(GlyphOf(c)[GlyphSize - 1], 0) << "'" << c << "'";
    }
}

} // namespace
} // namespace zorbix
