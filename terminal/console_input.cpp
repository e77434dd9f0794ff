#include "terminal/console_input.h"

#include "terminal/console_state.h"
#include "terminal/terminal_screen.h"
#include "terminal/terminal_testing.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace zorbix {

namespace {

struct InputState {
    std::string pending; // bytes read but not yet taken
    std::size_t pendingStart = 0;
    bool ended = false;
    bool waitPastEnd = false; // the end of input does not end the run
    // The last replies owed by terminal queries given up on, and how the last query told
    // its replies from keys.
    int owedReplies = 0;
    std::size_t (*replyLength)(std::string_view bytes) = nullptr;
    bool (*lastReply)(std::string_view reply) = nullptr;
    int source = -1;        // standard input's number among the wait's sources
    bool watching = false;  // the wait under way is one for input
    bool keysApart = false; // the sources' keys go to sourceKeys, not among the bytes read
    std::string sourceKeys;
};

InputState input;

// How long KeyPressed waits for a key before saying none is there, so that a caller that
// waits by asking again and again does not keep a processor busy.
constexpr int KeyPollMilliseconds = 1;

bool HavePending() {
    return input.pendingStart < input.pending.size();
}

// Takes out of the bytes from `from` on the replies that terminal queries given up on still
// send, leaving the keys typed.
void StripOwedReplies(std::string& bytes, std::size_t from) {
    std::string kept;
    std::size_t at = from;
    while (at < bytes.size() && input.owedReplies > 0) {
        std::size_t length =
            bytes[at] == '\x1b' ? input.replyLength(std::string_view(bytes).substr(at)) : 0;
        if (length == 0) {
            kept += bytes[at++];
            continue;
        }
        if (input.lastReply(std::string_view(bytes).substr(at, length))) {
            --input.owedReplies;
        }
        at += length;
    }
    kept.append(bytes, at);
    bytes.resize(from);
    bytes += kept;
}

// Reads more input into the pending bytes; false at the end of input.
bool Refill() {
    if (input.ended) {
        return false;
    }
    if (input.pendingStart == input.pending.size()) {
        input.pending.clear();
        input.pendingStart = 0;
    }
    const std::size_t from = input.pending.size();
    if (!console.streams.read(input.pending)) {
        input.ended = true;
        return false;
    }
    if (input.owedReplies > 0) {
        StripOwedReplies(input.pending, from);
    }
    return true;
}

using Clock = std::chrono::steady_clock;

// Standard input as a source of the wait: watched only while the console waits for input,
// so that a look at the other sources never reads keys early.
int ConsoleInputWithin() {
    const bool scriptReady =
        input.watching && console.streams.descriptor < 0 && !input.ended && console.streams.ready();
    return scriptReady ? 0 : -1;
}

bool ConsoleInputLook(char& /*key*/) {
    if (input.watching) {
        Refill();
    }
    return false;
}

// One wait of at most waitMilliseconds (-1: until something comes) for standard input, when
// wanted, and every source: the looks of the sources readable or due run, and their keys and
// the input that became ready are added to the pending bytes, in that order.
void WaitOnce(bool forInput, int waitMilliseconds, bool everyTimed = false) {
    if (input.source < 0) {
        input.source = AddInputSource(
            {-1, ConsoleInputWithin, ConsoleInputLook, nullptr, /*lookedAtLast=*/true});
    }
    input.watching = forInput;
    WatchDescriptor(input.source, forInput && !input.ended ? console.streams.descriptor : -1);
    const bool waited = WaitForSources(
        waitMilliseconds, input.keysApart ? input.sourceKeys : input.pending, everyTimed);
    WatchDescriptor(input.source, -1);
    input.watching = false;
    if (!waited && forInput) {
        Refill(); // a script with nothing more to come: its end
    }
}

// Every source looked at without waiting: those readable or due, or with everyTimed each
// that has a time at all (a key test looks at the window's keys, and so does the end of the
// input before it is given as the run's end).
void LookAtSources(bool everyTimed = false) {
    WaitOnce(false, 0, everyTimed);
}

char TakePending() {
    return input.pending[input.pendingStart++];
}

// While it lives, the keys the sources give are kept apart from the bytes read.
struct SourceKeysApart {
    explicit SourceKeysApart(bool apart) {
        input.keysApart = apart;
    }
    ~SourceKeysApart() {
        input.keysApart = false;
    }
    SourceKeysApart(const SourceKeysApart&) = delete;
    SourceKeysApart& operator=(const SourceKeysApart&) = delete;
};

std::optional<LineOrKey> ReadLineOrKey(std::size_t longest, bool keysApart) {
    const SourceKeysApart apart(keysApart);
    WriteGathered(); // the prompt shows before its answer is read
    LookAtSources(); // a signal noted ends the run before an answer typed ahead is taken
    if (ConsoleRunEnd()) {
        return std::nullopt;
    }
    SwitchTo(InputMode::Lines);
    // Bytes typed ahead while keys were being read were neither echoed nor edited by the
    // terminal; they are echoed here, and an erase among them takes back one character.
    std::size_t typedAhead = console.isTerminal ? input.pending.size() - input.pendingStart : 0;
    // The line is taken only once it is whole, so that a source's key given first leaves
    // every byte of it in place.
    while (keysApart) {
        if (!input.sourceKeys.empty()) {
            const char key = input.sourceKeys.front();
            input.sourceKeys.erase(0, 1);
            return LineOrKey{{}, key};
        }
        const bool whole = input.pending.find('\n', input.pendingStart) != std::string::npos;
        if (whole || (input.ended && (HavePending() || !input.waitPastEnd))) {
            break;
        }
        PresentBeforeWait();
        WaitOnce(true, -1);
        if (ConsoleRunEnd()) {
            return std::nullopt;
        }
    }
    std::string echo;
    std::string line;
    bool sawAny = false;
    bool ended = false;
    for (;;) {
        while (!HavePending() && !input.ended) {
            PresentBeforeWait();
            WaitOnce(true, -1);
            if (ConsoleRunEnd()) {
                return std::nullopt;
            }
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
        return std::nullopt; // the input has ended
    }
    if (ended && console.isTerminal) {
        console.lineOpen = false; // the terminal's echo of Enter ended the line
    }
    console.shownLine.clear(); // the prompt is answered: a continue shows it no more
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return LineOrKey{line.substr(0, longest), std::nullopt};
}

} // namespace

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

void ForgetInput() {
    input.pending.clear();
    input.sourceKeys.clear();
    input.pendingStart = 0;
    input.ended = false;
    input.owedReplies = 0;
}

std::optional<std::string> ReadConsoleLine(std::size_t longest) {
    std::optional<LineOrKey> read = ReadLineOrKey(longest, false);
    if (!read) {
        return std::nullopt;
    }
    return std::move(read->line);
}

std::optional<LineOrKey> ReadConsoleLineOrKey(std::size_t longest) {
    return ReadLineOrKey(longest, true);
}

bool KeyPressed() {
    WriteGathered();
    LookAtSources(true);
    if (HavePending() || input.ended || ConsoleRunEnd()) {
        return true;
    }
    SwitchTo(InputMode::Keys);
    PresentBeforeWait();
    WaitOnce(true, KeyPollMilliseconds);
    return HavePending() || input.ended || ConsoleRunEnd();
}

std::optional<char> ReadKey() {
    WriteGathered();
    SwitchTo(InputMode::Keys);
    for (;;) {
        LookAtSources(); // a signal noted ends the run before a key typed ahead is taken
        if (ConsoleRunEnd()) {
            return std::nullopt;
        }
        if (HavePending()) {
            break;
        }
        if (input.ended && !input.waitPastEnd) {
            LookAtSources(true);
            if (ConsoleRunEnd() || !HavePending()) {
                return std::nullopt;
            }
            break;
        }
        PresentBeforeWait();
        WaitOnce(true, -1);
    }
    char key = TakePending();
    return key == '\r' || key == '\n' ? EnterKey : key;
}

std::optional<RunEnd> ConsoleRunEnd() {
    if (console.outputLost) {
        return RunEnd{RunEndCause::ConsoleLost, 1, console.lostWhy};
    }
    return SourcesEndRun();
}

RunEnd WaitRunEnd() {
    return ConsoleRunEnd().value_or(RunEnd{RunEndCause::EndOfInput, 0});
}

void KeepWaitingAfterInputEnds() {
    input.waitPastEnd = true;
}

std::string QueryTerminal(const TerminalQuery& query) {
    if (!ConsoleOnTerminal()) {
        return "";
    }
    SwitchTo(InputMode::Keys); // the reply is neither echoed nor held back for a line end
    ConsoleWriteControl(query.request);
    input.replyLength = query.replyLength;
    input.lastReply = query.lastReply;
    ++input.owedReplies;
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
    while (lastReplies < input.owedReplies) {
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
    input.owedReplies = std::max(0, input.owedReplies - lastReplies);
    input.pending.append(keys);
    return replies;
}

bool InputEnded() {
    return input.ended && !HavePending();
}

} // namespace zorbix
