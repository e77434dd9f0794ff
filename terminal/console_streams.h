// Where the console's bytes come from and go to: standard input and output, or a script in
// their place. The console itself (console_text.cpp, console_input.cpp) reads and
// writes only through these.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

struct ConsoleStreams {
    // Watched by the console's waits; -1 when the streams have none, and ready says instead.
    int descriptor = -1;
    // Appends the next bytes of input, once they are ready; false at the end of input.
    bool (*read)(std::string& bytes) = nullptr;
    // For streams without a descriptor: whether input, or its end, is ready now.
    bool (*ready)() = nullptr;
    // Passes output on, all of it.
    void (*write)(std::string_view text) = nullptr;
};

// Standard input and output.
ConsoleStreams StandardStreams();

// Reads and writes through other streams from now on: nothing read or gathered is kept, the
// input has not ended and is not a terminal.
void UseConsoleStreams(const ConsoleStreams& streams);

} // namespace zorbix
