// What signals do to a run. The handlers only note a signal (and wake the console's waits);
// the run deals with it at its next wait, or between the blocks of a long read, where it can
// do so safely. A stop (Ctrl-Z) gives the shell its terminal settings back at once.
#pragma once

#include <string_view>

namespace zorbix {

// Installs the handlers: the signals that end a run, always; on a terminal also Ctrl-Z and
// continue, and the fault signals, which restore the terminal and then take their course.
// SIGXFSZ and SIGPIPE are the console's to ignore.
void CatchSignals(bool onTerminal);

// What the run does before a signal or a lost console ends it: keep the work that no file
// holds. It runs outside any signal handler and writes its own console line.
void SetRescueHandler(void (*handler)());

// Deals with a signal noted since the last call. After a stop and continue (Ctrl-Z, fg) the
// terminal mode in use is set again and the current line is written again on a new line.
// After SIGINT, SIGTERM, SIGHUP or another signal that ends the run, the rescue handler
// runs and the program ends with status 128 + the signal, the terminal restored. Every wait
// for input calls it; long reads call it between their blocks.
void HonourPendingSignal();

// Ends the run for a fault the program cannot go on from: the line saying why, then the
// rescue handler, then the end with the status and the terminal restored.
[[noreturn]] void EndRunAfterRescue(int status, std::string_view why);

// A descriptor that becomes readable when a signal has been noted, for waits to watch; -1
// without one. DrainSignalWakeUps empties it.
int SignalWakeUpDescriptor();
void DrainSignalWakeUps();

} // namespace zorbix
