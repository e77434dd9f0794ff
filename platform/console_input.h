// The console's one input. Standard input is read here and nowhere else; every wait of the
// program (a menu key, a line, the map's keys) is one wait that also looks at the other
// input sources (the map window, a followed journal, the signals) in one order.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbix {

// What ReadKey gives for Enter, a carriage return or a line feed alike.
constexpr char EnterKey = 13;

// A letter key in upper case; every other key as it is.
inline char UpperCase(char key) {
    return key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key;
}

// Whether a key is waiting; the key is left for ReadKey. True at the end of input too, so
// that a wait for a key never spins.
bool KeyPressed();

// Waits for one key and gives it without echo. Enter gives EnterKey.
char ReadKey();

// Reads one line with the terminal's own editing and echo and gives at most its first
// `longest` characters; the rest of the line and its line end are consumed.
std::string ReadConsoleLine(std::size_t longest);

// KeyPressed, ReadKey and ReadConsoleLine look in this order: first every input source
// without waiting (so a signal noted is acted on before a key already waiting is taken),
// then the keys already read, then they present what is shown (the hooks below) and wait
// for standard input and every source at once. When the input ends, the end goes to the
// run's owner (platform/ending.h), as does an end that a source reports.

// An input source besides standard input.
struct InputSource {
    // Watched for reading during every wait; -1 for none.
    int descriptor = -1;
    // Milliseconds from now after which the source wants a look though its descriptor is
    // quiet (a window's events, a save timer); -1 (or a null function) for no such time.
    // Asked before every wait.
    int (*lookWithin)() = nullptr;
    // Runs when the descriptor is readable or the time has come; gives true with a key for
    // the console's input. It may end the run through the owner.
    bool (*look)(char& key) = nullptr;
};
// Adds a source and gives its number; the same source record added again gives the number
// it already has.
int AddInputSource(const InputSource& source);
// The source no longer takes part in the waits.
void RemoveInputSource(int number);

// A hook that presents what must be on show before the program waits (a window's frame, a
// picture on the terminal). Hooks run in the order added; adding one again changes nothing.
void AddBeforeWaitHook(void (*present)());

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
