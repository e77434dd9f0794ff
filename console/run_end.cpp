#include "console/run_end.h"

#include "map/display.h"
#include "platform/console_input.h"
#include "platform/console_text.h"
#include "platform/process.h"
#include "platform/signals.h"
#include "platform/terminal.h"
#include "platform/terminal_screen.h"
#include "reports/report_output.h"
#include "universe/universe_file.h"

#include <new>

namespace zorbix {

namespace {

struct RunEndState {
    RunWork work;
    bool ending = false; // the end has begun
    int endingStatus = 0;
};

RunEndState runEnd;

constexpr std::string_view ClosingLine = "     Thank you for using Zorbix.";

bool HasUnsavedWork() {
    return runEnd.work.unsaved != nullptr && runEnd.work.unsaved();
}

void EndOpenLine() {
    if (ConsoleLineOpen()) {
        ConsoleEndLine();
    }
}

// What no file holds yet goes to a rescue file, and a line says where or why not.
void RescueUnsavedWork() {
    EndOpenLine();
    if (!HasUnsavedWork()) {
        return;
    }
    static const std::string noName;
    const std::string& name =
        runEnd.work.universeName != nullptr ? runEnd.work.universeName() : noName;
    std::string path;
    std::string reason;
    if (SaveRescueUniverse(name, path, reason)) {
        ConsoleWriteLine("Interrupted; universe saved to " + path + ".");
    } else {
        ConsoleWriteLine("Interrupted; universe not saved: " + reason + ".");
    }
}

// The input is gone, so the run ends as a Quit that does not save.
int EndOfInput() {
    CloseGraphicsIfOpen();
    CloseReportOutput();
    int status = 0;
    if (HasUnsavedWork()) {
        EndOpenLine();
        ConsoleWriteLine("Input ended; universe not saved.");
        status = 3;
    }
    ConsoleEndLine();
    ConsoleWriteLine(ClosingLine);
    return status;
}

// The signals' source: a stop and continue sets the terminal again, a signal that ends the
// run ends it here.
bool LookAtSignals(char& /*key*/) {
    DrainSignalWakeUps();
    if (TakeContinued()) {
        ConsoleContinued();
    }
    if (const int signalNumber = EndingSignalNoted(); signalNumber != 0) {
        EndRun({RunEndCause::Signal, 128 + signalNumber});
    }
    return false;
}

void OwnRunEnd(const RunEnd& end) {
    EndRun(end);
}

// Memory that cannot be had ends the run here, the work rescued first, unless the work
// under way can refuse what it was loading.
void MemoryExhausted() {
    if (!MemoryFailureRefusable()) {
        EndRun({RunEndCause::OutOfMemory, 1, "Not enough memory to go on."});
    }
    throw std::bad_alloc();
}

} // namespace

void BeginRun(const RunWork& work) {
    runEnd.work = work;
    runEnd.ending = false;
    SetRunEndOwner(OwnRunEnd);
    std::set_new_handler(MemoryExhausted);
    const bool onTerminal = StartConsole();
    CatchSignals(onTerminal, RestoreConsoleFromHandler);
    if (SignalWakeUpDescriptor() >= 0) {
        AddInputSource({SignalWakeUpDescriptor(), nullptr, LookAtSignals});
    }
}

void EndRun(const RunEnd& end) {
    if (runEnd.ending) {
        // The end itself met a fault (its line could not be written, say): the run ends as
        // its first cause asked, without a second rescue.
        RestoreConsole();
        EndProgram(runEnd.endingStatus);
    }
    runEnd.ending = true;
    runEnd.endingStatus = end.status;
    RescueBegun();
    LeaveTerminalScreen(); // the lines below show on the terminal's own screen
    switch (end.cause) {
    case RunEndCause::Normal:
        break;
    case RunEndCause::EndOfInput:
        runEnd.endingStatus = EndOfInput();
        break;
    default:
        if (!end.why.empty()) {
            EndOpenLine();
            ConsoleWriteLine(end.why);
        }
        RescueUnsavedWork();
        break;
    }
    FlushConsole();
    RestoreConsole();
    EndProgram(runEnd.endingStatus);
}

} // namespace zorbix
