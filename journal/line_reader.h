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

// How many bytes after the end of a JournalLine lie in the reader's memory and may be read.
constexpr std::size_t ReadPast = 64;

// A line as the reader gives it. The ReadPast bytes after the end of its text lie in the
// reader's memory too and may be read (what they hold is unspecified), so that the line can
// be looked at a word or a vector at a time; so may those after any part of it that ends
// where it ends or earlier. Only the reader makes one; the text holds until the reader is
// called again.
struct JournalLine {
    std::string_view text;
};

// A part of a line that keeps the line's promise: from start on, at most length characters.
inline JournalLine PartOf(JournalLine line, std::size_t start,
                          std::size_t length = std::string_view::npos) {
    return {line.text.substr(start, length)};
}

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

// Where the reading of one journal stands from one block or piece of it to the next: the
// line under way with what runs on from one byte to the next (an escape sequence, a carriage
// return whose line feed may still come), and whether a Ctrl-Z has ended the journal. Start
// each journal with a fresh one, utf8 set as the locale's character set is.
struct LineInProgress {
    std::array<char, LongestLine + ReadPast> text{}; // the bytes past a line may be read
    std::size_t length = 0;
    bool utf8 = false;    // well-formed UTF-8 sequences are text, as the locale's character set
    bool started = false; // a byte of this line has been taken
    bool open = false;    // the line is under way: a piece ended before its line end
    EscapeState escape = EscapeState::None;
    std::size_t escapeStart = 0;      // length of the line before the sequence under way
    std::size_t forward = 0;          // the number of a cursor-forward code under way
    bool forwardDigits = false;       // whether its parameters are digits alone
    bool afterCarriageReturn = false; // a line feed right after it belongs to that line end
    bool journalEnded = false;        // a Ctrl-Z came: nothing after it is read
};

// Starts reading the lines of the open journal to the end of the file; the line that the
// file ends without a line end is a line too.
void StartLines(std::FILE* journal, LineInProgress& line);

// Starts reading the lines that a piece of a growing journal ends, going on from the pieces
// before with line. The bytes after the piece's last line end begin the line that a later
// piece ends: they are held in line. A piece may end between a carriage return and its line
// feed: the line ends at the carriage return, and a line feed that begins the next piece
// belongs to that line end.
void StartPiece(std::string_view bytes, LineInProgress& line);

// The next line: a carriage return, a line feed or both in that order end it, escape
// sequences and strings are removed (a cursor-forward code becomes as many blanks as it
// moves) and every other control character but the tab is read as "?", bytes 128 to 159
// too unless they belong to a well-formed UTF-8 sequence of a UTF-8 journal (one that
// stands for a control character, C2 80 to C2 9F, is read as one "?"); then it is cut to
// LongestLine characters. False when there is no further line: the file or the piece is
// read, a Ctrl-Z ended the journal, or a read failed.
bool NextLine(JournalLine& line);

// Up to room (at least 1) lines as NextLine gives them, into lines; how many, 0 when there
// is no further line. The lines hold until the next call of either. Lines of a batch of more
// than one are the journal's own bytes, one after the other in one block: each but the last
// is followed there by the rest of its bytes when it was cut, its line end, and the next.
std::size_t NextLines(JournalLine* lines, std::size_t room);

// The system's reason when the journal file failed to be read, 0 when it did not.
int LineReadError();

// Whether a signal that ends the run stopped the reading, which then gives no more lines.
bool LinesInterrupted();

} // namespace zorbix
