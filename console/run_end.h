// The one owner of the run's end. Every way a run ends comes here: the normal end, the end of
// input, an I/O error, the console lost, a signal, the graphics library lost, memory
// exhausted. Where work exists that no file holds, the rescue file is written first; then
// the terminal is restored and the program ends.
#pragma once

#include "system/ending.h"

#include <cstddef>
#include <string>

namespace zorbix {

// What the owner asks of the run when it ends.
struct RunWork {
    // Whether the universe holds work that no file holds, and must be rescued.
    bool (*unsaved)() = nullptr;
    // The universe file's name as the player gave it, for the rescue file's name.
    const std::string& (*universeName)() = nullptr;
    // Where the run keeps its work in its own file as it ends (the follow saves): called
    // before a rescue is considered, so that only work it could not keep is rescued.
    void (*keepWork)() = nullptr;
};

// Brings the console up and catches the signals, which join the console's wait as one more
// input source. Memory that cannot be had ends the run here, unless the work under way can
// refuse what it was loading.
void BeginRun(const RunWork& work);

// Writes the universe to a rescue file and the console line that says where, or why not:
// "Interrupted; universe saved to PATH." when the run was interrupted, "Universe saved to
// PATH." when it ends as asked but its own file did not take the work.
void RescueUniverse(const std::string& universeName, bool interrupted = true);

// Ends the run as the cause says, rescuing unsaved work first where the cause is a fault.
// Nothing else ends a run.
[[noreturn]] void EndRun(const RunEnd& end);

// The console's waits for the menus and prompts: the key or the line, or the run ends here
// as the wait says (end of input, the console lost, a signal, the graphics library gone).
char ReadKeyOrEnd();
std::string ReadLineOrEnd(std::size_t longest);

// Between the steps of long work that writes or waits (a load, a report, a print): ends the
// run when the console or a source has met its end meanwhile.
void EndRunIfDue();

} // namespace zorbix
