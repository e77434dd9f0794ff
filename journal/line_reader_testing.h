// What only the checks of the line reader need: the same rules read one byte at a time, and
// blocks small enough that lines run over their edges.
#pragma once

#include "journal/line_reader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// The lines of a whole journal as NextLine gives them, found by passing every byte through
// the rules one at a time, without any of NextLine's shortcuts.
std::vector<std::string> ReadLinesByteByByte(std::string_view journal, bool utf8 = false);

// How many bytes NextLine reads from the file at a time, from 1 up to its block of 64 kB,
// which 0 restores.
void SetLineBlockSize(std::size_t size);

// Whether journals opened from now on are scanned as processors that cannot count bits
// themselves scan them, whatever this one runs.
void UseBaselineScan(bool baseline);

// Whether the count lines of a batch of NextLines lie as it says: each but the last followed
// in memory by the rest of its bytes when it was cut, its line end, and the next.
bool LinesFollowOneAnother(const JournalLine* lines, std::size_t count);

} // namespace zorbix
