// The printer: the destination named by ZORBIX_PRINTER (a path, or "|" and a command that
// takes the bytes on its standard input), else the file zorbix.prn in the current directory.
#pragma once

#include <string>
#include <string_view>

namespace zorbix {

struct PrinterPort {
    int fd = -1;
    int commandId = -1; // process of a printer command, -1 for a file or device
    bool failed = false;
};

// The destination as the user named it, for messages.
std::string PrinterDestination();

// Opens the destination, a file for appending or a command; on failure gives false and the
// system's reason. A command that ends early cannot end the program through a broken pipe.
bool OpenPrinter(PrinterPort& port, std::string& reason);

// Why a write or a close did not get through, besides the system's reasons.
inline constexpr const char* PrinterNotAcceptingData = "not accepting data";
inline constexpr const char* PrinterStillRunning = "still running";
inline constexpr const char* PrinterWaitStopped = "stopped";

// Passes the bytes on at once; on failure gives false and the reason, and the port stays
// failed until it is closed. A destination that takes nothing for 30 seconds fails with
// PrinterNotAcceptingData. While it waits, stopWaiting (when given) is asked now and then;
// when it says so the write gives up with PrinterWaitStopped and the port is not failed.
bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason,
                    bool (*stopWaiting)() = nullptr);

// Closes the port; a command is waited for, at most 5 seconds.
void ClosePrinter(PrinterPort& port);

// Closes the port like ClosePrinter and says whether the output got through: false, with the
// reason, when closing the file failed or the command did not end with status 0. A command
// is waited for at most 5 seconds; one still running then is left to finish on its own,
// its end collected later, and the reason is PrinterStillRunning.
bool ClosePrinter(PrinterPort& port, std::string& reason);

// Open and no write has failed.
bool PrinterReady(const PrinterPort& port);

} // namespace zorbix
