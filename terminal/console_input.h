// The console's one input. Standard input is read here and nowhere else, as a source of the
// program's one wait (system/wait.h), looked at after the other sources (the map window, a
// followed journal, the signals).
#pragma once

#include "system/ending.h"
#include "system/wait.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace zorbix {

// What ReadKey gives for Enter, a carriage return or a line feed alike.
constexpr char EnterKey = 13;

// A letter key in upper case; every other key as it is.
inline char UpperCase(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}

// Whether a key is waiting; the key is left for ReadKey. True at the end of input too, and
// when the run is to end, so that a wait for a key never spins: ReadKey then gives the end.
bool KeyPressed();

// Waits for one key and gives it without echo. Enter gives EnterKey. Nothing when the run
// ends instead: WaitRunEnd says why.
std::optional<char> ReadKey();

// Reads one line with the terminal's own editing and echo and gives at most its first
// `longest` characters; the rest of the line and its line end are consumed. Nothing when
// the run ends instead: WaitRunEnd says why.
std::optional<std::string> ReadConsoleLine(std::size_t longest);

// A line typed at the console, or a key that an input source gave (the map window's).
struct LineOrKey {
    std::string line;
    std::optional<char> key; // EnterKey for the source's Enter or its closing
};

// Reads a line as ReadConsoleLine does, while the keys that the sources give are kept apart
// from it: a key that comes before the line is whole is given alone, and every byte typed so
// far stays for the line. With KeepWaitingAfterInputEnds, once the input has ended it waits
// on for a source's key. Nothing when the run ends instead: WaitRunEnd says why.
std::optional<LineOrKey> ReadConsoleLineOrKey(std::size_t longest);

// KeyPressed, ReadKey and ReadConsoleLine look in this order: first every input source
// without waiting, then the end of the run that was met (so a signal noted ends the run
// before a key already waiting is taken), then the keys already read, then they present
// what is shown (the wait's hooks) and wait for standard input and every source at once.
// Nothing here ends the program: the caller ends the run as the end says.

// The end of the run that the console or a source has met: a console write that failed
// (ConsoleLost, status 1, its line), or what a source says (a signal, the graphics library
// gone). Every wait gives it from then on; long work may ask between its steps. Nothing
// while the run may go on. The input's end is not among these: a wait meets it only once
// every key already read is taken.
std::optional<RunEnd> ConsoleRunEnd();

// Why the last wait gave nothing: ConsoleRunEnd, or else the end of input (status 0).
RunEnd WaitRunEnd();

// For a run that waits for other sources too (a followed journal): from now on the end of
// standard input only stops it being watched, and ReadKey waits on for the other sources.
void KeepWaitingAfterInputEnds();

// A request to the terminal and how its replies are told from keys.
struct TerminalQuery {
    std::string_view request;
    // Given bytes that begin with an escape character: how many of them a whole reply
    // takes; 0 when they begin none (a key such as Escape or a cursor key) or not yet all.
    std::size_t (*replyLength)(std::string_view bytes) = nullptr;
    // Whether a reply is the last one the request asks for (terminals answer in order).
    bool (*lastReply)(std::string_view reply) = nullptr;
    int waitMilliseconds = 0;
};

// Writes the request to the terminal and reads for at most the wait, until the last reply
// has come; gives the replies that came, in order, and keeps every other byte read as keys.
// A query given up on still has its last reply owed: replies that come after it are taken
// out of the input, until the owed last reply has come. Gives nothing off a terminal.
std::string QueryTerminal(const TerminalQuery& query);

} // namespace zorbix
