// Recognising the game's sector displays in a journal and handing each one to the merge.
#pragma once

#include "journal/merge.h"
#include "universe/universe.h"

#include <cstddef>
#include <cstdio>
#include <string_view>

namespace zorbix {

// What one journal import holds while it reads its files: the sector of the display under
// way and what the display has shown so far of port and planet (the warps go to the merge
// with the Warps line), and what it carries from one file to the next.
struct JournalImport {
    SectorNumber displaySector = 0;
    DisplayShown shown;        // set up by the Sector line that opens each display
    bool newlyScanned = false; // a merge of this import scanned a sector for the first time
    int readError = 0;         // the system's reason when the last file failed to be read
};

// Reads the open journal to its end (the end of the file, the first Ctrl-Z or a read
// error) and merges every complete sector display. Escape sequences and strings are removed
// from every line and its other control characters but the tab read as "?", so that no
// text of a journal can drive the terminal or the printer. Unknown labels inside a display,
// interrupted displays and sector numbers above MaxSector are reported on the console with
// their line number.
void ParseJournal(std::FILE* journal, JournalImport& import);

// The readers work on one line and a position p: the position (from 1) of the last
// character already consumed, 0 before the first.

// The first run of digits after p (at most 32767), p left on its last digit; 0 and p = 0
// when there is none.
int ReadNumber(std::string_view line, std::size_t& p);
// The text after p from its first non-blank character up to the next comma or the line's
// end, trailing blanks removed, as a view into line; p left on its last character.
std::string_view ReadName(std::string_view line, std::size_t& p);
// As ReadName, but running to the line's end, commas included.
std::string_view ReadRest(std::string_view line, std::size_t& p);

} // namespace zorbix
