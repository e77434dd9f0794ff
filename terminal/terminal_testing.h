// What only tests and measurements use of the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbix {

// The console reads the given bytes as if from a pipe and collects what is written instead
// of writing it; TakeConsoleOutput gives and empties what was collected. With keysMayFollow,
// the end of the script is not the end of input: further keys may still come from another
// input source (the map window), and until one does no key is waiting.
void UseScriptedConsole(std::string_view input, bool keysMayFollow = false);
std::string TakeConsoleOutput();

// Whether the input has ended.
bool InputEnded();

// How many writes the console has made (for a scripted console, how many times it passed
// text on to what it collects).
std::size_t ConsoleWriteCalls();

} // namespace zorbix
