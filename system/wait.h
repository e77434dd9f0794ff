// The program's one wait. Every input is a source of it: the console's keys, the signals, the
// map window, the followed journals. Whoever waits (a menu key, a line, the map's keys) waits
// here, for every source at once, and nothing else of the program sleeps.
#pragma once

#include "system/ending.h"

#include <optional>
#include <string>

namespace zorbix {

// An input source of the wait.
struct InputSource {
    // Watched for reading during every wait; -1 for none.
    int descriptor = -1;
    // Milliseconds from now after which the source wants a look though its descriptor is
    // quiet (a window's events, a save timer); -1 (or a null function) for no such time.
    // Asked before every wait.
    int (*lookWithin)() = nullptr;
    // Runs when the descriptor is readable or the time has come; gives true with a key for
    // the console's input.
    bool (*look)(char& key) = nullptr;
    // Whether the run ends for what the source met, and how; asked before every key is
    // taken. A null function: the source never ends the run.
    bool (*endsRun)(RunEnd& end) = nullptr;
    // Looked at after every other source: the console's own keys, so that what the others
    // bring (a signal, a key of the window) comes before keys typed ahead.
    bool lookedAtLast = false;
};

// Adds a source and gives its number; the same source record added again gives the number
// it already has.
int AddInputSource(const InputSource& source);
// The source no longer takes part in the waits.
void RemoveInputSource(int number);
// The source watches another descriptor from now on (-1: none).
void WatchDescriptor(int number, int descriptor);

// A hook that presents what must be on show before the program waits (a window's frame, a
// picture on the terminal). Hooks run in the order added; adding one again changes nothing.
void AddBeforeWaitHook(void (*present)());
// Runs the hooks: what was drawn meanwhile is shown.
void PresentBeforeWait();

// One wait of at most `milliseconds` (-1: until a source is readable or its time has come;
// 0: a look without waiting) for every source. The sources whose descriptor is readable, or
// whose time has come, are looked at, in the order added, and the keys they give are appended
// to keys. With everyTimed every source that has a time at all is looked at too. False,
// without waiting, when there is nothing to wait for: no descriptor, no time and no end.
bool WaitForSources(int milliseconds, std::string& keys, bool everyTimed = false);

// The end of the run that a source has met, in the order added; nothing while the run may go
// on.
std::optional<RunEnd> SourcesEndRun();

} // namespace zorbix
