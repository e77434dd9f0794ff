#include "system/printer_port.h"
#include "system/printer_port_testing.h"

#include "system/outside_text.h"
#include "system/signals.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/ioctl.h>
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
// How much of a command's first line of output is kept for its reason.
constexpr std::size_t LongestFirstLine = 1024;

} // namespace

void SetPrinterTimeLimits(int writeMilliseconds, int closeMilliseconds) {
    limits.writeMilliseconds = writeMilliseconds;
    limits.closeMilliseconds = closeMilliseconds;
}

namespace {

// The destination as the user named it, to be opened.
std::string NamedDestination() {
    const char* named = std::getenv("ZORBIX_PRINTER");
    if (named != nullptr && named[0] != '\0') {
        return named;
    }
    return "zorbix.prn";
}

} // namespace

std::string PrinterDestination() {
    return CleanedText(NamedDestination());
}

namespace {

// Keeps the first line of the command's output that holds anything; the rest is read only
// so that the command never waits on a full pipe.
void TakeCommandOutput(PrinterPort& port, std::string_view bytes) {
    while (!bytes.empty() && !port.firstLineEnded) {
        char byte = bytes.front();
        bytes.remove_prefix(1);
        if (byte == '\n') {
            if (!port.firstLine.empty() && port.firstLine.back() == '\r') {
                port.firstLine.pop_back(); // a line end written as CR LF
            }
            port.firstLineEnded = !port.firstLine.empty();
        } else if (port.firstLine.size() < LongestFirstLine) {
            port.firstLine += byte;
        }
    }
}

// Reads whatever the command has written so far, without waiting; at its end the pipe is
// closed.
void DrainCommandOutput(PrinterPort& port) {
    std::array<char, 4096> buffer{};
    while (port.commandOutput >= 0) {
        ssize_t got = read(port.commandOutput, buffer.data(), buffer.size());
        if (got > 0) {
            TakeCommandOutput(port, std::string_view(buffer.data(), static_cast<std::size_t>(got)));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        close(port.commandOutput);
        port.commandOutput = -1;
    }
}

void MakeNonBlocking(int handle) {
    int flags = fcntl(handle, F_GETFL);
    if (flags != -1) {
        fcntl(handle, F_SETFL, flags | O_NONBLOCK);
    }
}

// Runs the command through the shell with one pipe as its standard input and another as its
// standard output and error. Zorbix ignores SIGPIPE; the command gets the default back, so
// that its own pipelines end as usual. It gets no other file of the program's.
bool StartCommand(PrinterPort& port, const std::string& command, std::string& reason) {
    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (pipe2(output, O_CLOEXEC) != 0) {
        reason = std::strerror(errno);
        close(input[0]);
        close(input[1]);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDERR_FILENO);
    // Also what a library opened without close-on-exec, such as a display connection.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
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
    close(input[0]);
    close(output[1]);
    if (failure != 0) {
        close(input[1]);
        close(output[0]);
        reason = std::strerror(failure);
        return false;
    }
    // The program's ends never block, so that a command that does not read, or that writes
    // much, cannot stop the run.
    MakeNonBlocking(input[1]);
    MakeNonBlocking(output[0]);
    port.fd = input[1];
    port.commandId = child;
    port.commandOutput = output[0];
    return true;
}

// Collects the end of a command that was left running, whenever it comes, so that it leaves
// no zombie behind; what it still writes is read and dropped, so that it never waits on
// its output either.
void CollectLater(pid_t command, int output) {
    // The run's signals stay with its own thread, where the waits look for them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
        std::thread([command, output] {
            PrinterPort left;
            left.commandOutput = output;
            left.firstLineEnded = true;
            while (left.commandOutput >= 0) {
                if (waitpid(command, nullptr, WNOHANG) != 0) {
                    close(left.commandOutput);
                    return;
                }
                pollfd request{left.commandOutput, POLLIN, 0};
                poll(&request, 1, 1000);
                DrainCommandOutput(left);
            }
            while (waitpid(command, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the command stays a zombie until the run ends.
        if (output >= 0) {
            close(output);
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The reason a command that ended with a failure gives: the first line it wrote, else its
// status.
std::string CommandFailure(const PrinterPort& port, const std::string& otherwise) {
    return port.firstLine.empty() ? otherwise : CleanedText(port.firstLine);
}

// Waits, until giveUp at the latest, for the command to take what the pipe still holds;
// true when it stopped reading (it closed its input, or ended) with bytes left unread. The
// pipe is still ours to ask: once it is closed, what the command never took is lost unseen.
bool LeftUnread(PrinterPort& port, std::chrono::steady_clock::time_point giveUp) {
    for (;;) {
        int pending = 0;
        if (ioctl(port.fd, FIONREAD, &pending) != 0 || pending == 0) {
            return false;
        }
        pollfd request{port.fd, POLLOUT, 0};
        if (poll(&request, 1, 0) > 0 && (request.revents & POLLERR) != 0) {
            return true; // no reader is left
        }
        if (std::chrono::steady_clock::now() >= giveUp || EndingSignalNoted() != 0) {
            return false; // slow, not stopped: the wait for its end tells the rest
        }
        std::array<pollfd, 2> requests = {pollfd{port.fd, 0, 0},
                                          pollfd{port.commandOutput, POLLIN, 0}};
        poll(requests.data(), port.commandOutput >= 0 ? 2 : 1, PauseMilliseconds);
        DrainCommandOutput(port);
    }
}

// Lets the command see the end of its input and waits for its end, at most the close time
// limit, reading its output meanwhile. Sets commandFailure when it did not end well, or
// ended without taking everything it was given.
void FinishCommand(PrinterPort& port) {
    const auto giveUp =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(limits.closeMilliseconds);
    bool unread = false;
    if (port.fd >= 0) {
        unread = LeftUnread(port, giveUp);
        close(port.fd);
        port.fd = -1;
    }
    int status = 0;
    pid_t ended = -1;
    bool interrupted = false; // a signal ends the run: its end does not wait for the command
    for (;;) {
        ended = waitpid(port.commandId, &status, WNOHANG);
        if (ended != 0 || std::chrono::steady_clock::now() >= giveUp) {
            break;
        }
        if (EndingSignalNoted() != 0) {
            interrupted = true;
            break;
        }
        pollfd request{port.commandOutput, POLLIN, 0};
        poll(&request, port.commandOutput >= 0 ? 1 : 0, WaitSliceMilliseconds);
        DrainCommandOutput(port);
    }
    // What it wrote before its end is all in the pipe by now.
    DrainCommandOutput(port);
    if (ended == 0) {
        // The command is not killed: it may still be printing what it was given.
        CollectLater(port.commandId, port.commandOutput);
        port.commandOutput = -1;
        port.commandFailure = interrupted ? PrinterInterrupted : PrinterStillRunning;
    } else if (ended < 0) {
        port.commandFailure = std::strerror(errno);
    } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        port.commandFailure =
            CommandFailure(port, "exit status " + std::to_string(WEXITSTATUS(status)));
    } else if (WIFSIGNALED(status)) {
        port.commandFailure =
            CommandFailure(port, "command ended by signal " + std::to_string(WTERMSIG(status)));
    } else if (unread) {
        port.commandFailure = std::strerror(EPIPE); // what a write would have met
    }
    if (port.commandOutput >= 0) {
        close(port.commandOutput); // a child of the command may hold its end open
        port.commandOutput = -1;
    }
    port.commandId = -1;
}

// Whether the command's text is nothing but blanks.
bool IsBlank(std::string_view text) {
    return text.find_first_not_of(" \t") == std::string_view::npos;
}

} // namespace

bool OpenPrinter(PrinterPort& port, std::string& reason) {
    port = PrinterPort{};
    std::string destination = NamedDestination();
    if (destination.front() == '|') {
        // A command that has ended must show as a failed write, not end the run.
        std::signal(SIGPIPE, SIG_IGN);
        if (IsBlank(std::string_view(destination).substr(1))) {
            reason = PrinterNoCommand;
            return false;
        }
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
            if (EndingSignalNoted() != 0) {
                reason = PrinterInterrupted;
                return false;
            }
            int left = limits.writeMilliseconds - static_cast<int>(waited);
            if (saidReady) {
                // Ready, yet it took nothing: a moment's pause keeps this from spinning.
                poll(nullptr, 0, std::min(PauseMilliseconds, left));
            }
            // A command may wait for its own output to be read before it reads more.
            std::array<pollfd, 2> requests = {pollfd{port.fd, POLLOUT, 0},
                                              pollfd{port.commandOutput, POLLIN, 0}};
            int watched = port.commandOutput >= 0 ? 2 : 1;
            saidReady = poll(requests.data(), static_cast<nfds_t>(watched),
                             std::min(WaitSliceMilliseconds, left)) > 0 &&
                        requests[0].revents != 0;
            DrainCommandOutput(port);
            continue;
        }
        int error = written < 0 ? errno : EIO;
        reason = std::strerror(error);
        port.failed = true;
        if (error == EPIPE && port.commandId >= 0) {
            // The command stopped reading: when it failed, its own words say why.
            FinishCommand(port);
            if (!port.commandFailure.empty() && port.commandFailure != PrinterStillRunning) {
                reason = port.commandFailure;
            }
        }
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
        FinishCommand(port);
    } else if (port.fd >= 0) {
        if (close(port.fd) != 0) {
            reason = std::strerror(errno);
            delivered = false;
        }
    }
    if (!port.commandFailure.empty()) {
        reason = port.commandFailure;
        delivered = false;
    }
    port = PrinterPort{};
    return delivered;
}

bool PrinterReady(const PrinterPort& port) {
    return port.fd >= 0 && !port.failed;
}

} // namespace zorbix
