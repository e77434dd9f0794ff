// What the parts of the console share: its text (console_text.cpp), its input
// (console_input.cpp), the terminal's screen (terminal_screen.cpp) and the console's life on
// the terminal (terminal.cpp). Only those four include this; the rest of the program goes
// through their headers.
#pragma once

#include "terminal/console_streams.h"

#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include <unistd.h>

namespace zorbix {

enum class InputMode { Untouched, Keys, Lines };

struct ConsoleState {
    bool isTerminal = false; // standard input is a terminal whose settings were saved
    bool lineOpen = false;
    std::string shownLine;         // what the console's current line shows, for a redraw
    std::string heldBehindPicture; // written while a picture filled the terminal
    bool outputLost = false;       // a write to standard output failed
    std::string lostWhy;           // the line that says so
    bool ending = false;           // the run's end has begun: after a failure, text goes to stderr
    // Where the console's text goes while standard output is intact: standard error when
    // standard output carries a document of its own.
    volatile std::sig_atomic_t textOutput = STDOUT_FILENO;
    ConsoleStreams streams = StandardStreams();
};

extern ConsoleState console;

// The text's part.
void WriteAll(std::string_view text); // console text, the current line followed
void PassOn(std::string_view text);   // bytes out at once, outside the current line
void WriteGathered();                 // what is gathered of the current line, out now
void WriteGatheredFromHandler();      // the same with async-signal-safe calls only
void ForgetGathered();                // nothing gathered is written any more
void WriteStandardOutput(std::string_view text);
void WriteFromHandler(const char* bytes, std::size_t size);
// Waits until the descriptor is ready for the events (a signal cuts the wait short).
void AwaitReady(int fd, short events);

// The input's part.
bool ReadStandardInput(std::string& bytes);
void ForgetInput(); // nothing read is kept, the input has not ended, no reply is owed

// The screen's part.
bool PictureFillsTerminal();
bool TextShownBesidePicture(); // in the rows the picture leaves to it
void WriteScreenLeaveFromHandler();
void RedrawPicture();

// The terminal's part: single keys or lines from now on, the settings set again if asked.
void SwitchTo(InputMode wanted, bool again = false);

} // namespace zorbix
