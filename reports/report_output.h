// The one output that every report writes to: the console ("Con") or the printer ("Prn").
#pragma once

#include <string_view>

namespace zorbix {

void OpenReportOutput();
// Switches between console and printer. A printer that cannot be opened is reported on the
// console and reports stay there.
void ToggleReportOutput();
void CloseReportOutput();

// Whether reports currently go to the printer.
bool ReportToPrinter();

// Starts a new report: output dropped after a failed printer write flows again.
void BeginReport();

// Report text. Each line is gathered and written at its end, to the console as its own
// text is, to the printer in one write. When a printer write fails, the failure is reported
// on the console, reports go back to the console and the rest of the report is dropped.
void ReportWrite(std::string_view text);
void ReportWriteNumber(long number);
void ReportWriteLine(std::string_view text);
void ReportEndLine();

} // namespace zorbix
