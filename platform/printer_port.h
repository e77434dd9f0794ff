// The printer: the destination named by ZORBIX_PRINTER (a path, or "|" and a command that
// takes the bytes on its standard input), else the file zorbix.prn in the current directory.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace zorbix {

struct PrinterPort {
    int fd = -1;
    std::FILE* command = nullptr;
    bool failed = false;
};

// The destination as the user named it, for messages.
std::string PrinterDestination();

// Opens the destination, a file for appending or a command; on failure gives false and the
// system's reason.
bool OpenPrinter(PrinterPort& port, std::string& reason);

// Passes the bytes on at once; on failure gives false and the system's reason, and the port
// stays failed until it is closed.
bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason);

void ClosePrinter(PrinterPort& port);

// Open and no write has failed.
bool PrinterReady(const PrinterPort& port);

} // namespace zorbix
