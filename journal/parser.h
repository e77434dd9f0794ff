// Recognising the game's sector displays in a journal and handing each one to the merge.
#pragma once

#include "journal/line_reader.h"
#include "journal/merge.h"
#include "universe/universe.h"

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <string_view>

namespace zorbix {

// One display merged, as told to a caller that follows a journal while it grows.
struct MergedDisplay {
    SectorNumber sector = 0;
    bool newlyScanned = false; // the sector had not been scanned before
    bool changed = false;      // the universe holds something it did not before
};

// What one journal import holds while it reads its files: the sector of the display under
// way and what the display has shown so far of port and planet (the warps go to the merge
// with the Warps line), and what it carries from one file to the next.
struct JournalImport {
    SectorNumber displaySector = 0;
    DisplayShown shown;        // set up by the Sector line that opens each display
    bool newlyScanned = false; // a merge of this import scanned a sector for the first time
    int readError = 0;         // the system's reason when the last file failed to be read
    // Whether well-formed UTF-8 sequences are text; unset, as the locale's character set says.
    std::optional<bool> utf8;
    // The sector of the last display merged, none before the first.
    std::optional<SectorNumber> lastDisplaySector;
    // Called after each display is merged, when set.
    std::function<void(const MergedDisplay&)> merged;
};

// Where the reading of one journal stands: whether a display is under way, how many lines
// were read, and the line under way with its escape sequence and line end. Start each
// journal with a fresh one.
struct JournalReading {
    bool inDisplay = false;
    long lineNumber = 0;
    LineInProgress line;
};

// Reads the open journal to its end (the end of the file, the first Ctrl-Z or a read
// error) and merges every complete sector display. Escape sequences and strings are removed
// from every line and its other control characters but the tab read as "?", so that no
// text of a journal can drive the terminal or the printer. Unknown labels inside a display,
// interrupted displays and sector numbers above MaxSector are reported on the console with
// their line number.
void ParseJournal(std::FILE* journal, JournalImport& import);

// Reads the next piece of a growing journal as ParseJournal reads the whole of it: every
// line the piece ends is labelled, reported and merged, with the display under way and the
// line count going on from the pieces before. The bytes after the piece's last line end
// begin the line that a later piece ends; a piece that ends in a carriage return has ended
// its line, and a line feed that begins the next piece belongs to that line end. Nothing
// after a Ctrl-Z is read.
void ImportJournalPiece(std::string_view bytes, JournalReading& reading, JournalImport& import);

// The value (at most 32767) of the first run of digits after p, the position (from 1) of the
// last character already consumed, 0 before the first; p is left on the run's last digit.
// 0 and p = 0 when there is none.
int ReadNumber(std::string_view line, std::size_t& p);

} // namespace zorbix
