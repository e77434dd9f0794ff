// The console's life on the terminal: brought up once, restored on every way out, and set
// again after a stop. Standard output for text, standard input for keys and lines: on a
// terminal keys are read one at a time without echo; from a pipe or file every byte is a key.
#pragma once

namespace zorbix {

// Brings the console up: saves the terminal's settings and arranges that they are restored
// at the process's end. Writing to a closed pipe no longer ends the run, nor does a write
// past a file-size limit. Whether standard input is a terminal whose settings were saved.
bool StartConsole();

// For a signal handler: gives the terminal its own screen and settings back, what was
// gathered written first, with only async-signal-safe calls.
void RestoreConsoleFromHandler();

// After a stop and continue: sets the mode in use again and shows again the text of the
// menu or prompt the run waits at (and a picture that filled the terminal).
void ConsoleContinued();

// The run's end has begun: after a console write that failed, the end's own lines go to
// standard error (until then nothing more is written once a write failed).
void BeginConsoleEnd();

// Puts the terminal's settings back as they were before StartConsole, its own screen too.
void RestoreConsole();

} // namespace zorbix
