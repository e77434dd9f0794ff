// Where the console's bytes come from and go to: standard input and output, or a script in
// their place. The console itself (terminal.cpp) reads and writes only through these.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

struct ConsoleStreams {
    // Appends the next bytes of input, after a wait for them; false at the end of input.
    bool (*read)(std::string& bytes);
    // Whether input, or its end, is ready within the wait.
    bool (*ready)(int waitMilliseconds);
    // Passes output on, all of it.
    void (*write)(std::string_view text);
};

// Standard input and output.
ConsoleStreams StandardStreams();

// Reads and writes through other streams from now on: nothing read or gathered is kept, the
// input has not ended and is not a terminal.
void UseConsoleStreams(const ConsoleStreams& streams);

} // namespace zorbix
