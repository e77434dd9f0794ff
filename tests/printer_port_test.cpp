#include "test_support.h"

#include "system/printer_port.h"
#include "system/printer_port_testing.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

// Sets ZORBIX_PRINTER for one test and puts the old value back afterwards.
class PrinterPortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = test::MakeTempDir();
    }
    void TearDown() override {
        ClosePrinter(port_);
    }
    void Name(const char* destination) {
        environment_.Set("ZORBIX_PRINTER", destination);
    }
    void Name(const std::string& destination) {
        Name(destination.c_str());
    }
    bool Open() {
        std::string reason;
        bool opened = OpenPrinter(port_, reason);
        EXPECT_TRUE(opened) << reason;
        return opened;
    }
    bool Write(std::string_view bytes) {
        std::string reason;
        return WriteToPrinter(port_, bytes, reason);
    }

    test::EnvironmentGuard environment_;
    std::string dir_;
    PrinterPort port_;
};

TEST_F(PrinterPortTest, DestinationIsTheVariableWhenSetAndNotEmpty) {
    struct Case {
        const char* value; // nullptr: not set
        const char* destination;
    };
    const Case cases[] = {
        {nullptr, "zorbix.prn"},
        {"", "zorbix.prn"},
        {"out/printer.txt", "out/printer.txt"},
        {"|lp -o raw", "|lp -o raw"},
        {"|lp\x1b]0;x\x07", "|lp?]0;x?"}, // named in the console's lines, so cleaned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value == nullptr ? "unset" : c.value);
        Name(c.value);
        EXPECT_EQ(PrinterDestination(), c.destination);
    }
}

TEST_F(PrinterPortTest, DefaultFileIsInTheCurrentDirectory) {
    Name(nullptr);
    std::string before = std::filesystem::current_path().string();
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    bool opened = Open();
    bool written = opened && Write("bytes");
    ClosePrinter(port_);
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_TRUE(written);
    EXPECT_EQ(test::ReadFile(dir_ + "/zorbix.prn"), "bytes");
}

TEST_F(PrinterPortTest, FileIsCreatedOrAppendedTo) {
    std::string path = dir_ + "/printer";
    Name(path);
    ASSERT_TRUE(Open());
    EXPECT_TRUE(PrinterReady(port_));
    EXPECT_TRUE(Write("first\n"));
    EXPECT_EQ(test::ReadFile(path), "first\n"); // nothing is held back
    ClosePrinter(port_);
    EXPECT_FALSE(PrinterReady(port_));
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Write("second\n"));
    std::string reason;
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    EXPECT_EQ(test::ReadFile(path), "first\nsecond\n");
}

TEST_F(PrinterPortTest, DirectoryCannotBeOpened) {
    Name(dir_);
    std::string reason;
    EXPECT_FALSE(OpenPrinter(port_, reason));
    EXPECT_EQ(reason, std::strerror(EISDIR));
    EXPECT_FALSE(PrinterReady(port_));
    EXPECT_FALSE(Write("x"));
}

TEST_F(PrinterPortTest, NamedPipeWithoutAReaderFailsAtOnce) {
    std::string pipe = dir_ + "/spool";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    Name(pipe);
    std::string reason;
    EXPECT_FALSE(OpenPrinter(port_, reason));
    EXPECT_EQ(reason, std::strerror(ENXIO));
}

// Zorbix ignores SIGPIPE for itself; a command that inherited that would see its own
// pipelines fail with write errors instead of ending.
TEST_F(PrinterPortTest, CommandRunsWithBrokenPipesAtTheirDefault) {
    std::string mask = dir_ + "/ignored";
    Name("|grep SigIgn /proc/self/status > " + mask + "; cat > /dev/null");
    ASSERT_TRUE(Open());
    std::string reason;
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    std::string line = test::ReadFile(mask);
    ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
    unsigned long ignored = std::stoul(line.substr(7), nullptr, 16);
    EXPECT_EQ(ignored & (1ul << (SIGPIPE - 1)), 0u) << line;
}

TEST_F(PrinterPortTest, CommandTakesTheBytesOnItsInput) {
    std::string path = dir_ + "/from command";
    Name("|cat > '" + path + "'");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Write("line 1\n"));
    EXPECT_TRUE(Write("line 2\n"));
    std::string reason;
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    EXPECT_EQ(test::ReadFile(path), "line 1\nline 2\n");
}

TEST_F(PrinterPortTest, CommandThatEndedFailsTheWriteAndTheProgramGoesOn) {
    Name("|true");
    ASSERT_TRUE(Open());
    // More than a pipe holds, so the write must meet the ended command.
    const std::string block(4096, 'x');
    std::string reason;
    bool allWritten = true;
    for (int i = 0; i < 64 && allWritten; ++i) {
        allWritten = WriteToPrinter(port_, block, reason);
    }
    EXPECT_FALSE(allWritten);
    EXPECT_EQ(reason, std::strerror(EPIPE));
    EXPECT_FALSE(PrinterReady(port_));
    EXPECT_FALSE(Write("more"));
}

TEST_F(PrinterPortTest, ABlankCommandIsNotAvailable) {
    for (const char* destination : {"|", "|   ", "| \t "}) {
        SCOPED_TRACE(destination);
        Name(destination);
        std::string reason;
        EXPECT_FALSE(OpenPrinter(port_, reason));
        EXPECT_EQ(reason, "no command");
        EXPECT_FALSE(PrinterReady(port_));
    }
}

// A failed command says why in its own first line of output, standard output or error;
// only when it wrote nothing does its status say it.
TEST_F(PrinterPortTest, CloseTellsWhenTheCommandFailed) {
    struct Case {
        const char* command;
        const char* reason;
    };
    const Case cases[] = {
        // "exit status N" replaces the earlier "command ended with status N"
        {"|read line; exit 3", "exit status 3"},
        {"|read line; kill -TERM $$", "command ended by signal 15"},
        {"|read line; echo 'lp: Error - no default destination available.' >&2; exit 1",
         "lp: Error - no default destination available."},
        {"|read line; echo 'request id is lp-7'; echo 'then failed' >&2; exit 1",
         "request id is lp-7"},
        {"|read line; printf '\\n\\r\\nfirst words\\r\\nsecond\\n'; exit 2", "first words"},
        {"|read line; printf 'no line end'; exit 4", "no line end"},
        {"|read line; echo 'dying'; kill -TERM $$", "dying"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Name(c.command);
        ASSERT_TRUE(Open());
        EXPECT_TRUE(Write("taken\n"));
        std::string reason;
        EXPECT_FALSE(ClosePrinter(port_, reason));
        EXPECT_EQ(reason, c.reason);
        EXPECT_FALSE(PrinterReady(port_));
    }
}

TEST_F(PrinterPortTest, WhatACommandWritesIsNotTheReasonWhenItSucceeds) {
    std::string path = dir_ + "/printed";
    Name("|echo 'request id is lp-8 (1 file(s))'; echo 'a warning' >&2; cat > '" + path + "'");
    ASSERT_TRUE(Open());
    EXPECT_TRUE(Write("report\n"));
    std::string reason;
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    EXPECT_EQ(test::ReadFile(path), "report\n");
}

// The command's words reach the console: no control character of them may drive the
// terminal, the 8-bit ones included, while well-formed UTF-8 is text where the locale says so.
TEST_F(PrinterPortTest, AFailedCommandsWordsAreCleanedForTheConsole) {
    Name("|read line; printf 'bad\\033]2;title\\007 \\302\\233 \\233\\tend\\177\\n'; exit 1");
    struct Case {
        const char* lcAll;
        const char* lang;
        const char* reason;
    };
    // C2 9B is a control written as UTF-8, which a UTF-8 locale shows as one "?" now.
    const Case cases[] = {
        {nullptr, "C.UTF-8", "bad?]2;title? ? ?\tend?"},
        {nullptr, "en_GB.utf8", "bad?]2;title? ? ?\tend?"},
        {nullptr, "C", "bad?]2;title? \302? ?\tend?"},
        {nullptr, nullptr, "bad?]2;title? \302? ?\tend?"},
        {"C", "C.UTF-8", "bad?]2;title? \302? ?\tend?"},
        {"POSIX", nullptr, "bad?]2;title? \302? ?\tend?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll != nullptr ? c.lcAll : "-") + " " +
                     (c.lang != nullptr ? c.lang : "-"));
        environment_.Set("LC_ALL", c.lcAll);
        environment_.Set("LC_CTYPE", nullptr);
        environment_.Set("LANG", c.lang);
        // A run learns its locale once: each locale gets a process of its own.
        test::ChildResult child = test::InChild([this] {
            std::string reason;
            if (!OpenPrinter(port_, reason) || !WriteToPrinter(port_, "taken\n", reason)) {
                return "not printed: " + reason;
            }
            return ClosePrinter(port_, reason) ? std::string("delivered") : reason;
        });
        EXPECT_EQ(child.status, 0);
        EXPECT_EQ(child.report, c.reason);
    }
}

// A command that writes to a full disk or stops reading at once reports its own failure
// at the write that finds it gone.
TEST_F(PrinterPortTest, ACommandThatEndsAtOnceWithAFailureGivesItsReasonAtTheWrite) {
    Name("|echo 'lp: The printer or class does not exist.' >&2; exit 1");
    ASSERT_TRUE(Open());
    const std::string block(4096, 'x');
    std::string reason;
    bool allWritten = true;
    for (int i = 0; i < 64 && allWritten; ++i) {
        allWritten = WriteToPrinter(port_, block, reason);
    }
    EXPECT_FALSE(allWritten);
    EXPECT_EQ(reason, "lp: The printer or class does not exist.");
    EXPECT_FALSE(PrinterReady(port_));
    std::string closing;
    EXPECT_FALSE(ClosePrinter(port_, closing));
    EXPECT_EQ(closing, reason);
}

// A command that ends before it has taken what it was given stopped taking output, even
// when it ends well: a report cut to its first bytes is no report. One that takes it all,
// however late, got it.
TEST_F(PrinterPortTest, ACommandThatEndsWithOutputUntakenDidNotGetIt) {
    const std::string path = dir_ + "/got.txt";
    struct Case {
        std::string command;
        bool delivered;
        std::size_t kept;
    };
    const Case cases[] = {
        {"|head -c 10 > '" + path + "'", false, 10},
        {"|sleep 0.3; cat > '" + path + "'", true, 100 * 57},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        Name(c.command);
        ASSERT_TRUE(Open());
        for (int line = 0; line < 100; ++line) {
            ASSERT_TRUE(Write(std::string(56, 'a' + line % 26) + "\n"));
        }
        std::string reason;
        EXPECT_EQ(ClosePrinter(port_, reason), c.delivered);
        EXPECT_EQ(reason, c.delivered ? "" : std::strerror(EPIPE));
        EXPECT_EQ(test::ReadFile(path).size(), c.kept);
    }
}

// Whether the process behind a /proc folder is sleep in its sleep, within 10 seconds.
bool Asleep(const std::string& process) {
    for (int tries = 0; tries < 1000; ++tries) {
        std::ifstream name(process + "/comm");
        std::ifstream call(process + "/syscall");
        std::string comm;
        long number = -1;
        if (std::getline(name, comm) && comm == "sleep" && call >> number &&
            (number == SYS_clock_nanosleep || number == SYS_nanosleep)) {
            return true;
        }
        usleep(10000);
    }
    return false;
}

// Nothing the program holds open reaches the command, and its output is not the program's.
TEST_F(PrinterPortTest, ACommandGetsOnlyItsOwnThreeFiles) {
    int inherited[2];
    ASSERT_EQ(pipe(inherited), 0); // without close-on-exec, as a library might open one
    Name("|exec sleep 30");
    ASSERT_TRUE(Open());
    // The shell and then sleep open their libraries as they start; only the command once
    // asleep holds just what it was given.
    const std::string process = "/proc/" + std::to_string(port_.commandId);
    ASSERT_TRUE(Asleep(process)) << "the command never came to its sleep";
    const std::string folder = process + "/fd";
    std::vector<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        held.push_back(entry.path().filename().string());
    }
    std::sort(held.begin(), held.end());
    EXPECT_EQ(held, (std::vector<std::string>{"0", "1", "2"}));
    for (const char* standard : {"/1", "/2"}) {
        EXPECT_NE(std::filesystem::read_symlink(folder + standard),
                  std::filesystem::read_symlink(std::string("/proc/self/fd") + standard));
    }
    kill(port_.commandId, SIGTERM);
    close(inherited[0]);
    close(inherited[1]);
}

// A destination that takes nothing, however long it is given, and its command or device that
// never ends: the run goes on after the time limits, here shortened.
class PrinterTimeLimitTest : public PrinterPortTest {
  protected:
    void SetUp() override {
        PrinterPortTest::SetUp();
        SetPrinterTimeLimits(200, 300);
    }
    void TearDown() override {
        PrinterPortTest::TearDown();
        SetPrinterTimeLimits(30000, 5000);
    }
    // Writes far more than a pipe holds.
    bool WriteMuch(std::string& reason) {
        const std::string block(65536, 'x');
        for (int i = 0; i < 4; ++i) {
            if (!WriteToPrinter(port_, block, reason)) {
                return false;
            }
        }
        return true;
    }
};

TEST_F(PrinterTimeLimitTest, ACommandThatDoesNotReadFailsTheWriteAndIsLeftRunning) {
    Name("|exec sleep 30");
    ASSERT_TRUE(Open());
    std::string reason;
    EXPECT_FALSE(WriteMuch(reason));
    EXPECT_EQ(reason, PrinterNotAcceptingData);
    EXPECT_FALSE(PrinterReady(port_));
    pid_t command = port_.commandId;
    EXPECT_FALSE(ClosePrinter(port_, reason));
    EXPECT_EQ(reason, PrinterStillRunning);
    std::string process = "/proc/" + std::to_string(command);
    ASSERT_TRUE(std::filesystem::exists(process)); // not killed
    // Its end, when it comes, is collected: no zombie stays.
    kill(command, SIGTERM);
    for (int tries = 0; tries < 200 && std::filesystem::exists(process); ++tries) {
        usleep(10000);
    }
    EXPECT_FALSE(std::filesystem::exists(process));
}

// A command that writes much before it reads its input would wait for ever on a pipe no one
// reads, and stop taking the report.
TEST_F(PrinterTimeLimitTest, ACommandsOwnOutputIsReadWhileItsInputWaits) {
    SetPrinterTimeLimits(5000, 5000); // a busy machine may take a while; a stall takes for ever
    std::string path = dir_ + "/printed";
    Name("|head -c 1000000 /dev/zero; cat > '" + path + "'");
    ASSERT_TRUE(Open());
    std::string reason;
    EXPECT_TRUE(WriteMuch(reason)) << reason;
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    EXPECT_EQ(test::ReadFile(path), std::string(4 * 65536, 'x'));
}

TEST_F(PrinterTimeLimitTest, ADeviceThatTakesNothingFailsTheWrite) {
    std::string device = dir_ + "/device";
    ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
    int reader = open(device.c_str(), O_RDONLY | O_NONBLOCK); // there, but never reading
    ASSERT_GE(reader, 0);
    Name(device);
    ASSERT_TRUE(Open());
    std::string reason;
    EXPECT_FALSE(WriteMuch(reason));
    EXPECT_EQ(reason, PrinterNotAcceptingData);
    EXPECT_TRUE(ClosePrinter(port_, reason)) << reason;
    close(reader);
}

int waitsBeforeStop = 0;

bool StopAfterWaits() {
    return waitsBeforeStop-- <= 0;
}

TEST_F(PrinterTimeLimitTest, AWaitingWriteStopsWhenTheCallerSaysSoAndThePortStaysReady) {
    SetPrinterTimeLimits(60000, 300); // the stop must come long before this limit
    Name("|exec sleep 30");
    ASSERT_TRUE(Open());
    waitsBeforeStop = 3;
    const std::string block(65536, 'x');
    std::string reason;
    bool written = true;
    for (int i = 0; i < 4 && written; ++i) {
        written = WriteToPrinter(port_, block, reason, StopAfterWaits);
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, PrinterWaitStopped);
    EXPECT_TRUE(PrinterReady(port_));
    kill(port_.commandId, SIGTERM);
}

// The whole program: what a printer command says goes neither to standard output nor to
// standard error, and a command left running does not hold the program's output open, so
// a reader of that output sees its end with the program's.
TEST(PrinterRunTest, ACommandsOutputStaysOffTheConsoleAndAFailedOneSaysWhy) {
    struct Case {
        std::string command;
        std::string told; // the console's line about the printer, empty for none
    };
    const std::string failing =
        "|echo 'lp: Error - scheduler not responding' >&2; echo more >&2; cat >/dev/null; exit 1";
    const Case cases[] = {
        {"|echo 'request id is lp-9 (1 file(s))'; echo warned >&2; cat > printed", ""},
        {failing, "Printer not available: " + failing + ": lp: Error - scheduler not responding\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const std::string dir = test::MakeTempDir();
        test::RunResult run =
            test::RunProgram({}, "14\n14\n10", dir, {"ZORBIX_PRINTER=" + c.command});
        EXPECT_EQ(run.status, 0);
        // The lines the commands write, which the told line names only within the command.
        for (const std::string words : {"request id is lp-9 (1 file(s))", "warned",
                                        "lp: Error - scheduler not responding", "more"}) {
            EXPECT_EQ(run.output.find("\n" + words + "\n"), std::string::npos) << run.output;
            EXPECT_EQ(run.errors.find(words), std::string::npos) << run.errors;
        }
        std::size_t line = run.output.find("Printer not available");
        if (c.told.empty()) {
            EXPECT_EQ(line, std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find(c.told), std::string::npos) << run.output;
        }
    }
}

// A report to a command that takes its first bytes and ends: the line says so, once, at the
// write that finds the command gone or when the printer is closed at the end of the run.
TEST(PrinterRunTest, AReportCutShortByTheCommandSaysThePrinterIsNotAvailable) {
    const std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/sample.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    const std::string command = "|head -c 10 > got.txt";
    test::RunResult run = test::RunProgram({"sample"},
                                           "1433"
                                           "10",
                                           dir, {"ZORBIX_PRINTER=" + command});
    EXPECT_EQ(run.status, 0);
    const std::string told = "Printer not available: " + command + ": Broken pipe\n";
    EXPECT_NE(run.output.find(told), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(told), run.output.rfind(told)) << run.output;
    EXPECT_EQ(test::ReadFile(dir + "/got.txt").size(), 10u);
}

// Whether the process is alive: there, and not a zombie that no one has collected.
bool Running(pid_t process) {
    const std::string status = test::ReadFile("/proc/" + std::to_string(process) + "/stat");
    std::size_t name = status.rfind(')');
    return name != std::string::npos && name + 2 < status.size() && status[name + 2] != 'Z';
}

TEST(PrinterRunTest, ACommandLeftRunningDoesNotHoldTheProgramsOutput) {
    const std::string dir = test::MakeTempDir();
    const std::string command = "cd '" + dir + "' && printf '14\\n10' | " +
                                "ZORBIX_PRINTER='|echo $$ > command.pid; exec sleep 30' '" +
                                ZORBIX_BINARY + "' 2>&1 | cat > console";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The reader has seen the end of the output; the command sleeps on.
    const std::string pid = test::ReadFile(dir + "/command.pid");
    ASSERT_FALSE(pid.empty());
    const pid_t sleeper = std::stoi(pid);
    EXPECT_TRUE(Running(sleeper));
    kill(sleeper, SIGTERM);
    const std::string console = test::ReadFile(dir + "/console");
    EXPECT_NE(console.find("Printer not available: |echo $$ > command.pid; exec sleep 30: "
                           "still running\n"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(test::ClosingLine), std::string::npos) << console;
}

} // namespace
} // namespace zorbix
