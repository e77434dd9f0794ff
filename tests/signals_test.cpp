#include "test_support.h"

#include "console/run_end.h"
#include "journal/loader.h"
#include "reports/report_output.h"
#include "system/signals.h"
#include "terminal/console_input.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace zorbix {
namespace {

using test::PtyRun;
using test::PtyStart;
using test::ShellPrompt;
using test::TopMenu;
const std::string Closing = test::ClosingLine + "\r\n";

TEST(SignalsTest, SettingsAreRestoredWhenInterrupted) {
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

TEST(SignalsTest, SettingsAreRestoredAfterAFatalSignal) {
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

// A journal imported at start-up leaves work that no file holds, so a signal that ends the
// run first writes it to a rescue file, which never replaces a file.
TEST(SignalsTest, AnEndingSignalRescuesUnsavedWork) {
    struct Case {
        const char* name;
        int signalNumber; // SIGINT is typed as Ctrl-C
        const char* keys; // leading to the place where the signal arrives
        const char* shown;
        bool lineMode;
        bool earlierRescue; // trip.Unv.save exists before the run
        int times = 1;      // how often the signal is sent
    };
    const Case cases[] = {
        {"Ctrl-C at a menu", SIGINT, "3", "1:DS 2:LSS 3:DAS >", false, false},
        {"SIGTERM at a prompt", SIGTERM, "4", "Starting sector (1)? ", true, false},
        {"SIGALRM at the save question", SIGALRM, "10", "Save Universe? ", false, false},
        {"SIGHUP at a menu with an earlier rescue", SIGHUP, "2", "1:DSwP 2:DSwpPT 3:AdjP", false,
         true},
        // A closed terminal: the shell passes its hang-up on, then the kernel sends another.
        {"SIGHUP twice at a prompt", SIGHUP, "4", "Starting sector (1)? ", true, false, 2},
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
            for (int time = 0; time < c.times; ++time) {
                kill(run.Pid(), c.signalNumber);
            }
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

// The folder the run was started in is removed from outside: the rescue goes to the home
// folder. Where no place can take it, the line says why for each place tried.
TEST(SignalsTest, TheRescueTriesTheHomeFolderAndNamesTheReasonOfEachPlace) {
    for (bool homeThere : {true, false}) {
        SCOPED_TRACE(homeThere ? "home folder there" : "home folder gone");
        const std::string dir = test::MakeTempDir() + "/play";
        const std::string home = test::MakeTempDir() + (homeThere ? "" : "/gone");
        std::filesystem::create_directory(dir);
        test::WriteFile(dir + "/trip.Zbx", test::TripJournal);
        PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, dir, {"HOME=" + home});
        run.WaitFor(TopMenu);
        std::filesystem::remove_all(dir);
        run.Type("\x03");
        if (homeThere) {
            run.WaitFor("Interrupted; universe saved to " + home + "/zorbix.Unv.save.\r\n");
        } else {
            const std::string gone = std::strerror(ENOENT);
            run.WaitFor("Interrupted; universe not saved: zorbix.Unv.save: " + gone + "; " + home +
                        "/zorbix.Unv.save: " + gone + ".\r\n");
        }
        EXPECT_EQ(run.Finish(), 128 + SIGINT);
        if (homeThere) {
            test::RunResult reload = test::RunProgram({home + "/zorbix.Unv.save"}, "312\n10", home);
            EXPECT_NE(reload.output.find("Ports: Depot, class 3\n"), std::string::npos)
                << reload.output;
        }
    }
}

TEST(SignalsTest, AnEndingSignalWithNothingUnsavedOnlyRestoresTheTerminal) {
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
TEST(SignalsTest, StoppedAndContinuedTheRunGoesOnAsBefore) {
    struct Case {
        const char* name;
        const char* keys;
        const char* shown;
        bool lineMode;
        const char* answer; // typed after fg
        const char* next;   // what the answer leads to
        // Typed once the prompt shown waits for a line, as a player types, and what it leads to.
        const char* typedAtPrompt = nullptr;
        const char* shownAfterPrompt = nullptr;
    };
    const Case cases[] = {
        {"at a menu", "2", "1:DSwP 2:DSwpPT 3:AdjP", false, "x", TopMenu.c_str()},
        {"at a prompt", "31", "Sector to display (1)? ", true, "5\r", TopMenu.c_str()},
        // Sector 4 is unknown, so its report prints nothing between the answer and the menu:
        // the prompt left behind must not be written again.
        {"at the menu after a prompt", "31", "Sector to display (1)? ", true, "x", TopMenu.c_str(),
         "4\r", TopMenu.c_str()},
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
        const char* shown = c.shown;
        bool lineMode = c.lineMode;
        if (c.typedAtPrompt != nullptr) {
            run.Type(c.typedAtPrompt);
            shown = c.shownAfterPrompt;
            lineMode = false;
            run.WaitFor(shown);
            run.WaitForLineMode(lineMode);
        }
        run.Type("\x1a");
        run.WaitFor("Stopped");
        run.WaitFor(ShellPrompt);
        run.WaitForLineMode(false);
        run.Type("fg\r");
        const std::string resumed = run.WaitFor(std::string("\r\n") + shown);
        EXPECT_EQ(resumed.find("Sector to display"), std::string::npos) << resumed;
        run.WaitForLineMode(lineMode);
        run.Type(c.answer); // a menu key needs no Enter
        run.WaitFor(c.next);
        run.Type("10");
        run.WaitFor(Closing);
        run.WaitFor(ShellPrompt);
        run.Type("exit\r");
        EXPECT_EQ(run.Finish(), 0);
    }
}

// The rescue's own line can fail to reach a console that is gone: the run then ends as the
// signal asked, and the rescue is not made a second time under the next name.
TEST(SignalsTest, AConsoleLostDuringTheRescueEndsTheRunWithoutASecondRescue) {
    const std::string dir = test::MakeTempDir();
    test::ChildResult child = test::InChild([&] {
        static std::string universe;
        universe = dir + "/u.Unv";
        // The console fails at the rescue's line: standard output is a full disk.
        const int full = open("/dev/full", O_WRONLY);
        dup2(full, STDOUT_FILENO);
        BeginRun({[] { return true; }, []() -> const std::string& { return universe; }});
        raise(SIGTERM);
        EndRunIfDue(); // the signal is now a query that the console acts on
        return std::string("the run went on");
    });
    EXPECT_EQ(child.status, 128 + SIGTERM);
    EXPECT_TRUE(std::filesystem::exists(dir + "/u.Unv.save"));
    EXPECT_FALSE(std::filesystem::exists(dir + "/u.Unv.save.1")); // no second rescue
}

// A signal that comes while a universe file is read stops the reading between its blocks;
// the keys already waiting never answer a question after it, and the work is rescued.
TEST(SignalsTest, ASignalDuringAUniverseLoadIsActedOnBeforeTheKeysWaiting) {
    const std::string dir = test::MakeTempDir();
    std::string big = std::string("\x06Zorbix\x05\x00", 9);
    for (int entry = 0; entry < 100000; ++entry) {
        big += std::string("\x00\x01\x00\x00\x00\x02\x00\x00", 8);
    }
    test::WriteFile(dir + "/big.Unv", big);
    test::ChildResult child = test::InChild([&] {
        static std::string universe;
        universe = dir + "/big.Unv";
        BeginRun({[] { return true; }, []() -> const std::string& { return universe; }});
        UseScriptedConsole("10y\n\n"); // Quit, save, Enter: already typed
        InitUniverse();
        Universe[5].scanned = 1; // work that no file holds
        raise(SIGTERM);
        const bool loaded = LoadUniverse(universe, true);
        const std::string said = TakeConsoleOutput();
        if (ReadKeyOrEnd() != '1') { // the wait gives the signal's end, and the console ends
            return std::string("no key");
        }
        return std::string(loaded ? "loaded" : "stopped") + ", the keys answered: " + said;
    });
    EXPECT_EQ(child.status, 128 + SIGTERM);
    EXPECT_EQ(child.report, "");
    EXPECT_EQ(test::ReadFile(dir + "/big.Unv"), big); // not saved over by the keys' Quit
    EXPECT_TRUE(std::filesystem::exists(dir + "/big.Unv.save"));
}

// A signal during a journal import or while the printer does not take a report stops that
// work between its steps without a word of its own; the console then ends the run, the
// keys already waiting unanswered and the work rescued.
TEST(SignalsTest, ASignalStopsAnImportOrAPrintSilentlyAndTheConsoleEndsTheRun) {
    struct Case {
        const char* name;
        std::string (*work)(const std::string& dir); // gives what the console was told
        const char* said;                            // after the folder's name
    };
    const Case cases[] = {
        {"journal import",
         [](const std::string& dir) {
             test::WriteFile(dir + "/a.Zbx", test::TripJournal);
             test::WriteFile(dir + "/b.Zbx", test::TripJournal);
             const bool scanned = LoadJournal(dir + "/?.Zbx");
             return std::string(scanned ? "scanned\n" : "") + TakeConsoleOutput();
         },
         "/a.Zbx.\n"},
        {"report to a printer that takes nothing",
         [](const std::string& /*dir*/) {
             setenv("ZORBIX_PRINTER", "|sleep 3", 1); // reads nothing, then ends
             OpenReportOutput();
             ToggleReportOutput();
             BeginReport();
             ReportWriteLine(std::string(1 << 20, 'x')); // more than a pipe holds
             ReportWriteLine("Next line");
             return TakeConsoleOutput();
         },
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = test::MakeTempDir();
        test::ChildResult child = test::InChild([&] {
            static std::string universe;
            universe = dir + "/u.Unv";
            BeginRun({[] { return true; }, []() -> const std::string& { return universe; }});
            UseScriptedConsole("10y\n\n"); // Quit, save, Enter: already typed
            InitUniverse();
            raise(SIGTERM);
            test::WriteFile(dir + "/said", c.work(dir)); // the end goes on writing
            EndRunIfDue();
            return std::string("the run went on");
        });
        EXPECT_EQ(child.status, 128 + SIGTERM) << child.report;
        EXPECT_TRUE(std::filesystem::exists(dir + "/u.Unv.save"));
        EXPECT_FALSE(std::filesystem::exists(dir + "/u.Unv")); // the keys saved nothing
        EXPECT_EQ(test::ReadFile(dir + "/said"),
                  c.said != nullptr ? "Loading Journal from " + dir + c.said : "");
    }
}

} // namespace
} // namespace zorbix
