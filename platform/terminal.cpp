#include "platform/terminal.h"

#include "platform/console_streams.h"
#include "platform/process.h"
#include "platform/signals.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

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
    std::string shownLine; // what the console's current line shows, for a redraw
    void (*endOfInputHandler)() = nullptr;
    std::string heldBehindPicture; // written while a picture filled the terminal
    bool (*stripLateReplies)(std::string& bytes) = nullptr; // see StripLateReplies
    bool outputLost = false; // a write to standard output failed; the rest goes to stderr
    // Where the console's text goes while standard output is intact: standard error when
    // standard output carries a document of its own.
    volatile std::sig_atomic_t textOutput = STDOUT_FILENO;
    int textMode = 3;
    ConsoleStreams streams = StandardStreams();
    std::vector<KeySource> keySources; // besides standard input, looked at while open
    std::size_t writeCalls = 0;
};

ConsoleState console;

// How long KeyPressed waits for a key before saying none is there, so that a caller that
// waits by asking again and again does not keep a processor busy.
constexpr int KeyPollMilliseconds = 1;
// How long a wait for a key looks at another source before it looks at standard input.
constexpr int KeySourceSliceMilliseconds = 10;

// A picture that fills the terminal, and the bytes that give the terminal its own screen
// back: plain bytes and a size, so that a signal handler can write them.
struct TerminalScreen {
    char leave[64];
    volatile std::sig_atomic_t size = 0;
    void (*redraw)() = nullptr;
};

TerminalScreen screen;

// Plain writes, given up at the first that cannot go on: all a signal handler may do.
void WriteFromHandler(const char* bytes, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t written = write(console.textOutput, bytes + done, size - done);
        if (written <= 0) {
            break;
        }
        done += static_cast<std::size_t>(written);
    }
}

// Only async-signal-safe calls: the screen stays noted, to be drawn again after a continue.
void WriteScreenLeaveFromHandler() {
    WriteFromHandler(screen.leave, static_cast<std::size_t>(screen.size));
}

void WriteAll(std::string_view text);

void LeaveScreen() {
    if (screen.size > 0) {
        WriteScreenLeaveFromHandler();
        screen.size = 0;
        screen.redraw = nullptr;
    }
    if (!console.heldBehindPicture.empty()) {
        std::string held;
        held.swap(console.heldBehindPicture);
        WriteAll(held);
    }
}

void RestoreTerminal() {
    LeaveScreen();
    if (console.settingsSaved && console.mode != InputMode::Untouched) {
        tcsetattr(STDIN_FILENO, TCSANOW, &console.savedSettings);
        console.mode = InputMode::Untouched;
    }
}

void SwitchTo(InputMode wanted, bool again = false) {
    if (!console.isTerminal || (console.mode == wanted && !again)) {
        return;
    }
    const termios& settings =
        wanted == InputMode::Keys ? console.keySettings : console.lineSettings;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    console.mode = wanted;
}

// Waits up to waitMilliseconds (-1: without limit) until the descriptor is ready for the
// events; a signal noted meanwhile is dealt with first. Whether it became ready.
bool WaitUntilReady(int fd, short events, int waitMilliseconds) {
    for (;;) {
        HonourPendingSignal();
        if ((events & POLLIN) != 0) {
            FlushConsole(); // nothing is held back across a wait for input
        }
        const int wakeUp = SignalWakeUpDescriptor();
        pollfd requests[2] = {{fd, events, 0}, {wakeUp, POLLIN, 0}};
        int ready = poll(requests, wakeUp >= 0 ? 2 : 1, waitMilliseconds);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready > 0 && requests[1].revents != 0) {
            DrainSignalWakeUps();
            if (requests[0].revents == 0) {
                continue;
            }
        }
        return ready > 0;
    }
}

void AwaitReady(int fd, short events) {
    WaitUntilReady(fd, events, -1);
}

// Nobody reads what the run writes any more, so it cannot answer what it is asked: it ends
// as a hang-up does, its unsaved work rescued, and says so on standard error.
[[noreturn]] void ConsoleLost(int error) {
    console.outputLost = true;
    console.lineOpen = false;
    EndRunAfterRescue(1, std::string("Console output failed: ") + std::strerror(error) + ".");
}

void PassOn(std::string_view text) {
    ++console.writeCalls;
    console.streams.write(text);
}

// Standard output, with nothing held back; after a failed write the rest goes to standard
// error.
void WriteStandardOutput(std::string_view text) {
    int output = console.outputLost ? STDERR_FILENO : static_cast<int>(console.textOutput);
    while (!text.empty()) {
        ssize_t written = write(output, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            AwaitReady(output, POLLOUT);
            continue;
        }
        if (written <= 0) {
            if (!console.outputLost) {
                ConsoleLost(written < 0 ? errno : EIO);
            }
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
        auto size = static_cast<std::size_t>(gathered.size);
        gathered.size = 0; // a failing console must not meet these bytes again
        PassOn(std::string_view(gathered.bytes, size));
    }
    std::atomic_signal_fence(std::memory_order_seq_cst);
    gathered.busy = 0;
}

// Only async-signal-safe calls: plain writes, given up at the first that cannot go on.
void WriteGatheredFromHandler() {
    if (gathered.busy != 0 || console.streams.write != WriteStandardOutput) {
        return;
    }
    WriteFromHandler(gathered.bytes, static_cast<std::size_t>(gathered.size));
    gathered.size = 0;
}

void WriteAll(std::string_view text) {
    if (text.empty()) {
        return;
    }
    console.lineOpen = text.back() != '\n';
    std::size_t lastEnd = text.rfind('\n');
    if (lastEnd == std::string_view::npos) {
        console.shownLine.append(text);
    } else {
        console.shownLine.assign(text.substr(lastEnd + 1));
    }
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
    if (lastEnd != std::string_view::npos) {
        WriteGathered();
    }
}

// Console text; while a picture fills the terminal it would go with the picture's screen, so
// it is held and written once the terminal has its own screen back.
void WriteText(std::string_view text) {
    if (screen.size > 0) {
        console.heldBehindPicture.append(text);
        return;
    }
    WriteAll(text);
}

bool HavePending() {
    return console.pendingStart < console.pending.size();
}

// Standard input, a terminal or a pipe: what has arrived is appended, after a wait for it.
bool ReadStandardInput(std::string& bytes) {
    char block[4096];
    for (;;) {
        AwaitReady(STDIN_FILENO, POLLIN);
        ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
            continue;
        }
        if (got <= 0) {
            return false;
        }
        if (console.stripLateReplies == nullptr) {
            bytes.append(block, static_cast<std::size_t>(got));
            return true;
        }
        std::string keys(block, static_cast<std::size_t>(got));
        if (console.stripLateReplies(keys)) {
            console.stripLateReplies = nullptr;
        }
        if (!keys.empty()) { // else only an answer came: wait for a key
            bytes += keys;
            return true;
        }
    }
}

bool StandardInputReady(int waitMilliseconds) {
    return WaitUntilReady(STDIN_FILENO, POLLIN, waitMilliseconds);
}

// Reads more input into the pending bytes; false at the end of input.
bool Refill() {
    if (console.ended) {
        return false;
    }
    if (console.pendingStart == console.pending.size()) {
        console.pending.clear();
        console.pendingStart = 0;
    }
    if (!console.streams.read(console.pending)) {
        console.ended = true;
        return false;
    }
    return true;
}

// Whether the console's own input has a byte (or its end) ready within the wait.
bool InputReady(int waitMilliseconds) {
    return console.streams.ready(waitMilliseconds);
}

bool KeySourceOpen() {
    for (const KeySource& source : console.keySources) {
        if (source.isOpen()) {
            return true;
        }
    }
    return false;
}

// A key from the open sources besides standard input, waiting up to the time for it.
bool PollKeySources(int waitMilliseconds) {
    for (const KeySource& source : console.keySources) {
        char key = 0;
        if (source.isOpen() && source.pollKey(key, waitMilliseconds)) {
            console.pending.push_back(key);
            return true;
        }
    }
    return false;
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
    // A standard descriptor that was closed is held by /dev/null, so no file the run opens
    // takes its number; a closed output then fails its first write, as it should.
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", standard == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(FlushConsole);
    // A file-size limit then makes a write fail, which a save reports, instead of ending
    // the run in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    // A parent that left the ends of children ignored would leave a printer command's end
    // nowhere to be collected, and a print that worked reported as failed.
    std::signal(SIGCHLD, SIG_DFL);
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
    } else {
        console.isTerminal = false;
    }
    CatchSignals(console.settingsSaved);
}

void LeaveTerminalScreen() {
    LeaveScreen();
}

void RestoreConsoleFromHandler() {
    WriteGatheredFromHandler();
    WriteScreenLeaveFromHandler();
    if (console.settingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &console.savedSettings);
    }
}

void ConsoleContinued() {
    if (console.mode != InputMode::Untouched) {
        SwitchTo(console.mode, true);
    }
    if (console.lineOpen) {
        std::string again = console.shownLine;
        WriteAll("\n" + again);
    }
    if (screen.size > 0 && screen.redraw != nullptr) {
        screen.redraw();
    }
}

std::string ShownOnTerminal(std::string_view text) {
    std::string shown(text);
    for (char& character : shown) {
        auto code = static_cast<unsigned char>(character);
        if ((code < 32 && code != '\t') || code == 127) {
            character = '?';
        }
    }
    return shown;
}

void ConsoleWrite(std::string_view text) {
    WriteText(text);
}

void ConsoleWriteLine(std::string_view text) {
    WriteText(text);
    WriteText("\n");
}

void ConsoleEndLine() {
    WriteText("\n");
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
    SwitchTo(InputMode::Keys);
    if (KeySourceOpen()) {
        return PollKeySources(KeyPollMilliseconds) || InputReady(0);
    }
    return InputReady(KeyPollMilliseconds);
}

char ReadKey() {
    WriteGathered();
    SwitchTo(InputMode::Keys);
    while (!HavePending()) {
        // With another source open, each is looked at in turn for a moment.
        if (KeySourceOpen() && !console.ended) {
            HonourPendingSignal();
            if (PollKeySources(KeySourceSliceMilliseconds) || !InputReady(0)) {
                continue;
            }
        }
        if (!Refill()) {
            InputHasEnded();
        }
    }
    char key = TakePending();
    return key == '\r' || key == '\n' ? EnterKey : key;
}

void AddKeySource(const KeySource& source) {
    for (const KeySource& known : console.keySources) {
        if (known.isOpen == source.isOpen && known.pollKey == source.pollKey) {
            return;
        }
    }
    console.keySources.push_back(source);
}

void SetEndOfInputHandler(void (*handler)()) {
    console.endOfInputHandler = handler;
}

bool ConsoleOnTerminal() {
    return console.isTerminal && console.streams.write == WriteStandardOutput &&
           !console.outputLost && console.textOutput == STDOUT_FILENO && isatty(STDOUT_FILENO) == 1;
}

void UseKeyMode() {
    SwitchTo(InputMode::Keys);
}

void AddConsoleInput(std::string_view bytes) {
    console.pending.append(bytes);
}

void StripLateReplies(bool (*strip)(std::string& bytes)) {
    console.stripLateReplies = strip;
}

void ConsoleWriteControl(std::string_view bytes) {
    WriteGathered();
    if (!bytes.empty()) {
        PassOn(bytes);
    }
}

void SetTerminalScreen(std::string_view leave, void (*redraw)()) {
    screen.size = 0; // a handler meanwhile writes nothing
    std::size_t size = std::min(leave.size(), sizeof screen.leave);
    std::memcpy(screen.leave, leave.data(), size);
    screen.redraw = redraw;
    screen.size = static_cast<std::sig_atomic_t>(size);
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

void ConsoleTextToStandardError() {
    console.textOutput = STDERR_FILENO;
}

ConsoleStreams StandardStreams() {
    return {ReadStandardInput, StandardInputReady, WriteStandardOutput};
}

void UseConsoleStreams(const ConsoleStreams& streams) {
    gathered.size = 0;
    console.streams = streams;
    console.isTerminal = false;
    console.pending.clear();
    console.pendingStart = 0;
    console.ended = false;
    console.lineOpen = false;
}

} // namespace zorbix
