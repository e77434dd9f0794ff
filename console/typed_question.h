// Questions typed at the console while a journal is followed: each line is read with the map
// window's keys beside it, parsed, and answered on the console from the player's sector.
#pragma once

#include "reports/questions.h"

#include <optional>
#include <string_view>

namespace zorbix {

// What the follow does after what the player gave.
enum class FollowInput {
    End,      // Enter on an empty line, or in the map window, or the window closed
    PrintMap, // P or L in the map window, or a line of P or L alone
    GoOn,     // anything else: a question answered, the line that says what can be asked
};

// The line that says what can be asked.
constexpr std::string_view AskLine = "Ask: nearest TYPE, unexplored, routes TYPE,TYPE [K], find "
                                     "TEXT, path N [avoid S,...]; Enter alone ends the follow.";

// The question that a typed line asks from the player's sector: "nearest TYPE",
// "unexplored", "routes TYPE,TYPE [K]" (within K jumps), "find TEXT", "path N [avoid
// S,...]", words in any letter case. Nothing when the line asks none.
std::optional<Question> TypedQuestion(std::string_view line, SectorNumber playerSector);

// Waits for a line or a key of the map window, and answers a question typed; every other
// line but P or L gets AskLine. The player's sector is asked once the line has come, since
// the journals are read during the wait. The run ends here when the wait meets its end.
FollowInput TakeFollowInput(SectorNumber (*playerSector)());

} // namespace zorbix
