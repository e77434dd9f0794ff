#include "platform/terminal.h"

#include "platform/console_input.h"
#include "platform/console_streams.h"
#include "platform/console_text.h"
#include "platform/ending.h"
#include "platform/terminal_screen.h"
#include "platform/terminal_testing.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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
    std::string shownLine;         // what the console's current line shows, for a redraw
    std::string heldBehindPicture; // written while a picture filled the terminal
    // The last replies owed by terminal queries given up on, and how the last query told
    // its replies from keys.
    int owedReplies = 0;
    std::size_t (*replyLength)(std::string_view bytes) = nullptr;
    bool (*lastReply)(std::string_view reply) = nullptr;
    bool outputLost = false; // a write to standard output failed; the rest goes to stderr
    int textMode = 3;
    ConsoleStreams streams = StandardStreams();
    std::vector<InputSource> sources; // besides standard input; removed ones have no look
    std::vector<void (*)()> beforeWait;
    std::size_t writeCalls = 0;
};

ConsoleState console;

// How long KeyPressed waits for a key before saying none is there, so that a caller that
// waits by asking again and again does not keep a processor busy.
constexpr int KeyPollMilliseconds = 1;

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
        ssize_t written = write(STDOUT_FILENO, bytes + done, size - done);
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

// Waits until the descriptor is ready for the events (a signal cuts the wait short).
void AwaitReady(int fd, short events) {
    pollfd request{fd, events, 0};
    poll(&request, 1, -1);
}

// Nobody reads what the run writes any more, so it cannot answer what it is asked: it ends
// as a hang-up does, its unsaved work rescued, and says so on standard error.
[[noreturn]] void ConsoleLost(int error) {
    console.outputLost = true;
    console.lineOpen = false;
    const std::string why = std::string("Console output failed: ") + std::strerror(error) + ".";
    ReportRunEnd({RunEndCause::ConsoleLost, 1, why});
}

void PassOn(std::string_view text) {
    ++console.writeCalls;
    console.streams.write(text);
}

// Standard output, with nothing held back; after a failed write the rest goes to standard
// error.
void WriteStandardOutput(std::string_view text) {
    int output = console.outputLost ? STDERR_FILENO : STDOUT_FILENO;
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

// Standard input, a terminal or a pipe: what has arrived is appended.
bool ReadStandardInput(std::string& bytes) {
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
            return false;
        }
        bytes.append(block, static_cast<std::size_t>(got));
        return true;
    }
}

// Takes out of the bytes from `from` on the replies that terminal queries given up on still
// send, leaving the keys typed.
void StripOwedReplies(std::string& bytes, std::size_t from) {
    std::string kept;
    std::size_t at = from;
    while (at < bytes.size() && console.owedReplies > 0) {
        std::size_t length =
            bytes[at] == '\x1b' ? console.replyLength(std::string_view(bytes).substr(at)) : 0;
        if (length == 0) {
            kept += bytes[at++];
            continue;
        }
        if (console.lastReply(std::string_view(bytes).substr(at, length))) {
            --console.owedReplies;
        }
        at += length;
    }
    kept.append(bytes, at);
    bytes.resize(from);
    bytes += kept;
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
    const std::size_t from = console.pending.size();
    if (!console.streams.read(console.pending)) {
        console.ended = true;
        return false;
    }
    if (console.owedReplies > 0) {
        StripOwedReplies(console.pending, from);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point then) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// One wait of at most waitMilliseconds (-1: until something comes) for standard input, when
// wanted, and every source: the looks of the sources readable or due run, and input that
// became ready is read into the pending bytes.
void WaitOnce(bool forInput, int waitMilliseconds, bool everyTimed = false) {
    std::vector<pollfd> requests;
    std::vector<std::size_t> watched; // the source of each request after standard input's
    std::vector<int> within(console.sources.size(), -1);
    int timeout = waitMilliseconds;
    for (std::size_t i = 0; i < console.sources.size(); ++i) {
        const InputSource& source = console.sources[i];
        if (source.look == nullptr) {
            continue;
        }
        within[i] = source.lookWithin != nullptr ? source.lookWithin() : -1;
        if (within[i] >= 0) {
            timeout = timeout < 0 ? within[i] : std::min(timeout, within[i]);
        }
    }
    const bool scriptReady = forInput && console.streams.descriptor < 0 && console.streams.ready();
    if (scriptReady) {
        timeout = 0;
    }
    const bool watchInput = forInput && console.streams.descriptor >= 0 && !console.ended;
    if (watchInput) {
        requests.push_back({console.streams.descriptor, POLLIN, 0});
    }
    for (std::size_t i = 0; i < console.sources.size(); ++i) {
        if (console.sources[i].look != nullptr && console.sources[i].descriptor >= 0) {
            requests.push_back({console.sources[i].descriptor, POLLIN, 0});
            watched.push_back(i);
        }
    }
    if (forInput && !watchInput && !scriptReady && requests.empty() && timeout < 0) {
        Refill(); // a script with nothing more to come: its end
        return;
    }
    const Clock::time_point began = Clock::now();
    int ready = poll(requests.data(), requests.size(), timeout);
    if (ready < 0) {
        return; // a signal: its source is readable at the next look
    }
    std::vector<bool> readable(console.sources.size(), false);
    for (std::size_t r = watchInput ? 1 : 0; r < requests.size(); ++r) {
        if (requests[r].revents != 0) {
            readable[watched[r - (watchInput ? 1 : 0)]] = true;
        }
    }
    const int waited = MillisecondsSince(began);
    for (std::size_t i = 0; i < console.sources.size() && i < readable.size(); ++i) {
        const InputSource source = console.sources[i]; // a look may add a source
        const bool due = within[i] >= 0 && (everyTimed || waited >= within[i]);
        if (source.look == nullptr || (!readable[i] && !due)) {
            continue;
        }
        char key = 0;
        if (source.look(key)) {
            console.pending.push_back(key);
        }
    }
    if ((watchInput && requests[0].revents != 0) || scriptReady) {
        Refill();
    }
}

// Every source looked at without waiting: those readable or due, or with everyTimed each
// that has a time at all (a key test looks at the window's keys, and so does the end of the
// input before it ends the run).
void LookAtSources(bool everyTimed = false) {
    if (!console.sources.empty()) {
        WaitOnce(false, 0, everyTimed);
    }
}

void PresentBeforeWait() {
    for (void (*present)() : console.beforeWait) {
        present();
    }
}

char TakePending() {
    return console.pending[console.pendingStart++];
}

[[noreturn]] void InputHasEnded() {
    ReportRunEnd({RunEndCause::EndOfInput, 0});
}

} // namespace

bool StartConsole() {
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
    return console.settingsSaved;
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

bool LocaleIsUtf8() {
    static const bool utf8 = [] {
        for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            if (value != nullptr && *value != '\0') {
                std::string set(value);
                std::transform(set.begin(), set.end(), set.begin(),
                               [](unsigned char c) { return std::tolower(c); });
                return set.find("utf-8") != std::string::npos ||
                       set.find("utf8") != std::string::npos;
            }
        }
        return false;
    }();
    return utf8;
}

namespace {

// The length of the well-formed UTF-8 sequence that begins the text, 0 when it begins none.
std::size_t Utf8SequenceLength(std::string_view text) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

} // namespace

std::string CleanedText(std::string_view text) {
    const bool utf8 = LocaleIsUtf8();
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto code = static_cast<unsigned char>(text[at]);
        if (utf8 && code >= 0xC2) {
            if (const std::size_t length = Utf8SequenceLength(text.substr(at))) {
                cleaned.append(text.substr(at, length));
                at += length;
                continue;
            }
        }
        const bool control =
            (code < 32 && code != '\t') || code == 127 || (code >= 128 && code <= 159);
        cleaned += control ? '?' : text[at];
        ++at;
    }
    return cleaned;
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
    LookAtSources(); // a signal noted is acted on before an answer typed ahead is taken
    SwitchTo(InputMode::Lines);
    // Bytes typed ahead while keys were being read were neither echoed nor edited by the
    // terminal; they are echoed here, and an erase among them takes back one character.
    std::size_t typedAhead = console.isTerminal ? console.pending.size() - console.pendingStart : 0;
    std::string echo;
    std::string line;
    bool sawAny = false;
    bool ended = false;
    for (;;) {
        while (!HavePending() && !console.ended) {
            PresentBeforeWait();
            WaitOnce(true, -1);
        }
        if (!HavePending()) {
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
    console.shownLine.clear(); // the prompt is answered: a continue shows it no more
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line.substr(0, longest);
}

bool KeyPressed() {
    WriteGathered();
    LookAtSources(true);
    if (HavePending() || console.ended) {
        return true;
    }
    SwitchTo(InputMode::Keys);
    PresentBeforeWait();
    WaitOnce(true, KeyPollMilliseconds);
    return HavePending() || console.ended;
}

char ReadKey() {
    WriteGathered();
    SwitchTo(InputMode::Keys);
    for (;;) {
        LookAtSources(); // a signal noted is acted on before a key typed ahead is taken
        if (HavePending()) {
            break;
        }
        if (console.ended) {
            LookAtSources(true);
            if (HavePending()) {
                break;
            }
            InputHasEnded();
        }
        PresentBeforeWait();
        WaitOnce(true, -1);
    }
    char key = TakePending();
    return key == '\r' || key == '\n' ? EnterKey : key;
}

int AddInputSource(const InputSource& source) {
    for (std::size_t i = 0; i < console.sources.size(); ++i) {
        const InputSource& known = console.sources[i];
        if (known.look == source.look && known.descriptor == source.descriptor &&
            known.lookWithin == source.lookWithin) {
            return static_cast<int>(i);
        }
    }
    console.sources.push_back(source);
    return static_cast<int>(console.sources.size() - 1);
}

void RemoveInputSource(int number) {
    if (number >= 0 && static_cast<std::size_t>(number) < console.sources.size()) {
        console.sources[static_cast<std::size_t>(number)] = InputSource{};
    }
}

void AddBeforeWaitHook(void (*present)()) {
    if (std::find(console.beforeWait.begin(), console.beforeWait.end(), present) ==
        console.beforeWait.end()) {
        console.beforeWait.push_back(present);
    }
}

std::string QueryTerminal(const TerminalQuery& query) {
    if (!ConsoleOnTerminal()) {
        return "";
    }
    SwitchTo(InputMode::Keys); // the reply is neither echoed nor held back for a line end
    ConsoleWriteControl(query.request);
    console.replyLength = query.replyLength;
    console.lastReply = query.lastReply;
    ++console.owedReplies;
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(query.waitMilliseconds);
    std::string bytes;
    std::string replies;
    std::string keys;
    // Sorts what came so far; an unfinished reply at the end is kept as keys until more comes.
    auto sort = [&] {
        replies.clear();
        keys.clear();
        int lastReplies = 0;
        for (std::size_t at = 0; at < bytes.size();) {
            const std::size_t length =
                bytes[at] == '\x1b' ? query.replyLength(std::string_view(bytes).substr(at)) : 0;
            if (length == 0) {
                keys += bytes[at++];
                continue;
            }
            const std::string_view reply = std::string_view(bytes).substr(at, length);
            lastReplies += query.lastReply(reply) ? 1 : 0;
            replies.append(reply);
            at += length;
        }
        return lastReplies;
    };
    int lastReplies = 0;
    while (lastReplies < console.owedReplies) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break;
        }
        pollfd request{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&request, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            break;
        }
        char block[256];
        const ssize_t got = read(STDIN_FILENO, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break; // the console's next read meets the end of input itself
        }
        bytes.append(block, static_cast<std::size_t>(got));
        lastReplies = sort();
    }
    lastReplies = sort();
    // An owed reply that comes first serves: what a terminal answers does not change.
    console.owedReplies = std::max(0, console.owedReplies - lastReplies);
    console.pending.append(keys);
    return replies;
}

bool ConsoleOnTerminal() {
    return console.isTerminal && console.streams.write == WriteStandardOutput &&
           !console.outputLost && isatty(STDOUT_FILENO) == 1;
}

void UseKeyMode() {
    SwitchTo(InputMode::Keys);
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

ConsoleStreams StandardStreams() {
    return {STDIN_FILENO, ReadStandardInput, nullptr, WriteStandardOutput};
}

void UseConsoleStreams(const ConsoleStreams& streams) {
    gathered.size = 0;
    console.streams = streams;
    console.isTerminal = false;
    console.pending.clear();
    console.pendingStart = 0;
    console.ended = false;
    console.lineOpen = false;
    console.shownLine.clear();
    console.owedReplies = 0;
}

} // namespace zorbix
