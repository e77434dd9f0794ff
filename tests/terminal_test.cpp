#include "test_support.h"

#include "system/ending.h"
#include "system/process.h"
#include "system/wait.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "terminal/terminal_testing.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

using test::PtyRun;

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
        for (char key = ReadKey().value(); key != '#'; key = ReadKey().value()) {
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

TEST_F(TerminalTest, ALineIsWrittenInOneGoAtItsEnd) {
    const std::size_t start = ConsoleWriteCalls();
    ConsoleWrite("Warps lead to: ");
    ConsoleWrite("2");
    ConsoleWrite(", {3}");
    EXPECT_EQ(ConsoleWriteCalls(), start);
    ConsoleEndLine();
    EXPECT_EQ(ConsoleWriteCalls(), start + 1);
    ConsoleWriteLine("Done.");
    EXPECT_EQ(ConsoleWriteCalls(), start + 2);
    ConsoleWrite("one\ntwo"); // what follows the line end may go with it
    EXPECT_EQ(ConsoleWriteCalls(), start + 3);
    ConsoleWrite("\rLevel  1 ... ");
    ConsoleEndLine();
    EXPECT_EQ(ConsoleWriteCalls(), start + 4);
    EXPECT_EQ(Output(), "Warps lead to: 2, {3}\nDone.\none\ntwo\rLevel  1 ... \n");
}

// Whatever waits for input first writes what the current line holds, so that a prompt is
// on the screen before its answer is typed.
TEST_F(TerminalTest, WaitingForInputWritesTheLineSoFar) {
    struct Case {
        const char* name;
        void (*wait)();
    };
    const Case cases[] = {
        {"key", [] { ReadKey(); }},
        {"key test", [] { KeyPressed(); }},
        {"line", [] { ReadConsoleLine(255); }},
        {"flush", [] { FlushConsole(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type("y\ny\n"); // enough for both waits of every kind
        ConsoleWrite("Save Universe? ");
        const std::size_t before = ConsoleWriteCalls();
        c.wait();
        EXPECT_EQ(ConsoleWriteCalls(), before + 1);
        c.wait(); // nothing left to write
        EXPECT_EQ(ConsoleWriteCalls(), before + 1);
        EXPECT_EQ(Output(), "Save Universe? ");
    }
}

TEST_F(TerminalTest, LineLongerThanTheGatheringIsWrittenWhole) {
    const std::string longLine(200 * 1024, 'x');
    ConsoleWrite("Warps lead to: ");
    ConsoleWrite(longLine);
    ConsoleEndLine();
    EXPECT_EQ(Output(), "Warps lead to: " + longLine + "\n");
}

// Sources besides standard input, as a followed journal or a timer joins the wait: a pipe
// whose bytes a look turns into keys, and a timer looked at when its time comes.
struct SourceProbe {
    int pipe[2] = {-1, -1};
    int timerLooks = 0;
    bool timerArmed = false;
};
SourceProbe probe;

bool LookAtPipe(char& key) {
    return read(probe.pipe[0], &key, 1) == 1;
}

int TimerWithin() {
    return probe.timerArmed ? 5 : -1;
}

bool LookAtTimer(char& key) {
    ++probe.timerLooks;
    probe.timerArmed = false;
    key = 't';
    return true;
}

TEST_F(TerminalTest, SourcesJoinTheOneWaitAndAreLookedAtFirst) {
    ASSERT_EQ(pipe(probe.pipe), 0);
    const int pipeSource = AddInputSource({probe.pipe[0], nullptr, LookAtPipe});
    const int timerSource = AddInputSource({-1, TimerWithin, LookAtTimer});
    EXPECT_EQ(AddInputSource({probe.pipe[0], nullptr, LookAtPipe}), pipeSource);

    Type("xy");
    ASSERT_EQ(write(probe.pipe[1], "p", 1), 1);
    EXPECT_EQ(ReadKey(), 'p'); // the sources are looked at before standard input is read
    EXPECT_EQ(ReadKey(), 'x');
    ASSERT_EQ(write(probe.pipe[1], "q", 1), 1);
    EXPECT_EQ(ReadConsoleLine(255), "yq"); // a line read looks at them too, keys kept in order

    UseScriptedConsole("", true); // nothing more from standard input for now
    EXPECT_FALSE(KeyPressed());
    probe.timerArmed = true; // a timer alone ends the wait when its time comes
    EXPECT_EQ(ReadKey(), 't');
    EXPECT_EQ(probe.timerLooks, 1);
    EXPECT_FALSE(KeyPressed());

    RemoveInputSource(pipeSource);
    RemoveInputSource(timerSource);
    ASSERT_EQ(write(probe.pipe[1], "r", 1), 1);
    probe.timerArmed = true;
    EXPECT_FALSE(KeyPressed()); // removed sources are looked at no more
    EXPECT_EQ(probe.timerLooks, 1);
    close(probe.pipe[0]);
    close(probe.pipe[1]);
    EXPECT_EQ(Output(), "");
}

// A line read beside a source that gives keys, as the follow reads questions beside the map
// window: the source's keys come alone, before the line and while it is not whole, and no
// byte typed is lost.
TEST_F(TerminalTest, ALineReadKeepsTheKeysOfTheSourcesApart) {
    ASSERT_EQ(pipe(probe.pipe), 0);
    const int source = AddInputSource({probe.pipe[0], nullptr, LookAtPipe});
    Type("nearest ore\nnear");
    auto read = [] {
        const std::optional<LineOrKey> got = ReadConsoleLineOrKey(255);
        if (!got) {
            return std::string("(end)");
        }
        return got->key ? "key " + std::string(1, *got->key) : "line " + got->line;
    };
    ASSERT_EQ(write(probe.pipe[1], "pl", 2), 2);
    EXPECT_EQ(read(), "key p");
    EXPECT_EQ(read(), "key l");
    EXPECT_EQ(read(), "line nearest ore");
    ASSERT_EQ(write(probe.pipe[1], "\r", 1), 1);
    EXPECT_EQ(read(), "key \r"); // the window's Enter is a key, not a line end
    EXPECT_EQ(read(), "line near");
    EXPECT_EQ(read(), "(end)");
    RemoveInputSource(source);
    close(probe.pipe[0]);
    close(probe.pipe[1]);
    EXPECT_EQ(Output(), "");
}

// The waits give the end of input as their result (no owner is called any more), and give
// it again to every wait after it, so that no loop can go on reading.
TEST_F(TerminalTest, EndOfInputIsWhatTheWaitGives) {
    struct Case {
        const char* name;
        const char* input;
        bool (*read)(); // whether the last read gave nothing
    };
    const Case cases[] = {
        {"key", "", [] { return !ReadKey(); }},
        {"key after keys", "ab", [] { return ReadKey() && ReadKey() && !ReadKey(); }},
        {"line", "", [] { return !ReadConsoleLine(255); }},
        {"line after a last line", "last",
         [] { return ReadConsoleLine(255) == "last" && !ReadConsoleLine(255); }},
        {"key waited for", "",
         [] {
             while (!KeyPressed()) {
             }
             return !ReadKey();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Type(c.input);
        EXPECT_TRUE(c.read());
        EXPECT_EQ(WaitRunEnd().cause, RunEndCause::EndOfInput);
        EXPECT_EQ(WaitRunEnd().status, 0);
        EXPECT_FALSE(ReadKey());
        EXPECT_FALSE(ReadConsoleLine(255));
        EXPECT_TRUE(KeyPressed());
        EXPECT_FALSE(ConsoleRunEnd()); // the input's end is not an end met by the console
    }
}

using test::SectorMenu;
using test::TopMenu;
const std::string Closing = test::ClosingLine + "\r\n";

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

// What the player sees of a control key at a menu: its echo is "?", so the next menu line
// comes whole, not eaten by an escape sequence.
TEST(TerminalPtyTest, ControlKeysAtAMenuEchoAsAQuestionMark) {
    PtyRun run;
    run.WaitFor(TopMenu);
    run.WaitForLineMode(false);
    run.Type("\x1b");
    EXPECT_EQ(run.WaitFor(TopMenu), " ?\r\n");
    run.Type("\x1b[A"); // a cursor key: three keys
    EXPECT_EQ(run.WaitFor(TopMenu), " ?\r\n");
    EXPECT_EQ(run.WaitFor(TopMenu), " [\r\n");
    EXPECT_EQ(run.WaitFor(TopMenu), " A\r\n");
    run.Type("\r");
    EXPECT_EQ(run.WaitFor(TopMenu), " ?\r\n");
    run.Type("10");
    EXPECT_EQ(run.WaitFor(Closing), " 1\r\n0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 0\r\n\r\n");
    EXPECT_EQ(run.Finish(), 0);
}

// A C1 control written as UTF-8 (C2 9D begins an operating system command, as escape "]"
// does) in a port name, a journal's name and a universe's name must not reach a terminal
// that reads UTF-8, nor one that does not: in a UTF-8 locale each is one "?".
TEST(TerminalPtyTest, AControlWrittenAsUtf8NeverReachesTheTerminal) {
    const std::string journalName = "g\xc2\x9d"
                                    "2;t\xc2\x9c.Zbx";
    const std::string universeName = "u\xc2\x9b"
                                     "7m.Unv";
    const std::string port = "X\xc2\x9d"
                             "0;PWNED\xc2\x9c";
    for (const char* locale : {"C.UTF-8", "C"}) {
        SCOPED_TRACE(locale);
        const bool utf8 = std::string(locale) != "C";
        const std::string dir = test::MakeTempDir();
        test::WriteFile(dir + "/" + journalName,
                        "Sector  : 5\r\nPorts   : " + port + ", 2\r\nWarps   : 6\r\n");
        PtyRun run({universeName, journalName}, test::PtyStart::AsIs, dir,
                   {std::string("LANG=") + locale, "LC_ALL", "LC_CTYPE"});
        const std::string start = run.WaitFor(TopMenu);
        EXPECT_NE(start.find(utf8 ? "Couldn't open Universe u?7m.Unv."
                                  : "Couldn't open Universe u\xc2?7m.Unv."),
                  std::string::npos)
            << start;
        EXPECT_NE(start.find(utf8 ? "Loading Journal from g?2;t?.Zbx."
                                  : "Loading Journal from g\xc2?2;t\xc2?.Zbx."),
                  std::string::npos)
            << start;
        run.WaitForLineMode(false);
        run.Type("31");
        const std::string asked = run.WaitFor("Sector to display (1)? ");
        run.Type("5\n");
        const std::string report = run.WaitFor(TopMenu);
        EXPECT_NE(
            report.find(utf8 ? "Ports: X?0;PWNED?, class 2" : "Ports: X\xc2?0;PWNED\xc2?, class 2"),
            std::string::npos)
            << report;
        // The rescue's line names the universe too.
        kill(run.Pid(), SIGTERM);
        const std::string end =
            run.WaitFor(utf8 ? "Interrupted; universe saved to u?7m.Unv.save.\r\n"
                             : "Interrupted; universe saved to u\xc2?7m.Unv.save.\r\n");
        EXPECT_EQ(run.Finish(), 128 + SIGTERM);
        for (const std::string& shown : {start, asked, report, end}) {
            for (int control = 0x80; control <= 0x9F; ++control) {
                EXPECT_EQ(shown.find({'\xc2', static_cast<char>(control)}), std::string::npos)
                    << "a C1 control reached the terminal: " << shown;
            }
        }
    }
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

// Each kind of question is on the screen before the program reads its answer: were it held
// back, the run would wait for keys that are typed only once the question shows.
TEST(TerminalPtyTest, EveryQuestionShowsBeforeItsAnswerIsRead) {
    std::string journal = test::MakeTempDir() + "/trip.Zbx";
    test::WriteFile(journal, test::TripJournal);
    PtyRun run({"none.Unv", journal});
    run.WaitFor(TopMenu);
    run.WaitForLineMode(false);
    run.Type("3");
    run.WaitFor(SectorMenu);
    run.Type("1");
    run.WaitFor("Sector to display (1)? ");
    run.WaitForLineMode(true);
    run.Type("2\r");
    EXPECT_THAT(run.WaitFor(TopMenu),
                testing::HasSubstr("Ports: Depot, class 3\r\nWarps lead to: {3}, (1)\r\n\r\n"));
    run.Type("10");
    run.WaitFor("Save Universe? ");
    run.WaitForLineMode(false);
    run.Type("n");
    run.WaitFor(Closing);
    EXPECT_EQ(run.Finish(), 0);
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

} // namespace
} // namespace zorbix
