#include "platform/printer_port.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zorbix {

std::string PrinterDestination() {
    const char* named = std::getenv("ZORBIX_PRINTER");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return "zorbix.prn";
}

bool OpenPrinter(PrinterPort& port, std::string& reason) {
    port = PrinterPort{};
    std::string destination = PrinterDestination();
    errno = 0;
    if (destination.front() == '|') {
        port.command = popen(destination.c_str() + 1, "w");
        if (port.command == nullptr) {
            reason = std::strerror(errno != 0 ? errno : ENOMEM);
            return false;
        }
        port.fd = fileno(port.command);
        return true;
    }
    port.fd = open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (port.fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    return true;
}

bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason) {
    if (port.fd < 0 || port.failed) {
        reason = std::strerror(EBADF);
        return false;
    }
    while (!bytes.empty()) {
        ssize_t written = write(port.fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            reason = std::strerror(written < 0 ? errno : EIO);
            port.failed = true;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

void ClosePrinter(PrinterPort& port) {
    if (port.command != nullptr) {
        pclose(port.command);
    } else if (port.fd >= 0) {
        close(port.fd);
    }
    port = PrinterPort{};
}

bool PrinterReady(const PrinterPort& port) {
    return port.fd >= 0 && !port.failed;
}

} // namespace zorbix
