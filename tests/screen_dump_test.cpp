#include "test_support.h"

#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "map/screen_dump.h"
#include "map/screen_dump_testing.h"
#include "system/printer_port_testing.h"
#include "terminal/console_input.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbix {
namespace {

// Bands printed before a key arrives; negative for none at all.
int bandsBeforeKey = -1;

bool KeyAfterBands() {
    if (bandsBeforeKey < 0) {
        return false;
    }
    return bandsBeforeKey-- == 0;
}

const std::string SpacingForGraphics = "\x1b"
                                       "A\x08";
const std::string EndOfDump = "\r\n\x1b"
                              "A\x0c";

std::string BandCommand(int mode, int columns) {
    return std::string{27, '*', static_cast<char>(mode), static_cast<char>(columns % 256),
                       static_cast<char>(columns / 256)};
}

// An open test screen, the printer in a file of a temporary folder and no key waiting.
class ScreenDumpTest : public test::ConsoleTest {
  protected:
    test::EnvironmentGuard environment_;
    void SetUp() override {
        test::ConsoleTest::SetUp();
        printerPath = test::MakeTempDir() + "/printer";
        environment_.Set("ZORBIX_PRINTER", printerPath.c_str());
        bandsBeforeKey = -1;
        SetDumpKeyTest(KeyAfterBands);
        Open(TestScreen{640, 200, 15, Ega64Driver, 0});
    }
    void TearDown() override {
        SetDumpKeyTest(nullptr);
        CloseGraph();
        GraphResult();
        RecordGraphicsCalls(false);
        ClearRecordedGraphicsCalls();
        UseScreenSink(WindowSink);
        test::ConsoleTest::TearDown();
    }
    static void Open(const TestScreen& screen) {
        UseTestScreen(screen);
        std::int16_t driver = DetectDriver;
        std::int16_t mode = 0;
        InitGraph(driver, mode, "");
        ASSERT_EQ(GraphResult(), GraphOk);
    }
    std::string Printed() const {
        return test::ReadFile(printerPath);
    }
    std::string printerPath;
};

TEST_F(ScreenDumpTest, BlackScreenOf640By200PrintsTwentyFiveEmptyBands) {
    PrintScreenEpson(Ega64Driver);
    std::string expected = SpacingForGraphics;
    for (int band = 0; band < 25; ++band) {
        expected += "\x1b*\x04\x80\x02" + std::string(640, '\0') + "\r\n";
    }
    expected += EndOfDump;
    EXPECT_EQ(Printed(), expected);
    EXPECT_EQ(Output(), "");
}

TEST_F(ScreenDumpTest, EachBandGoesToThePrinterInOneWrite) {
    struct Case {
        TestScreen screen;
        long bands;
    };
    const Case cases[] = {
        {{640, 200, 15, Ega64Driver, 0}, 25},
        {{720, 348, 1, HercMonoDriver, 0}, 44},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bands);
        CloseGraph();
        Open(c.screen);
        std::filesystem::remove(printerPath);
        const long before = test::WriteCallsSoFar();
        ASSERT_GE(before, 0) << "the kernel's count of write calls cannot be read";
        PrintScreenEpson(c.screen.driver);
        const long writes = test::WriteCallsSoFar() - before;
        // The spacing goes alone, before the first key test; the end goes after the bands.
        EXPECT_EQ(writes, 1 + c.bands + 1);
        EXPECT_EQ(Printed().size(), 3 +
                                        static_cast<std::size_t>(c.bands) *
                                            (5 + static_cast<std::size_t>(c.screen.width) + 2) +
                                        5);
    }
}

TEST_F(ScreenDumpTest, TopRowIsTheHighBitAndEveryLitColourADot) {
    struct Case {
        const char* name;
        int x, y, colour;
        std::size_t band, column;
        unsigned char expected;
    };
    const Case cases[] = {
        {"row 0", 0, 0, 15, 0, 0, 0x80},      {"row 7", 0, 7, 12, 0, 0, 0x01},
        {"row 8", 3, 8, 1, 1, 3, 0x80},       {"row 3", 639, 3, 8, 0, 639, 0x10},
        {"last row", 5, 199, 2, 24, 5, 0x01},
    };
    const std::size_t bandSize = 5 + 640 + 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Open(TestScreen{640, 200, 15, Ega64Driver, 0});
        std::filesystem::remove(printerPath);
        SetColor(c.colour);
        Line(c.x, c.y, c.x, c.y);
        PrintScreenEpson(Ega64Driver);
        std::string printed = Printed();
        ASSERT_EQ(printed.size(), 3 + 25 * bandSize + 5);
        std::size_t at = 3 + c.band * bandSize + 5 + c.column;
        EXPECT_EQ(static_cast<unsigned char>(printed[at]), c.expected);
        std::size_t lit = 0;
        for (std::size_t band = 0; band < 25; ++band) {
            for (std::size_t column = 0; column < 640; ++column) {
                lit += printed[3 + band * bandSize + 5 + column] != 0;
            }
        }
        EXPECT_EQ(lit, 1u);
    }
}

TEST_F(ScreenDumpTest, BandsAndImageModeFollowTheScreenAndDriver) {
    struct Case {
        int width, height;
        std::int16_t driver;
        int mode, bands;
        unsigned char lastRowBit; // of the screen's last row, in the last band
    };
    const Case cases[] = {
        {640, 200, 4, 4, 25, 0x01},
        {640, 350, 9, 4, 44, 0x04},
        {640, 400, 8, 4, 50, 0x01},
        {640, 480, 9, 4, 60, 0x01},
        {720, 348, 7, 6, 44, 0x10},
        {720, 350, 10, 6, 44, 0x04},
        {720, 348, 4, 4, 44, 0x10},
        {640, 200, 7, 6, 25, 0x01},
        {640, 200, 10, 6, 25, 0x01},
        {640, 200, 1, 4, 25, 0x01},
        // The band loop runs while its top row is above the last row, so a last row that
        // would start a band of its own is not printed.
        {640, 201, 9, 4, 25, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", driver " +
                     std::to_string(c.driver));
        Open(TestScreen{c.width, c.height, 1, c.driver, 0});
        std::filesystem::remove(printerPath);
        SetColor(1);
        Line(0, c.height - 1, 0, c.height - 1);
        ClearRecordedGraphicsCalls();
        RecordGraphicsCalls(true);
        PrintScreenEpson(c.driver);
        RecordGraphicsCalls(false);
        // One GetPixel for each pixel of the printed rows; rows below the screen are blank
        // without being asked for.
        std::size_t pixelsRead = CountRecordedCalls("GetPixel");
        ClearRecordedGraphicsCalls();
        EXPECT_EQ(pixelsRead, static_cast<std::size_t>(c.width) *
                                  static_cast<std::size_t>(std::min(c.height, c.bands * 8)));
        std::string printed = Printed();
        const std::size_t bandSize = 5 + static_cast<std::size_t>(c.width) + 2;
        ASSERT_EQ(printed.size(), 3 + static_cast<std::size_t>(c.bands) * bandSize + 5);
        EXPECT_EQ(printed.substr(0, 3), SpacingForGraphics);
        for (int band = 0; band < c.bands; ++band) {
            std::size_t at = 3 + static_cast<std::size_t>(band) * bandSize;
            ASSERT_EQ(printed.substr(at, 5), BandCommand(c.mode, c.width)) << "band " << band;
            ASSERT_EQ(printed.substr(at + bandSize - 2, 2), "\r\n") << "band " << band;
        }
        std::size_t lastBand = 3 + static_cast<std::size_t>(c.bands - 1) * bandSize;
        EXPECT_EQ(static_cast<unsigned char>(printed[lastBand + 5]), c.lastRowBit);
        EXPECT_EQ(printed.substr(printed.size() - 5), EndOfDump);
    }
}

TEST_F(ScreenDumpTest, WaitingKeyEndsTheDumpAfterTheBandInProgress) {
    bandsBeforeKey = 2;
    PrintScreenEpson(Ega64Driver);
    std::string band = "\x1b*\x04\x80\x02" + std::string(640, '\0') + "\r\n";
    EXPECT_EQ(Printed(), SpacingForGraphics + band + band + EndOfDump);
}

TEST_F(ScreenDumpTest, KeyThatStopsTheDumpIsLeftForTheMap) {
    SetDumpKeyTest(nullptr); // the console's own test
    Type("x");
    PrintScreenEpson(Ega64Driver);
    EXPECT_EQ(Printed(), SpacingForGraphics + EndOfDump);
    EXPECT_EQ(ReadKey(), 'x');
}

TEST_F(ScreenDumpTest, PrinterNeverReadyGetsNothingAndTheMessageIsDrawnEachTime) {
    std::string folder = test::MakeTempDir();
    environment_.Set("ZORBIX_PRINTER", folder.c_str()); // a folder cannot be opened
    SetTextJustify(CenterText, CenterText);
    MoveTo(319, 191);
    SetColor(15);
    bandsBeforeKey = 1;
    RecordGraphicsCalls(true);
    PrintScreenEpson(Ega64Driver);
    std::size_t messages = 0;
    for (const std::string& call : RecordedGraphicsCalls()) {
        if (call.rfind("OutText", 0) == 0) {
            ASSERT_EQ(call, "OutText(\"Waiting for Printer (8)\")");
            ++messages;
        }
    }
    // The spacing, one band of command, 640 columns and its line end, the closing two.
    EXPECT_EQ(messages, 1u + 1 + 640 + 1 + 2);
    bool drawnAtThePrompt = false;
    for (int x = 200; x < 440; ++x) {
        drawnAtThePrompt = drawnAtThePrompt || GetPixel(x, 191) == 15;
    }
    EXPECT_TRUE(drawnAtThePrompt);
    EXPECT_EQ(GetPixel(319, 180), 0);
    // The console says it once, at the end, where it can be read.
    EXPECT_EQ(Output(), "Printer not available: " + folder + ": " + std::strerror(EISDIR) + "\n");
}

TEST_F(ScreenDumpTest, PrinterThatFailsAWriteIsNoLongerReady) {
    if (!std::filesystem::exists("/dev/full")) {
        GTEST_SKIP() << "no device that is always full";
    }
    environment_.Set("ZORBIX_PRINTER", "/dev/full");
    bandsBeforeKey = 0;
    RecordGraphicsCalls(true);
    PrintScreenEpson(Ega64Driver);
    std::vector<std::string> messages;
    for (const std::string& call : RecordedGraphicsCalls()) {
        if (call.rfind("OutText", 0) == 0) {
            messages.push_back(call);
        }
    }
    // The spacing goes out and fails; the two closing texts meet a printer not ready.
    EXPECT_EQ(messages, std::vector<std::string>(2, "OutText(\"Waiting for Printer (8)\")"));
    EXPECT_EQ(Output(),
              "Printer not available: /dev/full: " + std::string(std::strerror(ENOSPC)) + "\n");
}

// A printer that is there but takes nothing: a device switched off, as a named pipe whose
// reader never reads, with a small buffer.
class StalledPrinterTest : public ScreenDumpTest {
  protected:
    void SetUp() override {
        ScreenDumpTest::SetUp();
        std::string device = test::MakeTempDir() + "/device";
        ASSERT_EQ(mkfifo(device.c_str(), 0600), 0);
        reader = open(device.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        ASSERT_GT(fcntl(reader, F_SETPIPE_SZ, 4096), 0);
        environment_.Set("ZORBIX_PRINTER", device.c_str());
        destination = device;
    }
    void TearDown() override {
        close(reader);
        SetPrinterTimeLimits(30000, 5000);
        ScreenDumpTest::TearDown();
    }
    int reader = -1;
    std::string destination;
};

TEST_F(StalledPrinterTest, ADumpStopsWhenThePrinterTakesNothingAndTheConsoleSaysWhy) {
    SetPrinterTimeLimits(200, 300);
    PrintScreenEpson(Ega64Driver);
    EXPECT_EQ(Output(), "Printer not available: " + destination + ": not accepting data\n");
}

// Asked between bands and while the dump waits; once the key comes it stays waiting.
int asksBeforeKey = 0;

bool KeyStaysAfterAsks() {
    return asksBeforeKey-- <= 0;
}

TEST_F(StalledPrinterTest, AKeyStopsADumpThatWaitsForThePrinter) {
    SetPrinterTimeLimits(60000, 300); // the key must come long before this limit
    asksBeforeKey = 20;               // more bands than the small buffer takes
    SetDumpKeyTest(KeyStaysAfterAsks);
    PrintScreenEpson(Ega64Driver);
    EXPECT_EQ(Output(), ""); // stopped by the player, not a printer fault
    char pending[8192];
    ssize_t printed = read(reader, pending, sizeof pending);
    EXPECT_GT(printed, 0);
    EXPECT_LT(printed, 25 * 645); // the dump did not go on to its end
}

TEST_F(ScreenDumpTest, SendToPrinterOutsideADumpFindsNoPrinter) {
    RecordGraphicsCalls(true);
    SendToPrinter("abc");
    SendToPrinter("");
    EXPECT_EQ(RecordedGraphicsCalls(),
              std::vector<std::string>(2, "OutText(\"Waiting for Printer (8)\")"));
    EXPECT_FALSE(std::filesystem::exists(printerPath));
}

} // namespace
} // namespace zorbix
