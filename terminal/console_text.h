// The console's text: what the program writes to standard output, gathered a line at a time.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

// Writes text. A line is gathered and written at its end, and whatever was gathered is
// written before input is read or waited for, so a prompt shows before its answer is typed.
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text);
void ConsoleEndLine();

// Sends the console's text to standard error from now on, so that standard output holds
// only a document that the run writes there itself.
void ConsoleTextToStandardError();

// Writes what has been gathered of the current line. Every way out of the program calls it.
void FlushConsole();

// Whether the console's current line already holds text.
bool ConsoleLineOpen();

} // namespace zorbix
