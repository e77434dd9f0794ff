#include "reports/report_output.h"

#include "system/printer_port.h"
#include "terminal/console_text.h"

#include <charconv>
#include <string>

namespace zorbix {

namespace {

struct ReportOutputState {
    bool toPrinter = false;
    bool open = false;
    bool dropping = false;
    PrinterPort printer;
    std::string printerLine; // gathered until its line ends, then written at once
    std::string* intoText = nullptr;
};

ReportOutputState report;

void ReportPrinterFailure(const std::string& reason) {
    if (ConsoleLineOpen()) {
        ConsoleEndLine();
    }
    ConsoleWriteLine("Printer not available: " + PrinterDestination() + ": " + reason);
}

// Writes the gathered line to the printer. When the write fails, the failure is reported
// on the console, reports go back to the console and the rest of the report is dropped.
void WritePrinterLine() {
    if (report.printerLine.empty()) {
        return;
    }
    std::string reason;
    bool written = WriteToPrinter(report.printer, report.printerLine, reason);
    report.printerLine.clear();
    if (!written && reason == PrinterInterrupted) {
        report.dropping = true; // the run ends: nothing more is printed or said
        return;
    }
    if (!written) {
        // The write's reason is the one worth telling; of what closing adds, only a command
        // left running says something new.
        FlushConsole(); // closing waits for a printer command
        std::string closing;
        bool closed = ClosePrinter(report.printer, closing);
        report.toPrinter = false;
        report.dropping = true;
        if (!closed && closing == PrinterInterrupted) {
            return;
        }
        ReportPrinterFailure(reason);
        if (!closed && closing == PrinterStillRunning) {
            ReportPrinterFailure(closing);
        }
    }
}

// Back to the console; output the printer did not take is reported.
void LeavePrinter() {
    WritePrinterLine();
    if (!report.toPrinter) {
        return; // the last line failed and has been reported
    }
    FlushConsole(); // closing waits for a printer command
    std::string reason;
    if (!ClosePrinter(report.printer, reason) && reason != PrinterInterrupted) {
        ReportPrinterFailure(reason);
    }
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
    if (report.toPrinter) {
        WritePrinterLine(); // a line the last report left open
    }
    report.dropping = false;
}

void ReportIntoText(std::string* text) {
    report.intoText = text;
}

void ReportWrite(std::string_view text) {
    if (report.intoText != nullptr) {
        report.intoText->append(text);
        return;
    }
    if (report.dropping) {
        return;
    }
    if (!report.toPrinter) {
        ConsoleWrite(text);
        return;
    }
    report.printerLine.append(text);
    if (text.find('\n') != std::string_view::npos) {
        WritePrinterLine();
    }
}

void ReportWriteNumber(long number) {
    char digits[24];
    const char* end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    ReportWrite(std::string_view(digits, static_cast<std::size_t>(end - digits)));
}

void ReportWriteLine(std::string_view text) {
    ReportWrite(text);
    ReportEndLine();
}

void ReportEndLine() {
    ReportWrite("\n");
}

} // namespace zorbix
