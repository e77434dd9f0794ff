#include "platform/console_text.h"

#include "platform/console_state.h"
#include "platform/terminal_testing.h"
#include "platform/utf8.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace zorbix {

namespace {

struct TextState {
    std::size_t writeCalls = 0;
};

TextState consoleText;

// Nobody reads what the run writes any more, so it cannot answer what it is asked: the next
// wait gives the end, as a hang-up would, and until the end begins nothing more is written.
void ConsoleLost(int error) {
    console.outputLost = true;
    console.lineOpen = false;
    console.lostWhy = std::string("Console output failed: ") + std::strerror(error) + ".";
}

// After a failed write only the end's own lines are written, to standard error.
bool OutputDropped() {
    return console.outputLost && !console.ending;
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

// Console text; while a picture fills the terminal it would go with the picture's screen, so
// it is held and written once the terminal has its own screen back.
void WriteText(std::string_view text) {
    if (PictureFillsTerminal()) {
        console.heldBehindPicture.append(text);
        return;
    }
    WriteAll(text);
}

} // namespace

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

// Waits until the descriptor is ready for the events (a signal cuts the wait short).
void AwaitReady(int fd, short events) {
    pollfd request{fd, events, 0};
    poll(&request, 1, -1);
}

void PassOn(std::string_view text) {
    ++consoleText.writeCalls;
    console.streams.write(text);
}

// Standard output, with nothing held back; after a failed write the end's lines go to
// standard error.
void WriteStandardOutput(std::string_view text) {
    if (OutputDropped()) {
        return;
    }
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
    if (text.empty() || OutputDropped()) {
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

void ForgetGathered() {
    gathered.size = 0;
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

std::string CleanedText(std::string_view text) {
    const bool utf8 = LocaleIsUtf8();
    std::string cleaned;
    cleaned.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const auto code = static_cast<unsigned char>(text[at]);
        if (utf8 && code >= 0xC2) {
            if (const std::size_t length = Utf8SequenceLength(text.substr(at))) {
                // A control character written as UTF-8 is still a control character.
                const bool control =
                    EncodesC1Control(code, static_cast<unsigned char>(text[at + 1]));
                cleaned.append(control ? std::string_view("?") : text.substr(at, length));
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

void ConsoleTextToStandardError() {
    console.textOutput = STDERR_FILENO;
}

void FlushConsole() {
    WriteGathered();
}

std::size_t ConsoleWriteCalls() {
    return consoleText.writeCalls;
}

} // namespace zorbix
