#include "platform/terminal.h"

#include "platform/window.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace zorbix {

namespace {

enum class InputMode { Untouched, Keys, Lines };

struct ConsoleState {
    bool isTerminal = false;
    bool settingsSaved = false;
    termios savedSettings{};
    termios keySettings{};
    termios lineSettings{};
    InputMode mode = InputMode::Untouched;
    std::string pending; // bytes read but not yet taken
    std::size_t pendingStart = 0;
    bool ended = false;
    bool lineOpen = false;
    void (*endOfInputHandler)() = nullptr;
    int textMode = 3;
    bool scripted = false;
    bool keysMayFollow = false; // a script whose end is not the end of input
    std::string scriptedOutput;
    std::size_t writeCalls = 0;
};

ConsoleState console;

constexpr char Enter = 13;
// How long KeyPressed waits for a key before saying none is there, so that a caller that
// waits by asking again and again does not keep a processor busy.
constexpr int KeyPollMilliseconds = 1;

void RestoreTerminal() {
    if (console.settingsSaved && console.mode != InputMode::Untouched) {
        tcsetattr(STDIN_FILENO, TCSANOW, &console.savedSettings);
        console.mode = InputMode::Untouched;
    }
}

void WriteGathered();

// Only async-signal-safe calls here.
void RestoreAndReraise(int signalNumber) {
    WriteGathered();
    if (console.settingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &console.savedSettings);
    }
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(signalNumber, &standard, nullptr);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

void CatchSignal(int signalNumber, bool onlyIfUnhandled) {
    struct sigaction current {};
    sigaction(signalNumber, nullptr, &current);
    // A shell that started us with an ignored signal (nohup, background jobs) keeps it so;
    // a crash handler installed by a checking tool is left in place.
    if (current.sa_handler == SIG_IGN) {
        return;
    }
    if (onlyIfUnhandled && current.sa_handler != SIG_DFL) {
        return;
    }
    struct sigaction handler {};
    handler.sa_handler = RestoreAndReraise;
    sigemptyset(&handler.sa_mask);
    sigaction(signalNumber, &handler, nullptr);
}

void SwitchTo(InputMode wanted) {
    if (!console.isTerminal || console.mode == wanted) {
        return;
    }
    const termios& settings =
        wanted == InputMode::Keys ? console.keySettings : console.lineSettings;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    console.mode = wanted;
}

// Waits until the descriptor is ready for the events, for a descriptor set to non-blocking.
void AwaitReady(int fd, short events) {
    pollfd request{fd, events, 0};
    while (poll(&request, 1, -1) < 0 && errno == EINTR) {
    }
}

// Passes bytes on to standard output, with nothing held back.
void PassOn(std::string_view text) {
    if (console.scripted) {
        console.scriptedOutput.append(text);
        ++console.writeCalls;
        return;
    }
    while (!text.empty()) {
        ++console.writeCalls;
        ssize_t written = write(STDOUT_FILENO, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            AwaitReady(STDOUT_FILENO, POLLOUT);
            continue;
        }
        if (written <= 0) {
            return; // nowhere left to report a failing console
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

// Console text gathered until its line ends, so that a line made of many pieces costs one
// write. Plain bytes and a length, so that a signal handler can still write them out; busy
// tells such a handler that the program itself is changing them.
constexpr std::size_t GatherLimit = 64 * 1024; // more than the longest line a report makes

struct GatheredOutput {
    char bytes[GatherLimit];
    volatile std::sig_atomic_t size = 0;
    volatile std::sig_atomic_t busy = 0;
};

GatheredOutput gathered;

void WriteGathered() {
    if (gathered.busy != 0) {
        return;
    }
    gathered.busy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (gathered.size > 0) {
        PassOn(std::string_view(gathered.bytes, static_cast<std::size_t>(gathered.size)));
        gathered.size = 0;
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gathered.busy = 0;
}

void WriteAll(std::string_view text) {
    if (text.empty()) {
        return;
    }
    console.lineOpen = text.back() != '\n';
    if (static_cast<std::size_t>(gathered.size) + text.size() > GatherLimit) {
        WriteGathered();
    }
    if (text.size() >= GatherLimit) {
        PassOn(text);
        return;
    }
    gathered.busy = 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(gathered.bytes + gathered.size, text.data(), text.size());
    gathered.size =
        static_cast<std::sig_atomic_t>(static_cast<std::size_t>(gathered.size) + text.size());
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gathered.busy = 0;
    if (text.find('\n') != std::string_view::npos) {
        WriteGathered();
    }
}

bool HavePending() {
    return console.pendingStart < console.pending.size();
}

// Reads more input into the pending bytes; false at the end of input.
bool Refill() {
    if (console.ended) {
        return false;
    }
    if (console.scripted) {
        console.ended = true;
        return false;
    }
    if (console.pendingStart == console.pending.size()) {
        console.pending.clear();
        console.pendingStart = 0;
    }
    char block[4096];
    for (;;) {
        ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            AwaitReady(STDIN_FILENO, POLLIN);
            continue;
        }
        if (got <= 0) {
            console.ended = true;
            return false;
        }
        console.pending.append(block, static_cast<std::size_t>(got));
        return true;
    }
}

// Whether standard input has a byte (or its end) ready within the wait.
bool InputReady(int waitMilliseconds) {
    pollfd request{STDIN_FILENO, POLLIN, 0};
    return poll(&request, 1, waitMilliseconds) > 0;
}

char TakePending() {
    return console.pending[console.pendingStart++];
}

[[noreturn]] void InputHasEnded() {
    if (console.endOfInputHandler != nullptr) {
        console.endOfInputHandler();
    }
    EndProgram(0);
}

} // namespace

void StartConsole() {
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(FlushConsole);
    console.isTerminal = isatty(STDIN_FILENO) == 1;
    if (console.isTerminal && tcgetattr(STDIN_FILENO, &console.savedSettings) == 0) {
        console.settingsSaved = true;
        console.keySettings = console.savedSettings;
        console.keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        console.keySettings.c_cc[VMIN] = 1;
        console.keySettings.c_cc[VTIME] = 0;
        console.lineSettings = console.savedSettings;
        console.lineSettings.c_lflag |= ICANON | ECHO;
        std::atexit(RestoreTerminal);
        for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT}) {
            CatchSignal(signalNumber, false);
        }
        for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
            CatchSignal(signalNumber, true);
        }
    } else {
        console.isTerminal = false;
    }
}

void ConsoleWrite(std::string_view text) {
    WriteAll(text);
}

void ConsoleWriteLine(std::string_view text) {
    WriteAll(text);
    WriteAll("\n");
}

void ConsoleEndLine() {
    WriteAll("\n");
}

bool ConsoleLineOpen() {
    return console.lineOpen;
}

std::string ReadConsoleLine(std::size_t longest) {
    WriteGathered(); // the prompt shows before its answer is read
    SwitchTo(InputMode::Lines);
    // Bytes typed ahead while keys were being read were neither echoed nor edited by the
    // terminal; they are echoed here, and an erase among them takes back one character.
    std::size_t typedAhead = console.isTerminal ? console.pending.size() - console.pendingStart : 0;
    std::string echo;
    std::string line;
    bool sawAny = false;
    bool ended = false;
    for (;;) {
        if (!HavePending() && !Refill()) {
            break;
        }
        sawAny = true;
        bool unechoed = typedAhead > 0;
        if (unechoed) {
            --typedAhead;
        }
        char byte = TakePending();
        if (byte == '\n') {
            if (unechoed) {
                echo.push_back('\n');
            }
            ended = true;
            break;
        }
        if (unechoed && (byte == '\x7f' || byte == '\b')) {
            if (!line.empty()) {
                line.pop_back();
                echo += "\b \b";
            }
            continue;
        }
        if (unechoed) {
            echo.push_back(byte);
        }
        // Only what can be given back is kept, so a huge line costs no memory; one more
        // character leaves room for a carriage return before the line feed.
        if (line.size() <= longest) {
            line.push_back(byte);
        }
    }
    if (!echo.empty()) {
        WriteAll(echo);
    }
    if (!sawAny) {
        InputHasEnded();
    }
    if (ended && console.isTerminal) {
        console.lineOpen = false; // the terminal's echo of Enter ended the line
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line.substr(0, longest);
}

bool KeyPressed() {
    WriteGathered();
    if (HavePending() || console.ended) {
        return true;
    }
    if (console.scripted && !console.keysMayFollow) {
        return true; // its next read meets the end of the script
    }
    SwitchTo(InputMode::Keys);
    if (WindowIsOpen()) {
        char key = 0;
        if (WindowPollKey(key, KeyPollMilliseconds)) {
            console.pending.push_back(key);
            return true;
        }
        return !console.scripted && InputReady(0);
    }
    return !console.scripted && InputReady(KeyPollMilliseconds);
}

char ReadKey() {
    WriteGathered();
    SwitchTo(InputMode::Keys);
    while (!HavePending()) {
        if (WindowIsOpen() && !console.ended) {
            char key = 0;
            if (WindowPollKey(key, 10)) {
                console.pending.push_back(key);
                break;
            }
            // A script is all the console's own input; standard input is not looked at.
            bool consoleHasMore = console.scripted ? !console.keysMayFollow : InputReady(0);
            if (!consoleHasMore) {
                continue;
            }
        }
        if (!Refill()) {
            InputHasEnded();
        }
    }
    char key = TakePending();
    return key == '\r' || key == '\n' ? Enter : key;
}

void SetEndOfInputHandler(void (*handler)()) {
    console.endOfInputHandler = handler;
}

bool InputEnded() {
    return console.ended && !HavePending();
}

int GetTextMode() {
    return console.textMode;
}

void SetTextMode(int mode) {
    console.textMode = mode;
}

void RestoreConsole() {
    RestoreTerminal();
}

void FlushConsole() {
    WriteGathered();
}

std::size_t ConsoleWriteCalls() {
    return console.writeCalls;
}

void UseScriptedConsole(std::string_view input, bool keysMayFollow) {
    gathered.size = 0;
    console.scripted = true;
    console.keysMayFollow = keysMayFollow;
    console.isTerminal = false;
    console.pending.assign(input);
    console.pendingStart = 0;
    console.ended = false;
    console.lineOpen = false;
    console.scriptedOutput.clear();
}

std::string TakeConsoleOutput() {
    WriteGathered();
    std::string output;
    output.swap(console.scriptedOutput);
    return output;
}

} // namespace zorbix
