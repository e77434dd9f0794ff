// A plain journal import, line by line and written from the rules alone, for the tests and
// the fuzz targets to hold the program's own against. Nothing of it is tuned, and it shares
// nothing with the program's reader, parser or merge: it works on a universe of its own.
#pragma once

#include "universe/universe.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix::reference {

// What the import may change of one sector.
struct Sector {
    int scanned = 0;
    int portClass = NoPort;
    std::string portName;
    std::string planetName;
    std::vector<int> warps; // in the order of their first addition
};

using World = std::vector<Sector>; // indexed by sector number, 0 to MaxSector

// The program's universe as it stands now.
World FromUniverse();

// The first difference between world and the program's universe, empty when there is none.
std::string Difference(const World& world);

// One display merged.
struct Merged {
    int sector = 0;
    bool newlyScanned = false;
    bool changed = false;
};

// What one import carries from one journal to the next.
struct Import {
    int displaySector = 0;
    int portClass = NoPort;
    std::string portName;
    std::string planetName;
    bool newlyScanned = false;
    std::vector<Merged> merged; // every display merged, in order
};

// The lines of a journal, cleaned: ended by a carriage return, a line feed or both, the
// journal ended by a Ctrl-Z; terminal codes removed (a cursor-forward code given as
// blanks), control characters as "?", well-formed UTF-8 passed when utf8 is set (but for a
// control character written as UTF-8, one "?"); cut to 255 characters.
std::vector<std::string> Lines(std::string_view journal, bool utf8);

// Reads one journal into world, appending to output what the console would show.
void ParseJournal(std::string_view journal, World& world, Import& import, std::string& output,
                  bool utf8);

// The readers, on a line and the position p (from 1) of the last character consumed.
int ReadNumber(std::string_view line, std::size_t& p);
std::string ReadName(std::string_view line, std::size_t& p);
std::string ReadRest(std::string_view line, std::size_t& p);

} // namespace zorbix::reference
