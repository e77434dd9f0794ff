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

// Passes the bytes on at once; on failure gives false and the system's reason, and the port
// stays failed until it is closed.
bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason);

// Closes the port; a command is waited for.
void ClosePrinter(PrinterPort& port);

// Closes the port like ClosePrinter and says whether the output got through: false, with the
// reason, when closing the file failed or the command did not end with status 0.
bool ClosePrinter(PrinterPort& port, std::string& reason);

// Open and no write has failed.
bool PrinterReady(const PrinterPort& port);

} // namespace zorbix
