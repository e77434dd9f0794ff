#include "system/signals.h"

#include "system/disk_file.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace zorbix {

namespace {

struct SignalState {
    void (*restoreFromHandler)() = nullptr;
};

SignalState signals;

// Signals whose default ends the run. Their handler only notes them; the run's owner ends
// the run at its next wait, or after a long read stopped between blocks, rescuing first.
constexpr int EndingSignals[] = {SIGINT,  SIGTERM,   SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2,
                                 SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL};
// Signals of a fault: nothing can be trusted any more, so only the terminal is restored.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

volatile std::sig_atomic_t notedSignal = 0;
volatile std::sig_atomic_t resumed = 0;
volatile std::sig_atomic_t rescueBegun = 0; // a second signal then ends at once
// A handler writes a byte here, so that a wait on input or output also ends for a signal.
int wakeUpPipe[2] = {-1, -1};

// Only async-signal-safe calls in the handlers.
void WakeUp() {
    int savedErrno = errno;
    if (wakeUpPipe[1] >= 0) {
        ssize_t ignored = write(wakeUpPipe[1], "", 1);
        (void)ignored;
    }
    errno = savedErrno;
}

void SetHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

// Gives the terminal its own settings back and lets the signal take its default action;
// what was gathered of the current line is written first.
void RestoreAndReraise(int signalNumber) {
    if (signals.restoreFromHandler != nullptr) {
        signals.restoreFromHandler();
    }
    SetHandler(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signalNumber);
}

// Ends the run from a handler at once: the hidden file of a save under way goes, the
// terminal is given back, and the signal takes its course.
void EndAtOnce(int signalNumber) {
    RemoveUnfinishedFileFromHandler();
    RestoreAndReraise(signalNumber);
}

// Once the rescue has begun, a second Ctrl-C or kill ends the run at once; before it, the
// run reaches the rescue within a moment anyway. A hang-up never does: closing a terminal
// sends one from the shell and another from the kernel as the session ends.
void NoteEndingSignal(int signalNumber) {
    if (notedSignal != 0) {
        if (rescueBegun != 0 && signalNumber != SIGHUP) {
            EndAtOnce(signalNumber);
        }
        return;
    }
    notedSignal = signalNumber;
    WakeUp();
}

// Ctrl-Z: the shell gets the terminal back in its own settings while the run is stopped.
void StopWithTerminalGivenBack(int signalNumber) {
    int savedErrno = errno;
    RestoreAndReraise(signalNumber);
    // Going on here after SIGCONT.
    SetHandler(signalNumber, StopWithTerminalGivenBack);
    resumed = 1;
    WakeUp();
    errno = savedErrno;
}

void NoteResumed(int) {
    resumed = 1;
    WakeUp();
}

void CatchSignal(int signalNumber, void (*handler)(int), bool onlyIfUnhandled) {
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
    SetHandler(signalNumber, handler);
}

} // namespace

void CatchSignals(bool onTerminal, void (*restoreFromHandler)()) {
    signals.restoreFromHandler = restoreFromHandler;
    if (pipe2(wakeUpPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wakeUpPipe[0] = wakeUpPipe[1] = -1;
    }
    if (onTerminal) {
        CatchSignal(SIGTSTP, StopWithTerminalGivenBack, false);
        CatchSignal(SIGCONT, NoteResumed, false);
    }
    for (int signalNumber : EndingSignals) {
        CatchSignal(signalNumber, NoteEndingSignal, false);
    }
    if (onTerminal) {
        for (int signalNumber : CrashSignals) {
            CatchSignal(signalNumber, EndAtOnce, signalNumber != SIGABRT);
        }
    }
}

int SignalWakeUpDescriptor() {
    return wakeUpPipe[0];
}

void DrainSignalWakeUps() {
    char block[64];
    while (read(wakeUpPipe[0], block, sizeof block) > 0) {
    }
}

int EndingSignalNoted() {
    return rescueBegun == 0 ? notedSignal : 0;
}

bool TakeContinued() {
    if (resumed == 0) {
        return false;
    }
    resumed = 0;
    return true;
}

void RescueBegun() {
    rescueBegun = 1;
}

} // namespace zorbix
