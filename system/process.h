// The end of the process.
#pragma once

namespace zorbix {

// Ends the process with the given status and nothing more: the run's owner has restored the
// terminal and written what it had to. Defined in its own source file, so that a build that
// must go on after a fatal end can bring its own.
[[noreturn]] void EndProgram(int status);

} // namespace zorbix
