// Reading a journal line by line: where a line ends, what becomes of terminal escape
// sequences and other control characters, and where the journal ends.
#pragma once

#include <array>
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

// Where a terminal escape sequence stands while its bytes come in: after the escape itself;
// in a control sequence (escape, "[", parameters, intermediates, final byte); in another
// escape sequence (escape, intermediates, final byte); or in a string (escape and one of
// "]", "P", "X", "^", "_") and, there, after an escape that may be the string's terminator.
enum class EscapeState {
    None,
    AfterEscape,
    Parameters,
    Intermediates,
    EscapeIntermediates,
    String,
    StringEscape
};

// A line as it is built byte by byte, with what runs on from one byte to the next: an
// escape sequence under way, and a carriage return whose line feed may still come. A journal
// read in pieces keeps one from piece to piece.
struct LineInProgress {
    std::array<char, LongestLine + ReadPast> text{}; // the bytes past a line may be read
    std::size_t length = 0;
    bool utf8 = false;    // well-formed UTF-8 sequences are text, as the locale's character set
    bool started = false; // a byte of this line has been taken
    EscapeState escape = EscapeState::None;
    std::size_t escapeStart = 0;      // length of the line before the sequence under way
    std::size_t forward = 0;          // the number of a cursor-forward code under way
    bool forwardDigits = false;       // whether its parameters are digits alone
    bool afterCarriageReturn = false; // a line feed right after it belongs to that line end
    bool given = false;               // the line is ended and was given out
    bool journalEnded = false;        // a Ctrl-Z came: nothing after it is read
};

// The next line that the front of bytes ends, as NextLine gives it; its bytes and line end
// are taken off bytes. The view holds until the next call with line, and ReadPast bytes
// after its end may be read. False when bytes end no further line (or a Ctrl-Z ended the
// journal before): bytes are then all taken, and those of a line not yet ended are held in
// line, so that the next piece goes on with them. A piece may end between a carriage return
// and its line feed: the line ends at the carriage return, and a line feed that begins the
// next piece belongs to that line end.
bool NextLineOfPiece(std::string_view& bytes, LineInProgress& line, std::string_view& text);

// Starts reading lines from the open journal; with utf8, well-formed UTF-8 sequences are
// text.
void StartLines(std::FILE* journal, bool utf8);

// The next line: a carriage return, a line feed or both in that order end it, escape
// sequences and strings are removed (a cursor-forward code becomes as many blanks as it
// moves) and every other control character but the tab is read as "?", bytes 128 to 159
// too unless they belong to a well-formed UTF-8 sequence of a UTF-8 journal; then it is cut
// to LongestLine characters. The view holds until the next call.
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
