// Reading a journal line by line: where a line ends, what becomes of terminal escape
// sequences and other control characters, and where the journal ends.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace zorbix {

// Only the first LongestLine characters of a line are kept; the rest up to its end is skipped.
constexpr std::size_t LongestLine = 255;

// The ReadPast bytes after the end of every line that NextLine and NextLines give may be
// read too, so that a line can be looked at a word or a vector at a time; what they hold is
// unspecified.
constexpr std::size_t ReadPast = 64;

// Starts reading lines from the open journal.
void StartLines(std::FILE* journal);

// The next line: a carriage return, a line feed or both in that order end it, escape
// sequences and strings are removed and every other control character but the tab is read
// as "?", then it is cut to LongestLine characters. The view holds until the next call.
// False when the journal has ended before another line: at the end of the file, after the
// line that a Ctrl-Z ended, or at a read error.
bool NextLine(std::string_view& text);

// Up to room (at least 1) lines as NextLine gives them, into lines; how many, 0 when the
// journal has ended. The views hold until the next call of either. Lines of a batch of more
// than one are the journal's own bytes, one after the other in one block: each but the last
// is followed there by the rest of its bytes when it was cut, its line end, and the next.
std::size_t NextLines(std::string_view* lines, std::size_t room);

// The system's reason when the journal failed to be read, 0 when it did not.
int LineReadError();

// Whether a signal that ends the run stopped the reading, which then gives no more lines.
bool LinesInterrupted();

} // namespace zorbix
