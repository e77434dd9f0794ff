/*
 * Sends report text to the console or the printer, as one shared state decides. Toggling opens or
 * closes the printer, and the writers all pass through one function that looks at the state afresh
 * for each piece of text. A printer write that fails closes the printer, gives the reason on the
 * console and drops what follows until BeginReport, so that call has to come before each new
 * report.
 */
#include "console/report_output.h"

#include "platform/printer_port.h"
#include "platform/terminal.h"

#include <string>

namespace zorbix {

namespace {

struct ReportOutputState {
    bool toPrinter = false;
    bool open = false;
    // Keeps the tail of a report cut short by a printer failure from spilling onto the console.
    bool dropping = false;
    PrinterPort printer;
};

ReportOutputState report;

void ReportPrinterFailure(const std::string& reason) {
    // An unfinished console line is ended first, so the message starts on its own line.
    if (ConsoleLineOpen()) {
        ConsoleEndLine();
    }
    ConsoleWriteLine("Printer not available: " + PrinterDestination() + ": " + reason);
}

// Back to the console; output the printer did not take is reported.
void LeavePrinter() {
    std::string reason;
    if (!ClosePrinter(report.printer, reason)) {
        ReportPrinterFailure(reason);
    }
    // Cleared even when closing failed, so later reports go to the console.
    report.toPrinter = false;
}

} // namespace

void OpenReportOutput() {
    report.toPrinter = false;
    report.open = true;
    report.dropping = false;
}

void ToggleReportOutput() {
    if (report.toPrinter) {
        LeavePrinter();
        return;
    }
    std::string reason;
    if (!OpenPrinter(report.printer, reason)) {
        ReportPrinterFailure(reason);
        return;
    }
    report.toPrinter = true;
}

void CloseReportOutput() {
    if (report.toPrinter) {
        LeavePrinter();
    }
    report.open = false;
}

bool ReportToPrinter() {
    return report.toPrinter;
}

void BeginReport() {
    report.dropping = false;
}

void ReportWrite(std::string_view text) {
    if (report.dropping) {
        return;
    }
    if (!report.toPrinter) {
        ConsoleWrite(text);
        return;
    }
    std::string reason;
    if (!WriteToPrinter(report.printer, text, reason)) {
        // The write's reason is the one worth telling; of what closing adds, only a command
        // left running says something new.
        std::string closing;
        bool closed = ClosePrinter(report.printer, closing);
        report.toPrinter = false;
        report.dropping = true;
        ReportPrinterFailure(reason);
        if (!closed && closing == PrinterStillRunning) {
            ReportPrinterFailure(closing);
        }
    }
}

void ReportWriteNumber(long number) {
    ReportWrite(std::to_string(number));
}

// When the text meets a printer failure, its line end is dropped too.
void ReportWriteLine(std::string_view text) {
    ReportWrite(text);
    ReportEndLine();
}

void ReportEndLine() {
    ReportWrite("\n");
}

} // namespace zorbix
