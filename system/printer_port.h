// The printer: the destination named by ZORBIX_PRINTER (a path, or "|" and a command that
// takes the bytes on its standard input), else the file zorbix.prn in the current directory.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

struct PrinterPort {
    int fd = -1;
    int commandId = -1;     // process of a printer command, -1 for a file or device
    int commandOutput = -1; // what the command writes on its standard output and error
    std::string firstLine;  // the first line of that output that holds anything
    bool firstLineEnded = false;
    std::string commandFailure; // why the command failed, once it has ended or been left
    bool failed = false;
};

// The destination as the user named it, for messages: cleaned as every text from outside.
std::string PrinterDestination();

// Opens the destination, a file for appending or a command; on failure gives false and the
// system's reason, or PrinterNoCommand for "|" and nothing but blanks. A command that ends
// early cannot end the program through a broken pipe. The command's standard output and
// error come back to the program, not to the console, and it inherits none of the
// program's own files, so a command left running holds nothing of the run open.
bool OpenPrinter(PrinterPort& port, std::string& reason);

// Why a write or a close did not get through, besides the system's reasons.
inline constexpr const char* PrinterNotAcceptingData = "not accepting data";
inline constexpr const char* PrinterStillRunning = "still running";
inline constexpr const char* PrinterWaitStopped = "stopped";
inline constexpr const char* PrinterNoCommand = "no command";
// A signal that ends the run stopped the wait; the caller says nothing more of it.
inline constexpr const char* PrinterInterrupted = "interrupted";

// Passes the bytes on at once; on failure gives false and the reason, and the port stays
// failed until it is closed. A command that stops reading and ends with a failure gives
// its own reason, as ClosePrinter tells it. A destination that takes nothing for 30 seconds fails
// with PrinterNotAcceptingData. While it waits, stopWaiting (when given) is asked now and then;
// when it says so the write gives up with PrinterWaitStopped and the port is not failed; a
// signal noted that ends the run gives up with PrinterInterrupted, the port not failed.
bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason,
                    bool (*stopWaiting)() = nullptr);

// Closes the port; a command is waited for, at most 5 seconds.
void ClosePrinter(PrinterPort& port);

// Closes the port like ClosePrinter and says whether the output got through: false, with the
// reason, when closing the file failed or the command did not end with status 0, or with
// PrinterInterrupted when a signal that ends the run cut the wait for the command short.
// The reason a failed command gives is the first line it wrote, with every control character but
// the tab made "?", or "exit status N" when it wrote nothing. A command is waited for at most 5
// seconds; one still running then is left to finish on its own, its end collected later, and the
// reason is PrinterStillRunning.
bool ClosePrinter(PrinterPort& port, std::string& reason);

// Open and no write has failed.
bool PrinterReady(const PrinterPort& port);

} // namespace zorbix
