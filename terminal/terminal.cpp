#include "terminal/terminal.h"

#include "terminal/console_state.h"
#include "terminal/console_streams.h"
#include "terminal/terminal_screen.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace zorbix {

ConsoleState console;

namespace {

struct TerminalState {
    bool settingsSaved = false;
    termios savedSettings{};
    termios keySettings{};
    termios lineSettings{};
    InputMode mode = InputMode::Untouched;
};

TerminalState terminal;

// A run in the background of its terminal never reads it: no input comes, ever, and the
// run ends by a signal.
bool ReadNothing(std::string& /*bytes*/) {
    return true;
}

bool NothingReady() {
    return false;
}

void RestoreTerminal() {
    LeaveTerminalScreen();
    if (terminal.settingsSaved && terminal.mode != InputMode::Untouched) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.savedSettings);
        terminal.mode = InputMode::Untouched;
    }
}

} // namespace

void SwitchTo(InputMode wanted, bool again) {
    if (!console.isTerminal || (terminal.mode == wanted && !again)) {
        return;
    }
    const termios& settings =
        wanted == InputMode::Keys ? terminal.keySettings : terminal.lineSettings;
    tcsetattr(STDIN_FILENO, TCSANOW, &settings);
    terminal.mode = wanted;
}

bool StartConsole() {
    // A standard descriptor that was closed is held by /dev/null, so no file the run opens
    // takes its number; a closed output then fails its first write, as it should.
    for (int standard : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (fcntl(standard, F_GETFD) == -1 && errno == EBADF) {
            open("/dev/null", standard == STDERR_FILENO ? O_WRONLY : O_RDONLY);
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::atexit(WriteGathered); // what the current line holds goes out on every way out
    // A file-size limit then makes a write fail, which a save reports, instead of ending
    // the run in the middle of it.
    std::signal(SIGXFSZ, SIG_IGN);
    // A parent that left the ends of children ignored would leave a printer command's end
    // nowhere to be collected, and a print that worked reported as failed.
    std::signal(SIGCHLD, SIG_DFL);
    console.isTerminal = isatty(STDIN_FILENO) == 1;
    // Started in the background of its terminal (its process group is not the one in
    // front): setting the terminal's modes or reading it would stop the run, so it does
    // neither. Output still goes there, as it does for any job.
    const pid_t inFront = console.isTerminal ? tcgetpgrp(STDIN_FILENO) : -1;
    if (inFront > 0 && inFront != getpgrp()) {
        console.isTerminal = false;
        console.streams = {-1, ReadNothing, NothingReady, WriteStandardOutput};
        return false;
    }
    if (console.isTerminal && tcgetattr(STDIN_FILENO, &terminal.savedSettings) == 0) {
        terminal.settingsSaved = true;
        terminal.keySettings = terminal.savedSettings;
        terminal.keySettings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        terminal.keySettings.c_cc[VMIN] = 1;
        terminal.keySettings.c_cc[VTIME] = 0;
        terminal.lineSettings = terminal.savedSettings;
        terminal.lineSettings.c_lflag |= ICANON | ECHO;
        std::atexit(RestoreTerminal);
    } else {
        console.isTerminal = false;
    }
    return terminal.settingsSaved;
}

void RestoreConsoleFromHandler() {
    WriteGatheredFromHandler();
    WriteScreenLeaveFromHandler();
    if (terminal.settingsSaved) {
        tcsetattr(STDIN_FILENO, TCSANOW, &terminal.savedSettings);
    }
}

void ConsoleContinued() {
    if (terminal.mode != InputMode::Untouched) {
        SwitchTo(terminal.mode, true);
    }
    if (console.lineOpen) {
        std::string again = console.shownLine;
        WriteAll("\n" + again);
    }
    RedrawPicture();
}

void BeginConsoleEnd() {
    console.ending = true;
}

void RestoreConsole() {
    RestoreTerminal();
}

ConsoleStreams StandardStreams() {
    return {STDIN_FILENO, ReadStandardInput, nullptr, WriteStandardOutput};
}

void UseConsoleStreams(const ConsoleStreams& streams) {
    ForgetGathered();
    ForgetInput();
    console.streams = streams;
    console.isTerminal = false;
    console.lineOpen = false;
    console.shownLine.clear();
}

} // namespace zorbix
