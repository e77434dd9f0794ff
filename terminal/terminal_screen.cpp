#include "terminal/terminal_screen.h"

#include "terminal/console_state.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace zorbix {

namespace {

// A picture that fills the terminal, and the bytes that give the terminal its own screen
// back: plain bytes and a size, so that a signal handler can write them.
struct TerminalScreen {
    char leave[64];
    volatile std::sig_atomic_t size = 0;
    void (*redraw)() = nullptr;
    bool textShown = false; // the picture leaves rows to the console's text
};

TerminalScreen screen;

int textMode = 3; // a terminal has only the one

} // namespace

// Only async-signal-safe calls: the screen stays noted, to be drawn again after a continue.
void WriteScreenLeaveFromHandler() {
    WriteFromHandler(screen.leave, static_cast<std::size_t>(screen.size));
}

void LeaveTerminalScreen() {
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

bool PictureFillsTerminal() {
    return screen.size > 0;
}

bool TextShownBesidePicture() {
    return screen.size > 0 && screen.textShown;
}

void RedrawPicture() {
    if (screen.size > 0 && screen.redraw != nullptr) {
        screen.redraw();
    }
}

bool ConsoleOnTerminal() {
    return console.isTerminal && console.streams.write == WriteStandardOutput &&
           !console.outputLost && console.textOutput == STDOUT_FILENO && isatty(STDOUT_FILENO) == 1;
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

void SetTerminalScreen(std::string_view leave, void (*redraw)(), bool textShown) {
    screen.size = 0; // a handler meanwhile writes nothing
    std::size_t size = std::min(leave.size(), sizeof screen.leave);
    std::memcpy(screen.leave, leave.data(), size);
    screen.redraw = redraw;
    screen.textShown = textShown;
    screen.size = static_cast<std::sig_atomic_t>(size);
}

int GetTextMode() {
    return textMode;
}

void SetTextMode(int mode) {
    textMode = mode;
}

} // namespace zorbix
