#include "test_support.h"

#include "reports/report_output.h"
#include "reports/statistics.h"
#include "system/printer_port_testing.h"
#include "terminal/console_text.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <algorithm>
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
        dir_ = test::MakeTempDir();
        printerFile_ = dir_ + "/printer";
        UsePrinter(printerFile_);
    }
    void UsePrinter(const std::string& destination) {
        environment_.Set("ZORBIX_PRINTER", destination.c_str());
    }
    std::string Printed() {
        return test::ReadFile(printerFile_);
    }

    test::EnvironmentGuard environment_;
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

TEST_F(ReportOutputTest, ACommandOfNothingButBlanksIsNotAvailable) {
    for (const std::string destination : {"|", "|  "}) {
        UsePrinter(destination);
        ToggleReportOutput();
        EXPECT_FALSE(ReportToPrinter());
        EXPECT_EQ(Output(), "Printer not available: " + destination + ": no command\n");
        WriteSampleReport();
        EXPECT_EQ(Output(), SampleReport);
    }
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
    // It takes the whole report, so that no write can meet it ended however late it starts.
    const std::string destination = "|read line; cat > /dev/null; exit 3";
    UsePrinter(destination);
    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    WriteSampleReport();
    EXPECT_EQ(Output(), "");
    ToggleReportOutput();
    EXPECT_FALSE(ReportToPrinter());
    // a failed command that wrote nothing now tells its status as "exit status N"
    EXPECT_EQ(Output(), "Printer not available: " + destination + ": exit status 3\n");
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
    // Its output goes elsewhere, so that the test's own output ends when the test does.
    const std::string command = "|exec sleep 30 >/dev/null 2>&1";
    UsePrinter(command);
    ToggleReportOutput();
    ToggleReportOutput();
    EXPECT_EQ(Output(), "Printer not available: " + command + ": still running\n");
    // A report that the command never takes stops, and both are told.
    ToggleReportOutput();
    BeginReport();
    for (int line = 0; line < 10000 && ReportToPrinter(); ++line) {
        ReportWriteLine("Sector: 123 45, 67 some text to fill the pipe");
    }
    EXPECT_FALSE(ReportToPrinter());
    EXPECT_EQ(Output(), "Printer not available: " + command + ": not accepting data\n" +
                            "Printer not available: " + command + ": still running\n");
    SetPrinterTimeLimits(30000, 5000);
}

// Every sector scanned and placed, with a port, now and then a planet, a warp to the next
// sector and a few more, some of them one way.
void FillUniverse() {
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        SectorRecord& sector = Universe[number];
        sector.scanned = 1;
        sector.portClass = static_cast<PortClass>(number % 9);
        sector.portName = "Port " + std::to_string(number);
        sector.planetName = number % 7 == 0 ? "Planet " + std::to_string(number) : "";
        sector.mapLevel = 1;
        sector.mapX = static_cast<std::int16_t>(number % 50);
        sector.mapY = static_cast<std::int16_t>(number / 50);
        AddWarp(sector, static_cast<SectorNumber>(number % MaxSector + 1));
        for (int step = 1; step <= number % 5; ++step) {
            AddWarp(sector, static_cast<SectorNumber>((number * 37 + step * 101) % MaxSector + 1));
        }
    }
}

long LinesOf(const std::string& text) {
    return std::count(text.begin(), text.end(), '\n');
}

TEST_F(ReportOutputTest, PrinterTakesEachLineOfAReportInOneWrite) {
    FillUniverse();
    const std::size_t consoleWrites = ConsoleWriteCalls();
    BeginReport();
    ListKnownSectors();
    const std::string onTheConsole = Output();
    ASSERT_GT(LinesOf(onTheConsole), 4000);
    EXPECT_EQ(ConsoleWriteCalls() - consoleWrites, static_cast<std::size_t>(LinesOf(onTheConsole)));

    ToggleReportOutput();
    ASSERT_TRUE(ReportToPrinter());
    const long before = test::WriteCallsSoFar();
    ASSERT_GE(before, 0) << "the kernel's count of write calls cannot be read";
    BeginReport();
    ListKnownSectors();
    const long writes = test::WriteCallsSoFar() - before;
    EXPECT_EQ(Printed(), onTheConsole);
    EXPECT_EQ(writes, LinesOf(onTheConsole));
    EXPECT_EQ(Output(), "");
}

// The whole program, every report of a full universe on standard output: the menus, prompts
// and echoes add a few writes, the reports about one a line.
TEST_F(ReportOutputTest, EveryReportOfAFullUniverseTakesAboutOneWriteALine) {
    FillUniverse();
    const std::string universe = dir_ + "/full.Unv";
    char menuChoice = '1';
    SaveUniverse(menuChoice, universe, true);
    Output();
    const std::string keys = "21"
                             "220"
                             "221"
                             "222"
                             "223"
                             "224"
                             "225"
                             "2303"
                             "2345"
                             "31500\n"
                             "32"
                             "33"
                             "41\n999\n"
                             "5"
                             "10";
    test::RunResult run = test::RunProgram({universe}, keys, dir_);
    EXPECT_EQ(run.status, 0);
    const long lines = LinesOf(run.output);
    ASSERT_GT(lines, 10000);
    ASSERT_GE(run.writeCalls, 0) << "the kernel's count of write calls cannot be read";
    EXPECT_LE(run.writeCalls * 10, lines * 12)
        << run.writeCalls << " writes, " << lines << " lines";
}

// A parent that leaves the ends of its children ignored (as some launchers do) passes that
// on; the run collects its printer command's end all the same.
TEST(ReportOutputRunTest, APrinterCommandEndsWellUnderAParentThatIgnoresChildren) {
    const std::string dir = test::MakeTempDir();
    const std::string command =
        "cd '" + dir + "' && printf '14\\n14\\n10' | " +
        "ZORBIX_PRINTER='|cat > printed' bash -c 'trap \"\" CHLD; exec \"$0\"' " + "'" +
        ZORBIX_BINARY + "' > console 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    const std::string console = test::ReadFile(dir + "/console");
    EXPECT_EQ(console.find("Printer not available"), std::string::npos) << console;
    EXPECT_NE(console.find(test::ClosingLine), std::string::npos) << console;
}

} // namespace
} // namespace zorbix
