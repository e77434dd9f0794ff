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

// Whether the locale's character set is UTF-8 (LC_ALL, LC_CTYPE, then LANG, as the C
// library reads them), asked once.
bool LocaleIsUtf8();

// Text from outside, or typed by the player, as it may be written: every control character
// but the tab becomes "?" (bytes 0 to 31, 127, and 128 to 159 unless part of a well-formed
// UTF-8 sequence in a UTF-8 locale, where a sequence that stands for a control character,
// C2 80 to C2 9F, becomes one "?"), so that no name can drive the terminal or the printer.
// Every console line that repeats such a text, a name given on the command line too, passes
// it through here.
std::string CleanedText(std::string_view text);

} // namespace zorbix
