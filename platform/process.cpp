/*
 * Flushes console text, restores the terminal, then exits.
 */
#include "platform/process.h"

#include "platform/terminal.h"

#include <cstdlib>

namespace zorbix {

void EndProgram(int status) {
    FlushConsole();
    RestoreConsole();
    // StartConsole's exit handler flushes any unfinished line RestoreConsole released.
    std::exit(status);
}

} // namespace zorbix
