#include "test_support.h"

#include "platform/printer_port.h"
#include "platform/printer_port_testing.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

TEST_F(PrinterPortTest, CloseTellsWhenTheCommandFailed) {
    struct Case {
        const char* command;
        const char* reason;
    };
    const Case cases[] = {
        {"|read line; exit 3", "command ended with status 3"},
        {"|read line; kill -TERM $$", "command ended by signal 15"},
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

} // namespace
} // namespace zorbix
