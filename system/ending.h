// Why a run ends, as a plain value. Lower modules give it upward as the result of a wait;
// only the run's owner (console/run_end.h) ends the program.
#pragma once

#include <string_view>

namespace zorbix {

// Why a run ends.
enum class RunEndCause {
    Normal,       // File, Quit, or a mode that ran to its end
    EndOfInput,   // the console's input ended
    IoError,      // a read or write the system could not carry out
    ConsoleLost,  // a write to the console failed
    Signal,       // a signal that ends the run
    GraphicsLost, // the graphics library cannot go on
    OutOfMemory,  // memory could not be had
    Fatal,        // a fault that ends the run with status 1, as the program's rules say
};

struct RunEnd {
    RunEndCause cause = RunEndCause::Normal;
    int status = 0;            // the exit status asked for
    std::string_view why = {}; // the console line saying why, in storage that lasts; or empty
};

// Work that can refuse what it loads when memory cannot be had (a universe file's load)
// says so around it: the owner then lets the allocation fail there instead of ending the
// run. The calls nest.
void BeginRefusableAllocations();
void EndRefusableAllocations();
bool MemoryFailureRefusable();

} // namespace zorbix
