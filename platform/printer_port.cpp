#include "platform/printer_port.h"
#include "platform/printer_port_testing.h"

#include "platform/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace zorbix {

namespace {

// How long a write may make no progress, and how long closing waits for a command.
struct PrinterTimeLimits {
    int writeMilliseconds = 30000;
    int closeMilliseconds = 5000;
};

PrinterTimeLimits limits;

// How often a wait looks at signals and at the caller's reason to stop waiting.
constexpr int WaitSliceMilliseconds = 50;
constexpr int PauseMilliseconds = 10;

} // namespace

void SetPrinterTimeLimits(int writeMilliseconds, int closeMilliseconds) {
    limits.writeMilliseconds = writeMilliseconds;
    limits.closeMilliseconds = closeMilliseconds;
}

std::string PrinterDestination() {
    const char* named = std::getenv("ZORBIX_PRINTER");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return "zorbix.prn";
}

namespace {

// Runs the command through the shell with the pipe as its standard input. Zorbix ignores
// SIGPIPE; the command gets the default back, so that its own pipelines end as usual.
bool StartCommand(PrinterPort& port, const std::string& command, std::string& reason) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], STDIN_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ); // both ignored here, for the console's sake
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    std::string shell = "sh";
    std::string option = "-c";
    std::string text = command;
    char* arguments[] = {shell.data(), option.data(), text.data(), nullptr};
    pid_t child = -1;
    int failure = posix_spawn(&child, "/bin/sh", &actions, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[0]);
    if (failure != 0) {
        close(ends[1]);
        reason = std::strerror(failure);
        return false;
    }
    // The printer side never blocks, so that a command that does not read cannot stop the run.
    int flags = fcntl(ends[1], F_GETFL);
    if (flags != -1) {
        fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
    }
    port.fd = ends[1];
    port.commandId = child;
    return true;
}

// Collects the end of a command that was left running, whenever it comes, so that it leaves
// no zombie behind.
void CollectLater(pid_t command) {
    // The run's signals stay with its own thread, where the waits look for them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([command] {
            while (waitpid(command, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the command stays a zombie until the run ends.
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

} // namespace

bool OpenPrinter(PrinterPort& port, std::string& reason) {
    port = PrinterPort{};
    std::string destination = PrinterDestination();
    if (destination.front() == '|') {
        // A command that has ended must show as a failed write, not end the run.
        std::signal(SIGPIPE, SIG_IGN);
        return StartCommand(port, destination.substr(1), reason);
    }
    // Not waiting at the open keeps a named pipe without a reader from hanging the run.
    port.fd = open(destination.c_str(),
                   O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (port.fd < 0) {
        reason = std::strerror(errno);
        return false;
    }
    // The descriptor stays non-blocking: a device that is off must not stop the run.
    return true;
}

bool WriteToPrinter(PrinterPort& port, std::string_view bytes, std::string& reason,
                    bool (*stopWaiting)()) {
    if (port.fd < 0 || port.failed) {
        reason = std::strerror(EBADF);
        return false;
    }
    // The time without progress counts by the clock: a device whose poll says "ready" while
    // its write takes nothing must not fail at once.
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastProgress = Clock::now();
    bool saidReady = false; // the last poll said the device was ready
    while (!bytes.empty()) {
        ssize_t written = write(port.fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
            lastProgress = Clock::now();
            saidReady = false;
            continue;
        }
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (stopWaiting != nullptr && stopWaiting()) {
                reason = PrinterWaitStopped;
                return false;
            }
            const auto waited =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - lastProgress)
                    .count();
            if (waited >= limits.writeMilliseconds) {
                reason = PrinterNotAcceptingData;
                port.failed = true;
                return false;
            }
            HonourPendingSignal();
            int left = limits.writeMilliseconds - static_cast<int>(waited);
            if (saidReady) {
                // Ready, yet it took nothing: a moment's pause keeps this from spinning.
                poll(nullptr, 0, std::min(PauseMilliseconds, left));
            }
            pollfd request{port.fd, POLLOUT, 0};
            saidReady = poll(&request, 1, std::min(WaitSliceMilliseconds, left)) > 0;
            continue;
        }
        reason = std::strerror(written < 0 ? errno : EIO);
        port.failed = true;
        return false;
    }
    return true;
}

void ClosePrinter(PrinterPort& port) {
    std::string ignored;
    ClosePrinter(port, ignored);
}

bool ClosePrinter(PrinterPort& port, std::string& reason) {
    bool delivered = true;
    if (port.commandId >= 0) {
        close(port.fd);
        int status = 0;
        pid_t ended = -1;
        const auto giveUp =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.closeMilliseconds);
        for (;;) {
            ended = waitpid(port.commandId, &status, WNOHANG);
            if (ended != 0 || std::chrono::steady_clock::now() >= giveUp) {
                break;
            }
            HonourPendingSignal();
            poll(nullptr, 0, WaitSliceMilliseconds);
        }
        if (ended == 0) {
            // The command is not killed: it may still be printing what it was given.
            CollectLater(port.commandId);
            reason = PrinterStillRunning;
            delivered = false;
        } else if (ended < 0) {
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
