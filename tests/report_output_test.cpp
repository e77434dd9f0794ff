#include "test_support.h"

#include "console/report_output.h"
#include "platform/printer_port_testing.h"
#include "platform/terminal.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

namespace zorbix {
namespace {

// Reports on the scripted console, the printer named through ZORBIX_PRINTER.
class ReportOutputTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        const char* old = std::getenv("ZORBIX_PRINTER");
        if (old != nullptr) {
            saved_ = old;
        }
        dir_ = test::MakeTempDir();
        printerFile_ = dir_ + "/printer";
        UsePrinter(printerFile_);
    }
    void TearDown() override {
        test::ConsoleTest::TearDown();
        if (saved_) {
            setenv("ZORBIX_PRINTER", saved_->c_str(), 1);
        } else {
            unsetenv("ZORBIX_PRINTER");
        }
    }
    void UsePrinter(const std::string& destination) {
        setenv("ZORBIX_PRINTER", destination.c_str(), 1);
    }
    std::string Printed() {
        return test::ReadFile(printerFile_);
    }

    std::optional<std::string> saved_;
    std::string dir_;
    std::string printerFile_;
};

void WriteSampleReport() {
    BeginReport();
    ReportWrite("Sector: ");
    ReportWriteNumber(12);
    ReportWrite(" ");
    ReportWriteNumber(-55);
    ReportEndLine();
    ReportWriteLine("Warps lead to: 2");
}

const std::string SampleReport = "Sector: 12 -55\nWarps lead to: 2\n";

TEST_F(ReportOutputTest, ReportsStartOnTheConsole) {
    EXPECT_FALSE(ReportToPrinter());
    WriteSampleReport();
    EXPECT_EQ(Output(), SampleReport);
    EXPECT_EQ(Printed(), "");
}

TEST_F(ReportOutputTest, TwoTogglesSendNothingToThePrinter) {
    test::WriteFile(printerFile_, "earlier output\n");
    ToggleReportOutput();
    EXPECT_TRUE(ReportToPrinter());
    ToggleReportOutput();
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Printed(), "earlier output\n");
    EXPECT_EQ(Output(), ""); // no notice of the change either
    WriteSampleReport();
    EXPECT_EQ(Output(), SampleReport);
}

TEST_F(ReportOutputTest, ReportOnThePrinterShowsNothingOfItselfOnTheConsole) {
    ToggleReportOutput();
    ConsoleWrite("Sector to display (1)? ");
    WriteSampleReport();
    ConsoleWriteLine("menu");
    EXPECT_EQ(Output(), "Sector to display (1)? menu\n");
    EXPECT_EQ(Printed(), SampleReport); // passed on at once, before any close
    ToggleReportOutput();
    WriteSampleReport();
    EXPECT_EQ(Output(), SampleReport);
    EXPECT_EQ(Printed(), SampleReport);
}

TEST_F(ReportOutputTest, PrinterThatCannotBeOpenedLeavesReportsOnTheConsole) {
    UsePrinter(dir_);
    ToggleReportOutput();
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(), "Printer not available: " + dir_ + ": " + std::strerror(EISDIR) + "\n");
    WriteSampleReport();
    EXPECT_EQ(Output(), SampleReport);
    // The next toggle tries the printer again.
    UsePrinter(printerFile_);
    ToggleReportOutput();
    EXPECT_TRUE(ReportToPrinter());
    WriteSampleReport();
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(Printed(), SampleReport);
}

TEST_F(ReportOutputTest, CommandTakesTheReport) {
    std::string path = dir_ + "/piped";
    UsePrinter("|cat > '" + path + "'");
    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    WriteSampleReport();
    ToggleReportOutput();
    EXPECT_EQ(test::ReadFile(path), SampleReport);
    EXPECT_EQ(Output(), "");
}

TEST_F(ReportOutputTest, FailedWriteStopsTheReportAndReturnsReportsToTheConsole) {
    const std::string destination = "|true";
    UsePrinter(destination);
    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    ConsoleWrite("Sector to display (1)? ");
    BeginReport();
    // More than a pipe holds, so a write must meet the ended command.
    const std::string line(63, 'x');
    for (int i = 0; i < 4096; ++i) {
        ReportWriteLine(line);
    }
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(), "Sector to display (1)? \nPrinter not available: " + destination + ": " +
                            std::strerror(EPIPE) + "\n");
    WriteSampleReport();
    EXPECT_EQ(Output(), SampleReport);
}

TEST_F(ReportOutputTest, PrinterThatFailsOnClosingIsReported) {
    const std::string destination = "|read line; exit 3";
    UsePrinter(destination);
    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    WriteSampleReport();
    EXPECT_EQ(Output(), "");
    ToggleReportOutput();
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(),
              "Printer not available: " + destination + ": command ended with status 3\n");
}

TEST_F(ReportOutputTest, ShutdownClosesThePrinter) {
    std::string path = dir_ + "/piped";
    UsePrinter("|cat > '" + path + "'");
    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    WriteSampleReport();
    CloseReportOutput();
    // The command has been waited for, so all it got is in the file, and nothing more came.
    EXPECT_EQ(test::ReadFile(path), SampleReport);
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(), "");
}

TEST_F(ReportOutputTest, APrinterCommandLeftRunningIsToldOnTheConsole) {
    SetPrinterTimeLimits(200, 300);
    UsePrinter("|sleep 30");
    ToggleReportOutput();
    ToggleReportOutput();
    EXPECT_EQ(Output(), "Printer not available: |sleep 30: still running\n");
    // A report that the command never takes stops, and both are told.
    ToggleReportOutput();
    BeginReport();
    for (int line = 0; line < 10000 && ReportToPrinter(); ++line) {
        ReportWriteLine("Sector: 123 45, 67 some text to fill the pipe");
    }
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(), "Printer not available: |sleep 30: not accepting data\n"
                        "Printer not available: |sleep 30: still running\n");
    SetPrinterTimeLimits(30000, 5000);
}

} // namespace
} // namespace zorbix
