// The one owner of the run's end. Every way a run ends comes here: the normal end, the end of
// input, an I/O error, the console lost, a signal, the graphics library lost, memory
// exhausted. Where work exists that no file holds, the rescue file is written first; then
// the terminal is restored and the program ends.
#pragma once

#include "platform/ending.h"

#include <string>

namespace zorbix {

// What the owner asks of the run when it ends.
struct RunWork {
    // Whether the universe holds work that no file holds, and must be rescued.
    bool (*unsaved)() = nullptr;
    // The universe file's name as the player gave it, for the rescue file's name.
    const std::string& (*universeName)() = nullptr;
};

// Brings the console up, catches the signals, and takes the end of the run over from every
// lower module. The signals join the console's wait as one more input source.
void BeginRun(const RunWork& work);

// Ends the run as the cause says, rescuing unsaved work first where the cause is a fault.
[[noreturn]] void EndRun(const RunEnd& end);

} // namespace zorbix
