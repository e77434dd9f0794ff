#include "console/run_end.h"

#include "reports/report_output.h"
#include "system/outside_text.h"
#include "system/process.h"
#include "system/signals.h"
#include "system/wait.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "terminal/terminal.h"
#include "terminal/terminal_screen.h"
#include "universe/universe_file.h"

#include <cstdlib>
#include <new>

namespace zorbix {

namespace {

struct RunEndState {
    RunWork work;
    bool ending = false; // the end has begun
    int endingStatus = 0;
    bool finishAtExit = false; // the process's exit finishes an end that a library forced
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
    if (runEnd.work.keepWork != nullptr) {
        runEnd.work.keepWork();
    }
    if (!HasUnsavedWork()) {
        return;
    }
    static const std::string noName;
    RescueUniverse(runEnd.work.universeName != nullptr ? runEnd.work.universeName() : noName);
}

// The input is gone, so the run ends as a Quit that does not save. The map's key loop has
// closed the graphics screen already.
int EndOfInput() {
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

// The signals' source: a stop and continue sets the terminal again; a signal that ends the
// run is the end every wait gives.
bool LookAtSignals(char& /*key*/) {
    DrainSignalWakeUps();
    if (TakeContinued()) {
        ConsoleContinued();
    }
    return false;
}

bool SignalEndsRun(RunEnd& end) {
    const int signalNumber = EndingSignalNoted();
    if (signalNumber == 0) {
        return false;
    }
    end = RunEnd{RunEndCause::Signal, 128 + signalNumber};
    return true;
}

// The end's work, all but the process's end; gives the exit status.
int FinishRun(const RunEnd& end) {
    runEnd.ending = true;
    runEnd.endingStatus = end.status;
    RescueBegun();
    BeginConsoleEnd();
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
    return runEnd.endingStatus;
}

// A library that ends the process itself (Xlib, when its display connection breaks) leaves
// the end it met with the console: the rescue is written as the process exits.
void FinishForcedEnd() {
    if (runEnd.ending) {
        return;
    }
    if (const std::optional<RunEnd> end = ConsoleRunEnd()) {
        FinishRun(*end);
    }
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

void RescueUniverse(const std::string& universeName, bool interrupted) {
    std::string path;
    std::string reason;
    const std::string start = interrupted ? "Interrupted; universe" : "Universe";
    if (SaveRescueUniverse(universeName, path, reason)) {
        ConsoleWriteLine(start + " saved to " + CleanedText(path) + ".");
    } else {
        ConsoleWriteLine(start + " not saved: " + CleanedText(reason) + ".");
    }
}

void BeginRun(const RunWork& work) {
    runEnd.work = work;
    runEnd.ending = false;
    std::set_new_handler(MemoryExhausted);
    const bool onTerminal = StartConsole();
    if (!runEnd.finishAtExit) {
        runEnd.finishAtExit = true;
        std::atexit(FinishForcedEnd); // runs before the console's own restoring at exit
    }
    CatchSignals(onTerminal, RestoreConsoleFromHandler);
    if (SignalWakeUpDescriptor() >= 0) {
        AddInputSource({SignalWakeUpDescriptor(), nullptr, LookAtSignals, SignalEndsRun});
    }
}

void EndRun(const RunEnd& end) {
    if (runEnd.ending) {
        // The end itself met a fault (memory for its line could not be had, say): the run
        // ends as its first cause asked, without a second rescue.
        RestoreConsole();
        EndProgram(runEnd.endingStatus);
    }
    // A console write that failed before this end ends the run as the console lost.
    const std::optional<RunEnd> met = ConsoleRunEnd();
    const bool consoleLost = met && met->cause == RunEndCause::ConsoleLost;
    EndProgram(FinishRun(consoleLost ? *met : end));
}

char ReadKeyOrEnd() {
    const std::optional<char> key = ReadKey();
    if (!key) {
        EndRun(WaitRunEnd());
    }
    return *key;
}

std::string ReadLineOrEnd(std::size_t longest) {
    std::optional<std::string> line = ReadConsoleLine(longest);
    if (!line) {
        EndRun(WaitRunEnd());
    }
    return std::move(*line);
}

void EndRunIfDue() {
    if (const std::optional<RunEnd> end = ConsoleRunEnd()) {
        EndRun(*end);
    }
}

} // namespace zorbix
