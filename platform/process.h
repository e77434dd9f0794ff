// The end of the program.
#pragma once

namespace zorbix {

// Restores the terminal's settings and ends the program with the given status. Defined in
// its own source file, so that a build that must go on after a fatal end can bring its own.
[[noreturn]] void EndProgram(int status);

} // namespace zorbix
