#include "platform/printer_port.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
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
        // A command that has ended must show as a failed write, not end the run.
        std::signal(SIGPIPE, SIG_IGN);
        port.command = popen(destination.c_str() + 1, "we");
        if (port.command == nullptr) {
            reason = std::strerror(errno != 0 ? errno : ENOMEM);
            return false;
        }
        port.fd = fileno(port.command);
        return true;
    }
    port.fd = open(destination.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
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
    std::string ignored;
    ClosePrinter(port, ignored);
}

bool ClosePrinter(PrinterPort& port, std::string& reason) {
    bool delivered = true;
    if (port.command != nullptr) {
        int status = pclose(port.command);
        if (status < 0) {
            reason = std::strerror(errno);
            delivered = false;
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            reason = "command ended with status " + std::to_string(WEXITSTATUS(status));
            delivered = false;
        } else if (WIFSIGNALED(status)) {
            reason = "command ended by signal " + std::to_string(WTERMSIG(status));
            delivered = false;
        }
    } else if (port.fd >= 0) {
        if (close(port.fd) != 0) {
            reason = std::strerror(errno);
            delivered = false;
        }
    }
    port = PrinterPort{};
    return delivered;
}

bool PrinterReady(const PrinterPort& port) {
    return port.fd >= 0 && !port.failed;
}

} // namespace zorbix
