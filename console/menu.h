// The main menu: start-up, the menu loop and shutdown of a whole run.
#pragma once

namespace zorbix {

// Runs Zorbix with the command-line arguments and gives the exit status.
int RunZorbix(int argc, char** argv);

} // namespace zorbix
