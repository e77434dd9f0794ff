#include "test_support.h"

#include "platform/printer_port.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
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
        const char* old = std::getenv("ZORBIX_PRINTER");
        if (old != nullptr) {
            saved_ = old;
        }
        dir_ = test::MakeTempDir();
    }
    void TearDown() override {
        ClosePrinter(port_);
        if (saved_) {
            setenv("ZORBIX_PRINTER", saved_->c_str(), 1);
        } else {
            unsetenv("ZORBIX_PRINTER");
        }
    }
    void Name(const std::string& destination) {
        setenv("ZORBIX_PRINTER", destination.c_str(), 1);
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

    std::optional<std::string> saved_;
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
        if (c.value == nullptr) {
            unsetenv("ZORBIX_PRINTER");
        } else {
            Name(c.value);
        }
        EXPECT_EQ(PrinterDestination(), c.destination);
    }
}

TEST_F(PrinterPortTest, DefaultFileIsInTheCurrentDirectory) {
    unsetenv("ZORBIX_PRINTER");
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

} // namespace
} // namespace zorbix
