#include "test_support.h"

#include "platform/process.h"
#include "platform/terminal.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vector>

extern char** environ;

namespace zorbix {
namespace {

class TerminalTest : public test::ConsoleTest {};

TEST_F(TerminalTest, KeysAndLinesShareOneInput) {
    Type("ab\r\ncd\nef");
    EXPECT_EQ(ReadKey(), 'a');
    EXPECT_EQ(ReadConsoleLine(255), "b"); // the carriage return before the line feed goes
    EXPECT_TRUE(KeyPressed());
    EXPECT_EQ(ReadKey(), 'c');
    EXPECT_EQ(ReadKey(), 'd');
    EXPECT_EQ(ReadKey(), 13);
    EXPECT_FALSE(InputEnded());
    EXPECT_EQ(ReadConsoleLine(255), "ef"); // a last line without a line feed still counts
    EXPECT_TRUE(InputEnded());
    EXPECT_EQ(Output(), ""); // nothing is echoed from a pipe
}

TEST_F(TerminalTest, EveryByteIsAKeyAndEnterGives13) {
    struct Case {
        const char* input;
        std::vector<int> keys;
    };
    const Case cases[] = {
        {"\r", {13}},
        {"\n", {13}},
        {"\r\n", {13, 13}},
        {"\x1b[A", {27, '[', 'A'}},
        {"yY0", {'y', 'Y', '0'}},
        {"\x7f\t", {127, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.input)));
        Type(std::string(c.input) + "#"); // the mark shows where the input's keys end
        std::vector<int> keys;
        for (char key = ReadKey(); key != '#'; key = ReadKey()) {
            keys.push_back(static_cast<unsigned char>(key));
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST_F(TerminalTest, LineReadGivesItsFirstCharactersAndConsumesTheRest) {
    Type("123456\r\n\nxy\nz\n");
    EXPECT_EQ(ReadConsoleLine(4), "1234");
    EXPECT_EQ(ReadConsoleLine(4), "");
    EXPECT_EQ(ReadConsoleLine(1), "x");
    EXPECT_EQ(ReadConsoleLine(255), "z");
}

TEST_F(TerminalTest, KnowsWhetherTheCurrentLineHoldsText) {
    EXPECT_FALSE(ConsoleLineOpen());
    ConsoleWrite("Menu >");
    EXPECT_TRUE(ConsoleLineOpen());
    ConsoleWrite("");
    EXPECT_TRUE(ConsoleLineOpen());
    ConsoleEndLine();
    EXPECT_FALSE(ConsoleLineOpen());
    ConsoleWrite("two\nlines");
    EXPECT_TRUE(ConsoleLineOpen());
    ConsoleWriteLine("");
    EXPECT_FALSE(ConsoleLineOpen());
    ConsoleWrite("\rLevel 1");
    EXPECT_TRUE(ConsoleLineOpen());
    EXPECT_EQ(Output(), "Menu >\ntwo\nlines\n\rLevel 1");
}

void MarkAndEnd() {
    std::fputs("handler ran", stderr);
    EndProgram(3);
}

void MarkAndReturn() {
    std::fputs("handler ran", stderr);
}

using TerminalDeathTest = TerminalTest;

TEST_F(TerminalDeathTest, EndOfInputCallsTheHandlerInsteadOfReturning) {
    struct Case {
        const char* name;
        const char* input;
        void (*read)();
    };
    const Case cases[] = {
        {"key", "", [] { ReadKey(); }},
        {"key after keys", "ab",
         [] {
             ReadKey();
             ReadKey();
             ReadKey();
         }},
        {"line", "", [] { ReadConsoleLine(255); }},
        {"line after a last line", "last",
         [] {
             ReadConsoleLine(255);
             ReadConsoleLine(255);
         }},
        {"key waited for", "",
         [] {
             while (!KeyPressed()) {
             }
             ReadKey();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.input);
        SetEndOfInputHandler(MarkAndEnd);
        EXPECT_EXIT(c.read(), testing::ExitedWithCode(3), "handler ran");
        SetEndOfInputHandler(MarkAndReturn);
        EXPECT_EXIT(c.read(), testing::ExitedWithCode(0), "handler ran");
        SetEndOfInputHandler(nullptr);
        EXPECT_EXIT(c.read(), testing::ExitedWithCode(0), "");
    }
}

// How a run on a pseudo-terminal starts: as a user's terminal is, ready to be ended by a
// crash signal, or as an interactive shell with job control, whose prompt is ShellPrompt,
// into which the test types the command.
enum class PtyStart { AsIs, ForACrash, InAShell };

const std::string ShellPrompt = "zb$ ";

// Runs the program on a pseudo-terminal; the test keeps the terminal's other side open so
// that it can read the settings the program leaves behind.
class PtyRun {
  public:
    explicit PtyRun(const std::vector<std::string>& args = {}, PtyStart start = PtyStart::AsIs,
                    std::string workDir = "") {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            ADD_FAILURE() << "openpty: " << std::strerror(errno);
            return;
        }
        std::vector<std::string> extra;
        if (start == PtyStart::ForACrash) {
            // Echo off at the start, so that the program's line mode (with echo) and its key
            // mode (without canonical input) both differ from what it must restore.
            tcgetattr(slave_, &before_);
            before_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            tcsetattr(slave_, TCSANOW, &before_);
            // A checking tool's own crash handlers are turned off, so that the program's
            // handlers are the ones that meet the signal.
            const char* asan = std::getenv("ASAN_OPTIONS");
            extra.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                            ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
        }
        tcgetattr(slave_, &before_);
        if (workDir.empty()) {
            workDir = test::MakeTempDir();
        }
        child_ = fork();
        if (child_ == 0) {
            close(master_);
            if (start == PtyStart::ForACrash) {
                rlimit noCore{0, 0};
                setrlimit(RLIMIT_CORE, &noCore); // the crash is wanted; its core is not
            }
            if (login_tty(slave_) != 0 || chdir(workDir.c_str()) != 0) {
                _exit(126);
            }
            if (start == PtyStart::InAShell) {
                ExecShell();
            }
            test::ExecZorbix(args, extra);
        }
    }

    ~PtyRun() {
        if (child_ > 0) {
            kill(child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        close(master_);
        close(slave_);
    }

    // Reads the program's output until it holds text after what earlier waits took; gives
    // what came before the text.
    std::string WaitFor(const std::string& text) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            std::size_t at = output_.find(text, taken_);
            if (at != std::string::npos) {
                std::string before = output_.substr(taken_, at - taken_);
                taken_ = at + text.size();
                return before;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no " << testing::PrintToString(text) << " in "
                              << testing::PrintToString(output_.substr(taken_));
                return {};
            }
            pollfd request{master_, POLLIN, 0};
            if (poll(&request, 1, 50) > 0) {
                char block[1024];
                ssize_t got = read(master_, block, sizeof block);
                if (got > 0) {
                    output_.append(block, static_cast<std::size_t>(got));
                }
            }
        }
    }

    // Waits until the program has put the terminal into line mode (canonical, with echo) or
    // into key mode, so that what is typed next meets that mode.
    void WaitForLineMode(bool lines) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            termios now{};
            tcgetattr(slave_, &now);
            bool canonical = (now.c_lflag & ICANON) != 0 && (now.c_lflag & ECHO) != 0;
            bool keys = (now.c_lflag & (ICANON | ECHO)) == 0;
            if (lines ? canonical : keys) {
                return;
            }
            usleep(2000);
        }
        ADD_FAILURE() << "the terminal never went into " << (lines ? "line" : "key") << " mode";
    }

    void Type(std::string_view keys) {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status, or 128 + the signal that ended the program.
    int Finish() {
        int waitStatus = 0;
        for (int tries = 0; tries < 2000; ++tries) {
            pid_t done = waitpid(child_, &waitStatus, WNOHANG);
            if (done == child_) {
                child_ = -1;
                return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
            }
            usleep(10000);
        }
        ADD_FAILURE() << "the program did not end";
        return -1;
    }

    void ExpectSettingsRestored() const {
        termios after{};
        ASSERT_EQ(tcgetattr(slave_, &after), 0);
        EXPECT_EQ(after.c_iflag, before_.c_iflag);
        EXPECT_EQ(after.c_oflag, before_.c_oflag);
        EXPECT_EQ(after.c_cflag, before_.c_cflag);
        EXPECT_EQ(after.c_lflag, before_.c_lflag);
        EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
    }

    pid_t Pid() const {
        return child_;
    }

    // Sends the signal and gives the exit status as Finish does.
    int KillWith(int signalNumber) {
        kill(child_, signalNumber);
        return Finish();
    }

    termios Now() const {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

    termios Before() const {
        return before_;
    }

    char EraseKey() const {
        return static_cast<char>(before_.c_cc[VERASE]);
    }

  private:
    [[noreturn]] static void ExecShell() {
        std::vector<std::string> env = test::ChildEnvironment({"PS1=" + ShellPrompt, "HISTFILE="});
        std::vector<char*> envp;
        for (std::string& entry : env) {
            envp.push_back(entry.data());
        }
        envp.push_back(nullptr);
        char bash[] = "bash";
        char noRc[] = "--norc";
        char noProfile[] = "--noprofile";
        char interactive[] = "-i";
        char* argv[] = {bash, noRc, noProfile, interactive, nullptr};
        execvpe("bash", argv, envp.data());
        _exit(127);
    }

    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    termios before_{};
    std::string output_;
    std::size_t taken_ = 0;
};

const std::string TopMenu = "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map >";
const std::string SectorMenu = "1:DS 2:LSS 3:DAS >";
const std::string Closing = "     Thank you for using Zorbix.\r\n";

TEST(TerminalPtyTest, MenuKeyIsTakenWithoutEnterAndOnlyTheProgramEchoesIt) {
    PtyRun run;
    run.WaitFor(TopMenu);
    run.WaitForLineMode(false);
    run.Type("3");
    EXPECT_EQ(run.WaitFor(SectorMenu), " 3\r\n");
    run.Type("x");
    EXPECT_EQ(run.WaitFor(TopMenu), " X\r\n");
    run.Type("10");
    EXPECT_EQ(run.WaitFor(Closing), " 1\r\n0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 0\r\n\r\n");
    EXPECT_EQ(run.Finish(), 0);
    run.ExpectSettingsRestored();
}

TEST(TerminalPtyTest, PromptLineIsEditedByTheTerminal) {
    PtyRun run;
    run.WaitFor(TopMenu);
    run.Type("31");
    run.WaitFor("Sector to display (1)? ");
    run.WaitForLineMode(true);
    run.Type(std::string("12") + run.EraseKey() + "5\r");
    run.WaitFor(TopMenu);
    run.Type("31");
    run.WaitFor("Sector to display (15)? ");
    run.WaitForLineMode(true);
    run.Type("\r");
    run.WaitFor(TopMenu);
    run.Type("10");
    run.WaitFor(Closing);
    EXPECT_EQ(run.Finish(), 0);
    run.ExpectSettingsRestored();
}

// An answer typed before its prompt arrives is read while keys are taken, unechoed and
// unedited by the terminal; it must still show and its erase must still count.
TEST(TerminalPtyTest, AnswerTypedAheadIsEchoedAndEdited) {
    PtyRun run;
    run.WaitFor(TopMenu);
    run.WaitForLineMode(false);
    run.Type(std::string("3112") + run.EraseKey() + "7\r");
    run.WaitFor("Sector to display (1)? ");
    EXPECT_EQ(run.WaitFor(TopMenu), "12\b \b7\r\n");
    run.Type("31");
    run.WaitFor("Sector to display (17)? ");
    run.WaitForLineMode(true);
    run.Type("\r");
    run.WaitFor(TopMenu);
    run.Type("10");
    run.WaitFor(Closing);
    EXPECT_EQ(run.Finish(), 0);
    run.ExpectSettingsRestored();
}

TEST(TerminalPtyTest, SettingsAreRestoredWhenInterrupted) {
    struct Case {
        const char* name;
        const char* keys; // leading to the place where Ctrl-C is typed
        const char* shown;
        bool lineMode;
    };
    const Case cases[] = {
        {"at a menu", "3", "1:DS 2:LSS 3:DAS >", false},
        {"at a prompt", "4", "Starting sector (1)? ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run;
        run.WaitFor(TopMenu);
        run.Type(c.keys);
        run.WaitFor(c.shown);
        run.WaitForLineMode(c.lineMode);
        run.Type("\x03");
        EXPECT_EQ(run.Finish(), 128 + SIGINT);
        run.ExpectSettingsRestored();
    }
}

TEST(TerminalPtyTest, EndOfInputAtAPromptEndsTheRunAndRestoresSettings) {
    PtyRun run;
    run.WaitFor(TopMenu);
    run.Type("31");
    run.WaitFor("Sector to display (1)? ");
    run.WaitForLineMode(true);
    run.Type("\x04");
    EXPECT_EQ(run.WaitFor(Closing), "\r\n");
    EXPECT_EQ(run.Finish(), 0);
    run.ExpectSettingsRestored();
}

TEST(TerminalPtyTest, SettingsAreRestoredAfterAFatalSignal) {
    struct Case {
        int signalNumber;
        const char* keys; // leading to the place where the signal arrives
        const char* shown;
        bool lineMode;
    };
    const Case cases[] = {
        {SIGSEGV, "3", "1:DS 2:LSS 3:DAS >", false},
        {SIGSEGV, "4", "Starting sector (1)? ", true},
        {SIGABRT, "3", "1:DS 2:LSS 3:DAS >", false},
        {SIGABRT, "31", "Sector to display (1)? ", true},
        {SIGBUS, "2", "1:DSwP 2:DSwpPT 3:AdjP", false},
        {SIGFPE, "4", "Starting sector (1)? ", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(strsignal(c.signalNumber)) + " at " + c.shown);
        PtyRun run({}, PtyStart::ForACrash);
        run.WaitFor(TopMenu);
        run.Type(c.keys);
        run.WaitFor(c.shown);
        run.WaitForLineMode(c.lineMode);
        EXPECT_NE(run.Now().c_lflag, run.Before().c_lflag);
        // The default action still ends the program.
        EXPECT_EQ(run.KillWith(c.signalNumber), 128 + c.signalNumber);
        run.ExpectSettingsRestored();
    }
}

// Nobody reads the console any more: the run must not go on reading keys it cannot answer.
TEST(ConsoleLostTest, AFailedConsoleWriteEndsTheRunWithItsWorkRescued) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/trip.Zbx", test::TripJournal);

    // Endless keys that only bring the menu back, and an output closed at the first menu.
    test::RunResult closed = test::RunProgramEndless({"", "trip.Zbx"}, 'x', TopMenu, dir);
    EXPECT_EQ(closed.status, 1);
    EXPECT_EQ(closed.errors, "Console output failed: " + std::string(std::strerror(EPIPE)) +
                                 ".\nInterrupted; universe saved to zorbix.Unv.save.\n");
    test::RunResult reload = test::RunProgram({"zorbix.Unv.save"}, "312\n10", dir);
    EXPECT_NE(reload.output.find("Ports: Depot, class 3\n"), std::string::npos) << reload.output;

    if (std::filesystem::exists("/dev/full")) {
        // The first line already fails, before anything is loaded.
        test::RunResult full = test::RunProgram({"trip", "trip.Zbx"}, "10", dir, {}, "/dev/full");
        EXPECT_EQ(full.status, 1);
        EXPECT_EQ(full.errors,
                  "Console output failed: " + std::string(std::strerror(ENOSPC)) + ".\n");
    }
}

// A journal imported at start-up leaves work that no file holds, so a signal that ends the
// run first writes it to a rescue file, which never replaces a file.
TEST(TerminalPtyTest, AnEndingSignalRescuesUnsavedWork) {
    struct Case {
        const char* name;
        int signalNumber; // SIGINT is typed as Ctrl-C
        const char* keys; // leading to the place where the signal arrives
        const char* shown;
        bool lineMode;
        bool earlierRescue; // trip.Unv.save exists before the run
    };
    const Case cases[] = {
        {"Ctrl-C at a menu", SIGINT, "3", "1:DS 2:LSS 3:DAS >", false, false},
        {"SIGTERM at a prompt", SIGTERM, "4", "Starting sector (1)? ", true, false},
        {"SIGALRM at the save question", SIGALRM, "10", "Save Universe? ", false, false},
        {"SIGHUP at a menu with an earlier rescue", SIGHUP, "2", "1:DSwP 2:DSwpPT 3:AdjP", false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string dir = test::MakeTempDir();
        test::WriteFile(dir + "/trip.Zbx", test::TripJournal);
        if (c.earlierRescue) {
            test::WriteFile(dir + "/trip.Unv.save", "kept");
        }
        PtyRun run({"trip", "trip.Zbx"}, PtyStart::AsIs, dir);
        run.WaitFor(TopMenu);
        run.Type(c.keys);
        run.WaitFor(c.shown);
        run.WaitForLineMode(c.lineMode);
        if (c.signalNumber == SIGINT) {
            run.Type("\x03");
        } else {
            kill(run.Pid(), c.signalNumber);
        }
        std::string rescue = c.earlierRescue ? "trip.Unv.save.1" : "trip.Unv.save";
        run.WaitFor("Interrupted; universe saved to " + rescue + ".\r\n");
        EXPECT_EQ(run.Finish(), 128 + c.signalNumber);
        run.ExpectSettingsRestored();
        if (c.earlierRescue) {
            EXPECT_EQ(test::ReadFile(dir + "/trip.Unv.save"), "kept");
        }
        // The rescue is an ordinary universe file that holds what the journal showed.
        test::RunResult reload = test::RunProgram({rescue}, "312\n10", dir);
        EXPECT_EQ(reload.status, 0);
        EXPECT_NE(reload.output.find("Ports: Depot, class 3\n"), std::string::npos)
            << reload.output;
    }
}

TEST(TerminalPtyTest, AnEndingSignalWithNothingUnsavedOnlyRestoresTheTerminal) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        std::string dir = test::MakeTempDir();
        PtyRun run({}, PtyStart::AsIs, dir);
        run.WaitFor(TopMenu);
        run.WaitForLineMode(false);
        EXPECT_EQ(run.KillWith(signalNumber), 128 + signalNumber);
        run.ExpectSettingsRestored();
        EXPECT_TRUE(std::filesystem::is_empty(dir));
    }
}

// Ctrl-Z and fg typed into a job-control shell, as a user does: the shell gets its terminal
// back, and after fg the menu or prompt shows again and takes keys as before.
TEST(TerminalPtyTest, StoppedAndContinuedTheRunGoesOnAsBefore) {
    struct Case {
        const char* name;
        const char* keys;
        const char* shown;
        bool lineMode;
        const char* answer; // typed after fg
        const char* next;   // what the answer leads to
    };
    const Case cases[] = {
        {"at a menu", "2", "1:DSwP 2:DSwpPT 3:AdjP", false, "x", TopMenu.c_str()},
        {"at a prompt", "31", "Sector to display (1)? ", true, "5\r", TopMenu.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run({}, PtyStart::InAShell);
        run.WaitFor(ShellPrompt);
        run.WaitForLineMode(false); // the shell's own line editor takes keys one by one
        run.Type(std::string(ZORBIX_BINARY) + "\r");
        run.WaitFor(TopMenu);
        run.Type(c.keys);
        run.WaitFor(c.shown);
        run.WaitForLineMode(c.lineMode);
        run.Type("\x1a");
        run.WaitFor("Stopped");
        run.WaitFor(ShellPrompt);
        run.WaitForLineMode(false);
        run.Type("fg\r");
        run.WaitFor(std::string("\r\n") + c.shown);
        run.WaitForLineMode(c.lineMode);
        run.Type(c.answer); // a menu key needs no Enter
        run.WaitFor(c.next);
        run.Type("10");
        run.WaitFor(Closing);
        run.WaitFor(ShellPrompt);
        run.Type("exit\r");
        EXPECT_EQ(run.Finish(), 0);
    }
}

} // namespace
} // namespace zorbix
