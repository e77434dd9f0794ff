// Following a journal while the game is played: the universe grows as the journal does, is
// saved when the writing pauses, and the map follows the player's sector.
#pragma once

#include "console/live_page.h"

#include <optional>
#include <string>

namespace zorbix {

// Loads or starts the universe, imports what the journals (a name or a wildcard pattern)
// hold so far, then follows them until Enter, a closed map window or a signal ends the run,
// saving first. Gives the exit status; a universe that another run follows already, or a
// file that is not a universe file, ends it with status 1 before anything is read. With an
// address to serve at, the live page follows the player too; an address that cannot be had
// ends the run with status 1 before anything is read.
int RunFollow(const std::string& universeName, const std::string& journalName,
              const std::optional<ServeAddress>& serve = std::nullopt);

} // namespace zorbix
