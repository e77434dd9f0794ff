// Finding journal files by name, directory and wildcard, and importing them one by one.
#pragma once

#include "universe/universe.h"

#include <optional>
#include <string>

namespace zorbix {

// A journal name as an import takes it: the folder up to its last "/" (empty when none), and
// the pattern after it ("*" when empty, ".Zbx" added when it has no dot).
struct JournalName {
    std::string directoryPart;
    std::string pattern;
};
JournalName SplitJournalName(const std::string& name);

// Imports every journal the name matches (".Zbx" added to a pattern without a dot). True
// when a sector was scanned for the first time; false, with nothing more said, when a
// signal that ends the run stopped the import.
bool LoadJournal(const std::string& name);

// Whether the last LoadJournal found no journal, or could not read one that it found to its
// end.
bool JournalLoadIncomplete();

// The sector of the last display the last LoadJournal read, the player's sector when its
// journals were written; nothing when it read none.
std::optional<SectorNumber> LastDisplayRead();

} // namespace zorbix
