// What signals do to a run. The handlers only note a signal and wake the waits through a
// descriptor; the console's next wait gives it as the run's end, and a long read stops
// between its blocks, where this can be done safely. A stop (Ctrl-Z) gives the shell its
// terminal settings back at once.
#pragma once

namespace zorbix {

// Installs the handlers: the signals that end a run, always; on a terminal also Ctrl-Z and
// continue, and the fault signals, which restore the terminal and then take their course.
// restoreFromHandler gives the terminal back with async-signal-safe calls only.
void CatchSignals(bool onTerminal, void (*restoreFromHandler)());

// The signal noted that ends the run; 0 while none came, and once the rescue has begun, so
// that the end's own work is not cut short. Long work asks between its blocks and stops,
// giving "interrupted" to its caller.
int EndingSignalNoted();

// Whether a continue came after a stop since the last call.
bool TakeContinued();

// The rescue before the end has begun: a second Ctrl-C or kill from now on ends the run at
// once.
void RescueBegun();

// A descriptor that becomes readable when a signal has been noted, for waits to watch; -1
// without one. DrainSignalWakeUps empties it.
int SignalWakeUpDescriptor();
void DrainSignalWakeUps();

} // namespace zorbix
