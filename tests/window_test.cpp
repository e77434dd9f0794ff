#include "test_support.h"

#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "graphics/window.h"
#include "graphics/window_testing.h"
#include "terminal/console_input.h"
#include "terminal/terminal_testing.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace zorbix {

// Printed as X geometry: 640x480+0+0.
void PrintTo(const WindowArea& area, std::ostream* out) {
    *out << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}

namespace {

// The content's place when the window opens: the usable area, less the borders, taken by the
// largest 4:3 size (never more than twice the screen), and the whole frame on the display.
// (It takes the place of the test of the old choice between twice and once only.)
TEST(OpeningWindowAreaTest, FillsTheUsableAreaWithItsFrameAt4To3) {
    struct Case {
        const char* name;
        WindowArea usable;
        WindowBorders borders;
        WindowArea expected;
    };
    const Case cases[] = {
        {"laptop, 27-pixel title bar", {0, 0, 1366, 768}, {27, 0, 0, 0}, {189, 27, 988, 741}},
        {"laptop, title bar and 2-pixel frame",
         {0, 0, 1366, 768},
         {29, 2, 2, 2},
         {193, 30, 980, 735}},
        {"1280 x 1024, title bar only", {0, 0, 1280, 1024}, {27, 0, 0, 0}, {0, 45, 1280, 960}},
        {"1280 x 1024, title bar and frame", {0, 0, 1280, 1024}, {27, 1, 1, 1}, {2, 46, 1276, 957}},
        {"1600 x 1200: twice, as large as ever",
         {0, 0, 1600, 1200},
         {27, 0, 0, 0},
         {160, 133, 1280, 960}},
        {"large screen below a panel", {0, 32, 3840, 2128}, {30, 4, 4, 4}, {1280, 629, 1280, 960}},
        {"second display to the right", {1920, 0, 1366, 768}, {27, 0, 0, 0}, {2109, 27, 988, 741}},
        {"800 x 600", {0, 0, 800, 600}, {27, 0, 0, 0}, {18, 27, 764, 573}},
        {"too small for the screen's own size",
         {0, 0, 640, 480},
         {27, 0, 0, 0},
         {18, 27, 604, 453}},
        {"no window manager", {0, 0, 1024, 768}, {}, {0, 0, 1024, 768}},
        {"no room at all", {0, 0, 10, 10}, {27, 0, 0, 0}, {3, 17, 4, 3}},
    };
    for (const Case& c : cases) {
        const WindowArea got = OpeningWindowArea(c.usable, c.borders, 640, 480);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(got.width * 3, got.height * 4) << c.name;
        if (c.usable.width >= 640) { // with no room at all, no size is on the display
            EXPECT_GE(got.x - c.borders.left, c.usable.x) << c.name;
            EXPECT_GE(got.y - c.borders.top, c.usable.y) << c.name;
            EXPECT_LE(got.x + got.width + c.borders.right, c.usable.x + c.usable.width) << c.name;
            EXPECT_LE(got.y + got.height + c.borders.bottom, c.usable.y + c.usable.height)
                << c.name;
        }
    }
}

TEST(PictureAreaTest, IsTheLargest4To3RectangleCentredWithBars) {
    struct Case {
        int width, height;
        WindowArea expected;
    };
    for (const Case& c : {Case{1280, 960, {0, 0, 1280, 960}}, Case{640, 480, {0, 0, 640, 480}},
                          Case{800, 800, {0, 100, 800, 600}}, Case{1000, 600, {100, 0, 800, 600}},
                          Case{1366, 768, {171, 0, 1024, 768}}, Case{641, 481, {0, 0, 640, 480}},
                          Case{2560, 1440, {320, 0, 1920, 1440}}, Case{3, 2, {1, 1, 0, 0}}}) {
        EXPECT_EQ(PictureArea(c.width, c.height, 640, 480), c.expected)
            << c.width << " x " << c.height;
    }
}

// Sharp scaling: along each axis every screen pixel becomes a block of k or k + 1 window
// pixels (k the whole part of the factor), exactly k where the factor is whole, in order.
TEST(PixelMappingTest, EveryScreenPixelIsABlockOfTwoSizesAtMost) {
    struct Case {
        int shown, picture;
    };
    for (const Case& c :
         {Case{640, 640}, Case{1280, 640}, Case{1920, 640}, Case{988, 640}, Case{1366, 640},
          Case{641, 640}, Case{1279, 640}, Case{800, 640}, Case{480, 480}, Case{960, 480},
          Case{741, 480}, Case{600, 480}, Case{1173, 480}, Case{481, 480}}) {
        const std::vector<int> mapping = PixelMapping(c.shown, c.picture);
        ASSERT_EQ(mapping.size(), static_cast<std::size_t>(c.shown));
        std::vector<int> block(static_cast<std::size_t>(c.picture), 0);
        int previous = 0;
        for (int source : mapping) {
            ASSERT_GE(source, previous) << c.shown << " onto " << c.picture;
            ASSERT_LE(source, previous + 1) << c.shown << " onto " << c.picture;
            ASSERT_LT(source, c.picture);
            ++block[static_cast<std::size_t>(source)];
            previous = source;
        }
        const int k = c.shown / c.picture;
        const bool whole = c.shown % c.picture == 0;
        for (int i = 0; i < c.picture; ++i) {
            const int size = block[static_cast<std::size_t>(i)];
            if (whole) {
                EXPECT_EQ(size, k) << c.shown << " onto " << c.picture << ", pixel " << i;
            } else {
                EXPECT_TRUE(size == k || size == k + 1)
                    << c.shown << " onto " << c.picture << ", pixel " << i << ": " << size;
            }
        }
    }
}

class WindowTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        UseScreenSink(WindowSink);
    }
    void TearDown() override {
        CloseGraph();
        GraphResult();
        test::ConsoleTest::TearDown();
    }
    // Opens the map's screen in a window of the named SDL driver; false when this machine
    // has no SDL2 to open it with.
    bool OpenWithDriver(const char* driver) {
        environment.Set("SDL_VIDEODRIVER", driver);
        std::int16_t graphDriver = DetectDriver;
        std::int16_t mode = 0;
        DetectGraph(graphDriver, mode);
        if (graphDriver < 0) {
            std::string why = GraphErrorMsg(GraphResult());
            if (why.find("SDL2 library not available") != std::string::npos ||
                why.find("built without SDL2") != std::string::npos) {
                return false;
            }
            ADD_FAILURE() << why;
            return false;
        }
        EXPECT_EQ(graphDriver, VgaDriver);
        EXPECT_EQ(mode, VgaHighMode);
        InitGraph(graphDriver, mode, "");
        EXPECT_EQ(GraphResult(), GraphOk);
        return WindowIsOpen();
    }
    test::EnvironmentGuard environment;
};

// The 16 colours of the screen as the window shows them.
constexpr std::array<std::uint32_t, 16> Palette = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

// A colour for every screen pixel that differs from its neighbours' along both axes, so a
// pixel shown in a wrong place or a block of a wrong size shows.
int PatternColour(int x, int y) {
    return (x + 3 * y) % 16;
}

void DrawPattern() {
    for (int y = 0; y <= GetMaxY(); ++y) {
        for (int x = 0; x <= GetMaxX(); ++x) {
            SetColor(PatternColour(x, y));
            Line(x, y, x, y);
        }
    }
}

// The lengths of the runs of one colour along a row or a column of the shown picture.
std::vector<int> Runs(const WindowPixels& pixels, const WindowArea& area, bool alongRow) {
    std::vector<int> runs;
    const int length = alongRow ? area.width : area.height;
    for (int i = 0; i < length; ++i) {
        const int x = alongRow ? area.x + i : area.x;
        const int y = alongRow ? area.y : area.y + i;
        const std::uint32_t colour = pixels.rgb[static_cast<std::size_t>(y) * pixels.width + x];
        const std::uint32_t before =
            i == 0 ? ~0u
                   : pixels.rgb[static_cast<std::size_t>(alongRow ? y : y - 1) * pixels.width +
                                (alongRow ? x - 1 : x)];
        if (colour == before) {
            ++runs.back();
        } else {
            runs.push_back(1);
        }
    }
    return runs;
}

// Whatever shape the window takes, the screen fills the largest 4:3 rectangle in it, black
// bars around, every screen pixel a block of two sizes at most and of the screen's colours;
// the new size is drawn from the screen as it is, without a call to the layer. (It takes the
// place of the test of the window at twice the screen, the one size the window had before.)
TEST_F(WindowTest, ShowsTheScreenSharpAtEverySize) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    DrawPattern();
    struct Case {
        int width, height;
        WindowArea expected;
    };
    for (const Case& c :
         {Case{1280, 960, {0, 0, 1280, 960}}, Case{640, 480, {0, 0, 640, 480}},
          Case{800, 800, {0, 100, 800, 600}}, Case{1000, 600, {100, 0, 800, 600}},
          Case{1366, 768, {171, 0, 1024, 768}}, Case{1921, 1440, {0, 0, 1920, 1440}}}) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        ClearRecordedGraphicsCalls();
        RecordGraphicsCalls(true);
        ASSERT_TRUE(ResizeWindow(c.width, c.height));
        char key = 0;
        EXPECT_FALSE(WindowPollKey(key, 0)); // shows the picture, no key typed
        RecordGraphicsCalls(false);
        EXPECT_EQ(RecordedGraphicsCalls(), std::vector<std::string>{}) << name;
        WindowPixels pixels;
        ASSERT_TRUE(ReadWindowPixels(pixels)) << name;
        ASSERT_EQ(pixels.width, c.width) << name;
        ASSERT_EQ(pixels.height, c.height) << name;
        ASSERT_EQ(WindowPictureArea(), c.expected) << name;
        const WindowArea& area = c.expected;
        const std::vector<int> columns = PixelMapping(area.width, 640);
        const std::vector<int> rows = PixelMapping(area.height, 480);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                    y < area.y + area.height;
                const std::uint32_t expected =
                    inside ? Palette[static_cast<std::size_t>(
                                 PatternColour(columns[static_cast<std::size_t>(x - area.x)],
                                               rows[static_cast<std::size_t>(y - area.y)]))]
                           : 0;
                if (pixels.rgb[static_cast<std::size_t>(y) * c.width + x] != expected &&
                    ++wrong <= 3) {
                    ADD_FAILURE() << name << ": pixel " << x << "," << y << " shows " << std::hex
                                  << pixels.rgb[static_cast<std::size_t>(y) * c.width + x]
                                  << ", not " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
        for (bool alongRow : {true, false}) {
            const std::vector<int> runs = Runs(pixels, area, alongRow);
            const int k = alongRow ? area.width / 640 : area.height / 480;
            const bool whole = (alongRow ? area.width % 640 : area.height % 480) == 0;
            EXPECT_EQ(runs.size(), alongRow ? 640u : 480u) << name;
            for (int run : runs) {
                EXPECT_TRUE(run == k || (!whole && run == k + 1))
                    << name << (alongRow ? ", along the top row: " : ", down the left column: ")
                    << run;
            }
        }
    }
}

// Below the screen's own size every screen pixel counts, in proportion to the part of a
// window pixel it covers: each window pixel's weights make one whole, and each screen pixel
// is shared out whole among the window pixels over it, none dropped (as a nearest pixel
// drops one in six columns at 532 of 640, which turned a "0" into an "И").
TEST(CoverPixelsTest, EveryScreenPixelCountsInFullBelowTheScreensSize) {
    struct Case {
        int shown, picture;
    };
    for (const Case& c : {Case{532, 640}, Case{399, 480}, Case{320, 640}, Case{639, 640},
                          Case{1, 640}, Case{100, 480}, Case{213, 640}}) {
        const PixelCoverage cover = CoverPixels(c.shown, c.picture);
        ASSERT_EQ(cover.first.size(), static_cast<std::size_t>(c.shown) + 1);
        ASSERT_EQ(cover.total, c.picture);
        std::vector<long long> share(static_cast<std::size_t>(c.picture), 0);
        for (int i = 0; i < c.shown; ++i) {
            long long sum = 0;
            for (int k = cover.first[static_cast<std::size_t>(i)];
                 k < cover.first[static_cast<std::size_t>(i) + 1]; ++k) {
                const int pixel = cover.pixels[static_cast<std::size_t>(k)];
                ASSERT_GE(pixel, 0);
                ASSERT_LT(pixel, c.picture);
                // Window pixel i spans screen pixels i P / S to (i + 1) P / S.
                EXPECT_GE((pixel + 1) * c.shown, i * c.picture) << c.shown << ", " << i;
                EXPECT_LE(pixel * c.shown, (i + 1) * c.picture) << c.shown << ", " << i;
                sum += cover.weights[static_cast<std::size_t>(k)];
                share[static_cast<std::size_t>(pixel)] +=
                    cover.weights[static_cast<std::size_t>(k)];
            }
            EXPECT_EQ(sum, c.picture) << c.shown << " onto " << c.picture << ", pixel " << i;
        }
        for (int j = 0; j < c.picture; ++j) {
            EXPECT_EQ(share[static_cast<std::size_t>(j)], c.shown)
                << c.shown << " onto " << c.picture << ", screen pixel " << j;
        }
    }
}

// The screen's picture as a window smaller than it shows it: each of the width x height
// window pixels the average of the screen pixels it covers, in proportion to the area of
// each covered, worked out here in floating point.
std::vector<std::uint32_t> BoxFiltered(const std::vector<std::uint8_t>& screen, int width,
                                       int height) {
    std::vector<std::uint32_t> out;
    const double stepX = 640.0 / width;
    const double stepY = 480.0 / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::array<double, 3> sum{};
            const double left = x * stepX;
            const double top = y * stepY;
            for (int sy = static_cast<int>(top); sy < 480 && sy < top + stepY; ++sy) {
                const double h = std::min(sy + 1.0, top + stepY) - std::max<double>(sy, top);
                for (int sx = static_cast<int>(left); sx < 640 && sx < left + stepX; ++sx) {
                    const double w = std::min(sx + 1.0, left + stepX) - std::max<double>(sx, left);
                    const std::uint32_t colour =
                        Palette[screen[static_cast<std::size_t>(sy) * 640 + sx]];
                    for (int part = 0; part < 3; ++part) {
                        sum[static_cast<std::size_t>(part)] +=
                            w * h * static_cast<double>(colour >> (16 - 8 * part) & 0xFF);
                    }
                }
            }
            std::uint32_t pixel = 0;
            for (int part = 0; part < 3; ++part) {
                const double average = sum[static_cast<std::size_t>(part)] / (stepX * stepY);
                pixel |= static_cast<std::uint32_t>(std::lround(average)) << (16 - 8 * part);
            }
            out.push_back(pixel);
        }
    }
    return out;
}

// How far two colours are apart in their most different part.
int ColourDistance(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int shift : {0, 8, 16}) {
        most = std::max(most, std::abs(static_cast<int>(a >> shift & 0xFF) -
                                       static_cast<int>(b >> shift & 0xFF)));
    }
    return most;
}

// A window made smaller than the screen shows labels as the map draws them ("040" among
// them, which a nearest-pixel picture garbled) smoothly shrunk: every pixel is the box-
// filtered screen, within rounding, and black bars lie around it.
TEST_F(WindowTest, BelowTheScreensSizeThePictureIsShrunkSmoothly) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    SetTextJustify(CenterText, CenterText);
    SetColor(12);
    Rectangle(0, 0, 639, 479);
    const char* labels[] = {"040", "100", "888", "017", "235", "694"};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 3; ++j) {
            SetColor(j == 0 ? 5 : j == 1 ? 3 : 4);
            MoveTo(100 + 80 * i + (j - 1) * 8, 60 + 60 * i);
            OutText(std::string(1, labels[i][j]));
        }
    }
    std::vector<std::uint8_t> screen(ScreenPixels().begin(), ScreenPixels().end());
    struct Case {
        int width, height;
        WindowArea expected;
    };
    for (const Case& c : {Case{700, 400, {84, 0, 532, 399}}, Case{320, 240, {0, 0, 320, 240}},
                          Case{500, 500, {0, 62, 500, 375}}}) {
        const std::string name = std::to_string(c.width) + " x " + std::to_string(c.height);
        ASSERT_TRUE(ResizeWindow(c.width, c.height));
        char key = 0;
        EXPECT_FALSE(WindowPollKey(key, 0));
        WindowPixels pixels;
        ASSERT_TRUE(ReadWindowPixels(pixels)) << name;
        ASSERT_EQ(pixels.width, c.width) << name;
        ASSERT_EQ(pixels.height, c.height) << name;
        ASSERT_EQ(WindowPictureArea(), c.expected) << name;
        const WindowArea& area = c.expected;
        const std::vector<std::uint32_t> expected = BoxFiltered(screen, area.width, area.height);
        int wrong = 0;
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                const bool inside = x >= area.x && x < area.x + area.width && y >= area.y &&
                                    y < area.y + area.height;
                const std::uint32_t want =
                    inside ? expected[static_cast<std::size_t>(y - area.y) * area.width +
                                      static_cast<std::size_t>(x - area.x)]
                           : 0;
                const std::uint32_t got = pixels.rgb[static_cast<std::size_t>(y) * c.width + x];
                if (ColourDistance(got, want) > 1 && ++wrong <= 3) {
                    ADD_FAILURE() << name << ": pixel " << x << "," << y << " shows " << std::hex
                                  << got << ", not " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0) << name;
    }
}

TEST_F(WindowTest, AnExposedWindowIsDrawnAgainFromTheScreen) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    DrawPattern();
    char key = 0;
    EXPECT_FALSE(WindowPollKey(key, 0));
    WindowPixels before;
    ASSERT_TRUE(ReadWindowPixels(before));
    ClearRecordedGraphicsCalls();
    RecordGraphicsCalls(true);
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Exposed));
    EXPECT_FALSE(WindowPollKey(key, 0));
    RecordGraphicsCalls(false);
    EXPECT_EQ(RecordedGraphicsCalls(), std::vector<std::string>{});
    WindowPixels after;
    ASSERT_TRUE(ReadWindowPixels(after));
    EXPECT_TRUE(after.rgb == before.rgb);
}

TEST_F(WindowTest, OpensAgainAfterClosing) {
    for (int time = 0; time < 2; ++time) {
        if (!OpenWithDriver("dummy")) {
            GTEST_SKIP() << "no SDL2 here";
        }
        SetColor(15);
        Line(0, 0, 0, 0);
        char key = 0;
        EXPECT_FALSE(WindowPollKey(key, 0));
        WindowPixels pixels;
        ASSERT_TRUE(ReadWindowPixels(pixels));
        ASSERT_FALSE(pixels.rgb.empty());
        EXPECT_EQ(pixels.rgb[0], 0xFFFFFFu);
        CloseGraph();
        EXPECT_EQ(GraphResult(), GraphOk);
        EXPECT_FALSE(WindowIsOpen());
    }
}

TEST_F(WindowTest, CarriesTheTitleItIsGiven) {
    SetWindowTitle("Zorbix map: sector 7");
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    EXPECT_EQ(WindowTitle(), "Zorbix map: sector 7");
    SetWindowTitle("Zorbix map: sector 1000");
    EXPECT_EQ(WindowTitle(), "Zorbix map: sector 1000");
}

TEST_F(WindowTest, KeysTypedIntoTheWindowReachTheConsole) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Text, "p"));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::OtherKey));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Text, "L~"));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Text, "\xC3\xA9")); // not ASCII
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::ReturnKey));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::KeypadEnterKey));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Close));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Quit)); // the same closing
    std::string keys;
    for (int i = 0; i < 6; ++i) {
        keys.push_back(ReadKey().value()); // the scripted console has no keys of its own
    }
    EXPECT_EQ(keys, "pL~\r\r\r");
    char key = 0;
    EXPECT_FALSE(WindowPollKey(key, 20));
}

// The screen dump tests KeyPressed between bands: a key typed into the window must count.
TEST_F(WindowTest, AKeyTypedIntoTheWindowIsWaiting) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    UseScriptedConsole("", true);
    EXPECT_FALSE(KeyPressed());
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Text, "x"));
    EXPECT_TRUE(KeyPressed());
    EXPECT_TRUE(KeyPressed()); // the key is left waiting
    EXPECT_EQ(ReadKey(), 'x');
    EXPECT_FALSE(KeyPressed());
    UseScriptedConsole("");
}

TEST_F(WindowTest, OffscreenDriverCountsWhenAskedForByName) {
    if (!OpenWithDriver("offscreen")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    EXPECT_TRUE(WindowIsOpen());
}

TEST_F(WindowTest, WithoutADisplayThereIsNoScreenAndAReadableReason) {
    environment.Set("SDL_VIDEODRIVER", nullptr);
    environment.Set("DISPLAY", nullptr);
    environment.Set("WAYLAND_DISPLAY", nullptr);
    std::int16_t driver = DetectDriver;
    std::int16_t mode = 0;
    InitGraph(driver, mode, "");
    int result = GraphResult();
    EXPECT_EQ(result, GraphNotDetected);
    EXPECT_EQ(driver, GraphNotDetected);
    EXPECT_FALSE(WindowIsOpen());
    std::string message = GraphErrorMsg(result);
    EXPECT_EQ(message.rfind("No screen to show graphics on (", 0), 0u) << message;
    std::string reason;
    EXPECT_FALSE(WindowAvailable(reason));
    EXPECT_NE(message.find(reason), std::string::npos) << message;
}

// Runs a shell command; gives its standard output, empty when it failed.
std::string Capture(const std::string& command) {
    const test::ShellResult result = test::RunShell(command);
    return result.status == 0 ? result.output : std::string();
}

void Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Waits until `done` holds, for at most the given time; gives whether it did.
bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) {
            return false;
        }
        Pause(50);
    }
    return true;
}

// The numbers xwininfo prints after a label such as "Width:"; -1 where it has none.
int XwininfoNumber(const std::string& report, const std::string& label) {
    std::size_t at = report.find(label);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + label.size());
}

std::string XwininfoWord(const std::string& report, const std::string& label) {
    std::size_t at = report.find(label);
    if (at == std::string::npos) {
        return {};
    }
    at += label.size();
    return report.substr(at, report.find_first_of(" \n", at) - at);
}

// A window as the X server has it: the outer corner in root coordinates, the inner size.
struct XGeometry {
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
    int border = -1;
    bool operator==(const XGeometry&) const = default;
};

// A picture read from the X server, 0xRRGGBB each pixel.
struct Screenshot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
};

// An X server of its own (Xvfb) with a window manager (twm), stopped when the test ends.
class XServer {
  public:
    ~XServer() {
        Stop();
    }

    // Gives an empty text once the server and its window manager run, else why not.
    std::string Start(int width, int height, const std::string& folder) {
        const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
        // Every X test of every build run at once takes a display of its own.
        for (int number = 90; number < 190 && server_ < 0; ++number) {
            StartServer(number, screen);
        }
        if (server_ < 0) {
            return "no Xvfb could be started on displays :90 to :189";
        }
        // A title bar for every window: twm leaves it off transient ones, which SDL2 marks
        // its windows as.
        const std::string configuration = folder + "/twmrc";
        test::WriteFile(configuration, "RandomPlacement\nUsePPosition \"on\"\nNoGrabServer\n"
                                       "DecorateTransients\n");
        manager_ = fork();
        if (manager_ == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            setenv("DISPLAY", display_.c_str(), 1);
            setenv("LC_ALL", "C", 1);
            execlp("twm", "twm", "-f", configuration.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // twm makes windows of its own once it manages the screen.
        if (!WaitFor(
                [this] {
                    return Run("xwininfo -root -children").find(" children:") != std::string::npos;
                },
                10000)) {
            return "twm did not start";
        }
        return {};
    }

    // Ends the server as a crash would, leaving its clients' connections broken, and removes
    // the lock and the socket it could not.
    void KillServer() {
        if (server_ > 0) {
            kill(server_, SIGKILL);
            waitpid(server_, nullptr, 0);
            server_ = -1;
            const std::string number = display_.substr(1);
            unlink(("/tmp/.X" + number + "-lock").c_str());
            unlink(("/tmp/.X11-unix/X" + number).c_str());
        }
    }

    void Stop() {
        for (pid_t* process : {&manager_, &server_}) {
            if (*process > 0) {
                kill(*process, SIGTERM);
                waitpid(*process, nullptr, 0);
                *process = -1;
            }
        }
    }

    const std::string& Display() const {
        return display_;
    }

    // Runs an X client command against this server; gives its standard output.
    std::string Run(const std::string& command) const {
        // A client of a server that stopped answering must not hold up the tests.
        return Capture("DISPLAY=" + display_ + " timeout 10 " + command + " 2>/dev/null");
    }

    XGeometry Geometry(const std::string& window) const {
        const std::string report = Run("xwininfo -id " + window);
        return {XwininfoNumber(report, "Absolute upper-left X:"),
                XwininfoNumber(report, "Absolute upper-left Y:"), XwininfoNumber(report, "Width:"),
                XwininfoNumber(report, "Height:"), XwininfoNumber(report, "Border width:")};
    }

    // The window manager's frame around a window: its ancestor just below the root.
    std::string Frame(const std::string& window) const {
        std::string frame = window;
        for (int depth = 0; depth < 8; ++depth) {
            const std::string report = Run("xwininfo -tree -id " + frame);
            const std::string root = XwininfoWord(report, "Root window id: ");
            const std::string parent = XwininfoWord(report, "Parent window id: ");
            if (parent.empty() || parent == root) {
                break;
            }
            frame = parent;
        }
        return frame;
    }

    bool Take(const std::string& window, const std::string& path, Screenshot& shot) const {
        Run("import -window " + window + " -depth 8 ppm:" + path);
        std::string bytes = test::ReadFile(path);
        // "P6", width, height, largest value, each followed by one blank, then the pixels.
        std::size_t at = 0;
        std::vector<int> numbers;
        if (bytes.rfind("P6", 0) != 0) {
            return false;
        }
        at = 2;
        while (numbers.size() < 3 && at < bytes.size()) {
            while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            }
            numbers.push_back(std::atoi(bytes.c_str() + at));
            while (at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[at]))) {
                ++at;
            }
        }
        ++at;
        if (numbers.size() != 3 || numbers[2] != 255) {
            return false;
        }
        shot.width = numbers[0];
        shot.height = numbers[1];
        const std::size_t count = static_cast<std::size_t>(shot.width) * shot.height;
        if (bytes.size() < at + 3 * count) {
            return false;
        }
        shot.rgb.resize(count);
        for (std::size_t i = 0; i < count; ++i) {
            const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at + 3 * i);
            shot.rgb[i] = static_cast<std::uint32_t>(p[0]) << 16 | p[1] << 8 | p[2];
        }
        return true;
    }

  private:
    void StartServer(int number, const std::string& screen) {
        // An X server whose parent left SIGUSR1 ignored sends it that signal once it takes
        // connections; one that finds another server's lock on its display ends at once.
        sigset_t ready;
        sigset_t before;
        sigemptyset(&ready);
        sigaddset(&ready, SIGUSR1);
        sigprocmask(SIG_BLOCK, &ready, &before);
        const std::string name = ":" + std::to_string(number);
        pid_t child = fork();
        if (child == 0) {
            int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            signal(SIGUSR1, SIG_IGN);
            sigprocmask(SIG_SETMASK, &before, nullptr);
            execlp("Xvfb", "Xvfb", name.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                   "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        bool up = false;
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (child > 0 && !up && std::chrono::steady_clock::now() < giveUp) {
            const timespec pause{0, 50 * 1000 * 1000};
            up = sigtimedwait(&ready, nullptr, &pause) == SIGUSR1;
            if (!up && waitpid(child, nullptr, WNOHANG) == child) {
                child = -1;
            }
        }
        sigprocmask(SIG_SETMASK, &before, nullptr);
        if (up) {
            server_ = child;
            display_ = name;
        } else if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }

    pid_t server_ = -1;
    pid_t manager_ = -1;
    std::string display_;
};

// What is wrong with a screenshot of the map's window whose 4:3 picture should fill `area`
// (within the part of the window on the screen); empty when nothing is.
std::string PictureProblems(const Screenshot& shot, const WindowArea& area) {
    if (shot.width < area.x + area.width || shot.height < area.y + area.height) {
        return "the screenshot is only " + std::to_string(shot.width) + " x " +
               std::to_string(shot.height);
    }
    int left = shot.width, top = shot.height, right = -1, bottom = -1;
    bool white = false;
    for (int y = 0; y < shot.height; ++y) {
        for (int x = 0; x < shot.width; ++x) {
            const std::uint32_t colour = shot.rgb[static_cast<std::size_t>(y) * shot.width + x];
            if (std::find(Palette.begin(), Palette.end(), colour) == Palette.end()) {
                std::ostringstream why;
                why << "pixel " << x << "," << y << " has colour " << std::hex << colour
                    << ", not one of the screen's";
                return why.str();
            }
            if (colour != 0) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
                bottom = std::max(bottom, y);
            }
            white = white || colour == 0xFFFFFF;
        }
    }
    const WindowArea drawn{left, top, right - left + 1, bottom - top + 1};
    if (!(drawn == area)) {
        std::ostringstream why;
        PrintTo(drawn, &why);
        why << " is drawn, not ";
        PrintTo(area, &why);
        return why.str();
    }
    if (!white) {
        return "no white prompt line";
    }
    // The frame of the map, drawn in light red around the screen, is as thick as one screen
    // pixel: k or k + 1 window pixels.
    const std::uint32_t frame = 0xFF5555;
    auto thickness = [&shot, frame](int x, int y, int dx, int dy) {
        int count = 0;
        while (x < shot.width && y < shot.height &&
               shot.rgb[static_cast<std::size_t>(y) * shot.width + x] == frame) {
            ++count;
            x += dx;
            y += dy;
        }
        return count;
    };
    const int across = thickness(area.x + area.width / 2, area.y, 0, 1);
    const int down = thickness(area.x, area.y + area.height / 2, 1, 0);
    const int kTall = area.height / 480;
    const int kWide = area.width / 640;
    if (across < std::max(kTall, 1) || across > kTall + 1 || down < std::max(kWide, 1) ||
        down > kWide + 1) {
        return "the frame's edges are " + std::to_string(across) + " and " + std::to_string(down) +
               " pixels thick";
    }
    return {};
}

class XWindowTest : public ::testing::Test {
  protected:
    static constexpr int ScreenWidth = 1366;
    static constexpr int ScreenHeight = 768;
    void SetUp() override {
        for (const char* command : {"Xvfb", "twm", "xwininfo", "xdotool", "import"}) {
            if (!test::HaveCommand(command)) {
                GTEST_SKIP() << command
                             << " is missing: the test under a real X server needs the Debian "
                                "packages xvfb, twm, x11-utils, xdotool and imagemagick, which "
                                "scripts/setup installs";
            }
        }
        workDir = test::MakeTempDir();
        test::WriteFile(workDir + "/trip.Zbx", test::TripJournal);
        const std::string why = x.Start(ScreenWidth, ScreenHeight, workDir);
        ASSERT_EQ(why, "");
    }
    // Starts the program with the trip's journal and shows the map of sector 1; gives the
    // map window's id, empty if none appeared.
    std::string ShowMap() {
        // Under a real display SDL2 brings in D-Bus and OpenGL drivers, which keep memory
        // to the end of the run; a sanitizer build would count that as the program's leak.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        run.Start({"", "trip.Zbx"}, workDir,
                  {"DISPLAY=" + x.Display(), "SDL_VIDEODRIVER=x11",
                   "ZORBIX_PRINTER=" + workDir + "/printer",
                   std::string("ASAN_OPTIONS=") + (sanitizer != nullptr ? sanitizer : "") +
                       ":detect_leaks=0"});
        run.Type("611\n");
        // SDL2 may make a window and make it again for its renderer, both named alike and
        // both shown, the first for a moment only (longer on a busy machine): the map's is
        // the one that shows the picture.
        std::string window;
        WaitFor(
            [this, &window] {
                window = x.Run("xdotool search --onlyvisible --name '^Zorbix map'");
                window = window.substr(0, window.find('\n'));
                const XGeometry size = x.Geometry(window);
                const int unit = std::min(size.width / 4, size.height / 3);
                Screenshot shot;
                return !window.empty() && unit > 0 &&
                       x.Take(window, workDir + "/shown.ppm", shot) &&
                       PictureProblems(shot, {(size.width - 4 * unit) / 2,
                                              (size.height - 3 * unit) / 2, 4 * unit, 3 * unit}) ==
                           "";
            },
            20000);
        return window;
    }
    // Waits until a window keeps its geometry for a moment; gives it.
    XGeometry Settled(const std::string& window) {
        XGeometry last = x.Geometry(window);
        WaitFor(
            [&] {
                Pause(300);
                XGeometry now = x.Geometry(window);
                bool same = now == last;
                last = now;
                return same;
            },
            5000);
        return last;
    }
    // Waits until the window manager has framed the window and the program has fitted the
    // window to that frame on the screen (which it can do only once it has learnt the frame,
    // later on a busy machine), then until it keeps its geometry; gives it.
    XGeometry Fitted(const std::string& window) {
        WaitFor(
            [&] {
                const std::string frameId = x.Frame(window);
                const XGeometry frame = x.Geometry(frameId);
                return frameId != window && frame.x >= 0 && frame.y >= 0 &&
                       frame.x + frame.width + 2 * frame.border <= ScreenWidth &&
                       frame.y + frame.height + 2 * frame.border <= ScreenHeight;
            },
            20000);
        return Settled(window);
    }
    // Resizes the window as a user would and waits until the window manager has given it the
    // size (it may be slow to on a busy machine), then until it keeps its geometry; gives it.
    XGeometry Resized(const std::string& window, int width, int height) {
        x.Run("xdotool windowsize " + window + " " + std::to_string(width) + " " +
              std::to_string(height));
        WaitFor(
            [&] {
                const XGeometry now = x.Geometry(window);
                return now.width == width && now.height == height;
            },
            10000);
        return Settled(window);
    }
    // Takes screenshots until one shows the picture in `area`; gives the last one's problems.
    std::string PictureShown(const std::string& window, const WindowArea& area, Screenshot& shot) {
        std::string problems = "no screenshot";
        WaitFor(
            [&] {
                problems = x.Take(window, workDir + "/shot.ppm", shot) ? PictureProblems(shot, area)
                                                                       : "no screenshot";
                return problems.empty();
            },
            5000);
        return problems;
    }
    XServer x;
    test::LiveRun run;
    std::string workDir;
};

// On a 1366 x 768 laptop screen with a title bar the map opens at 960 x 720 or more, wholly
// on the screen, titled with its centre, the screen scaled sharp into it; resized, it keeps
// its shape with black bars.
TEST_F(XWindowTest, MapFitsALaptopScreenWithItsTitleBarAndFollowsAResize) {
    const std::string window = ShowMap();
    ASSERT_NE(window, "") << run.Output();
    EXPECT_EQ(x.Run("xdotool getwindowname " + window), "Zorbix map: sector 1\n");

    const XGeometry content = Fitted(window);
    const XGeometry frame = x.Geometry(x.Frame(window));
    EXPECT_GE(content.width, 960);
    EXPECT_GE(content.height, 720);
    EXPECT_EQ(content.width * 3, content.height * 4) << content.width << " x " << content.height;
    EXPECT_GT(frame.height, content.height) << "no title bar around the window";
    EXPECT_GE(frame.x, 0);
    EXPECT_GE(frame.y, 0);
    EXPECT_LE(frame.x + frame.width + 2 * frame.border, 1366);
    EXPECT_LE(frame.y + frame.height + 2 * frame.border, 768);

    Screenshot shot;
    EXPECT_EQ(PictureShown(window, {0, 0, content.width, content.height}, shot), "");

    // 800 x 800 cannot be wholly on a 768-line screen; moved up, its picture is.
    x.Run("xdotool windowmove " + window + " 0 0");
    const XGeometry resized = Resized(window, 800, 800);
    EXPECT_EQ(resized.width, 800);
    EXPECT_EQ(resized.height, 800);
    EXPECT_EQ(PictureShown(window, {0, 100, 800, 600}, shot), "");

    run.Type("\r10n"); // Enter leaves the map, then File, Quit, no save
    EXPECT_EQ(run.Finish(), 0) << run.Output();
    EXPECT_NE(run.Output().find("     Thank you for using Zorbix.\n"), std::string::npos)
        << run.Output();
}

// What is wrong with a screenshot of a window of width x height that should show the screen
// box-filtered into area, black bars around; empty when nothing is.
std::string ShrunkProblems(const Screenshot& shot, const std::vector<std::uint8_t>& screen,
                           int width, int height, const WindowArea& area) {
    if (shot.width != width || shot.height != height) {
        return "the screenshot is " + std::to_string(shot.width) + " x " +
               std::to_string(shot.height);
    }
    const std::vector<std::uint32_t> expected = BoxFiltered(screen, area.width, area.height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const bool inside =
                x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
            const std::uint32_t want =
                inside ? expected[static_cast<std::size_t>(y - area.y) * area.width +
                                  static_cast<std::size_t>(x - area.x)]
                       : 0;
            const std::uint32_t got = shot.rgb[static_cast<std::size_t>(y) * width + x];
            if (ColourDistance(got, want) > 1) {
                std::ostringstream why;
                why << "pixel " << x << "," << y << " shows " << std::hex << got << ", not "
                    << want;
                return why.str();
            }
        }
    }
    return {};
}

// The map's window made smaller than the screen, as a player may on a small display: the
// map shown at once (sharp, at the screen's own size) and box-filtered at 700 x 400 agree,
// so its labels stay legible.
TEST_F(XWindowTest, AMapWindowSmallerThanTheScreenShowsItShrunkSmoothly) {
    const std::string window = ShowMap();
    ASSERT_NE(window, "") << run.Output();
    Fitted(window); // opened at its own size first, which a resize must not race
    x.Run("xdotool windowmove " + window + " 0 0");
    const XGeometry own = Resized(window, 640, 480);
    ASSERT_EQ(own.width, 640);
    ASSERT_EQ(own.height, 480);
    Screenshot shot;
    ASSERT_EQ(PictureShown(window, {0, 0, 640, 480}, shot), "");
    ASSERT_EQ(shot.width, 640);
    std::vector<std::uint8_t> screen;
    for (std::uint32_t colour : shot.rgb) {
        screen.push_back(static_cast<std::uint8_t>(
            std::find(Palette.begin(), Palette.end(), colour) - Palette.begin()));
    }

    const XGeometry small = Resized(window, 700, 400);
    ASSERT_EQ(small.width, 700);
    ASSERT_EQ(small.height, 400);
    std::string problems = "no screenshot";
    WaitFor(
        [&] {
            problems = x.Take(window, workDir + "/shot.ppm", shot)
                           ? ShrunkProblems(shot, screen, 700, 400, {84, 0, 532, 399})
                           : "no screenshot";
            return problems.empty();
        },
        5000);
    EXPECT_EQ(problems, "");

    run.Type("\r10n");
    EXPECT_EQ(run.Finish(), 0) << run.Output();
}

using test::TopMenu;
const std::string MapPrompt = "Centre map on sector (1)? ";

// The output after the map's prompt, once the menu has come back after it or the run ended.
std::string AfterTheMap(test::LiveRun& run) {
    std::string after;
    WaitFor(
        [&] {
            const std::string output = run.Output();
            const std::size_t at = output.find(MapPrompt);
            after = at == std::string::npos ? "" : output.substr(at + MapPrompt.size());
            return after.find(TopMenu) != std::string::npos || run.Ended();
        },
        10000);
    return after;
}

// Another program closing or killing the map window counts as Enter: the map closes and the
// menu goes on. Killing the window's client also breaks its display connection, which the
// map says as it closes.
TEST_F(XWindowTest, AMapWindowDestroyedFromOutsideCountsAsClosed) {
    struct Case {
        const char* command;
        bool connectionBroken;
    };
    for (const Case& c : {Case{"windowclose", false}, Case{"windowkill", true}}) {
        SCOPED_TRACE(c.command);
        const std::string window = ShowMap();
        ASSERT_NE(window, "") << run.Output();
        Settled(window);
        x.Run(std::string("xdotool ") + c.command + " " + window);
        const std::string after = AfterTheMap(run);
        const std::string closeError =
            "Graphics Close Error = Display connection lost: the display server closed it\n";
        EXPECT_EQ(after.substr(0, after.find(TopMenu)), c.connectionBroken ? closeError : "")
            << run.Output();
        run.Type("10n"); // File, Quit, no save
        EXPECT_EQ(run.Finish(), 0) << run.Output();
        EXPECT_NE(run.Output().find("     Thank you for using Zorbix.\n"), std::string::npos)
            << run.Output();
    }
}

// The display server ending while the map is shown ends nothing silently or in a hang: the
// map closes with a reason and the menu goes on, or, where the graphics library cannot go on,
// the run ends with its reason and the universe rescued.
TEST_F(XWindowTest, TheDisplayServerEndingWhileTheMapIsShownIsSaid) {
    const std::string window = ShowMap();
    ASSERT_NE(window, "") << run.Output();
    Settled(window);
    x.KillServer();
    const std::string after = AfterTheMap(run);
    ASSERT_TRUE(after.find(TopMenu) != std::string::npos || run.Ended())
        << "neither the menu nor the end came:\n"
        << run.Output();
    if (after.find(TopMenu) != std::string::npos) {
        EXPECT_EQ(after.substr(0, after.find(TopMenu)),
                  "Graphics Close Error = Display connection lost: the display server closed "
                  "it\n");
        run.Type("10n");
        EXPECT_EQ(run.Finish(), 0) << run.Output();
    } else {
        EXPECT_EQ(run.Finish(), 1) << run.Output();
        EXPECT_NE(after.find("Display connection lost: "), std::string::npos) << after;
        EXPECT_NE(after.find("the graphics library cannot go on.\n"), std::string::npos) << after;
        EXPECT_NE(after.find("Interrupted; universe saved to "), std::string::npos) << after;
    }
}

// Once the map has settled, the run sleeps until its display connection has something;
// what comes over it still arrives: a window mapped again and one resized are drawn again,
// and keys typed into the window are taken.
TEST_F(XWindowTest, AnIdleMapWindowStillRedrawsAndTakesItsKeys) {
    const std::string window = ShowMap();
    ASSERT_NE(window, "") << run.Output();
    const XGeometry content = Fitted(window);
    Pause(1000); // past the first second, in which the window is looked at on a timer too
    x.Run("xdotool windowunmap --sync " + window);
    x.Run("xdotool windowmap --sync " + window);
    Screenshot shot;
    EXPECT_EQ(PictureShown(window, {0, 0, content.width, content.height}, shot), "");

    Pause(500);
    Resized(window, 800, 600);
    EXPECT_EQ(PictureShown(window, {0, 0, 800, 600}, shot), "");

    Pause(500);
    const std::string printer = workDir + "/printer";
    x.Run("xdotool windowfocus --sync " + window + " key p");
    EXPECT_TRUE(WaitFor([&] { return !test::ReadFile(printer).empty(); }, 10000))
        << "P typed into the window printed nothing\n"
        << run.Output();
    Pause(500);
    x.Run("xdotool windowfocus --sync " + window + " key Return");
    EXPECT_NE(AfterTheMap(run).find(TopMenu), std::string::npos)
        << "Enter typed into the window left the map open\n"
        << run.Output();
    run.Type("10n"); // File, Quit, no save
    EXPECT_EQ(run.Finish(), 0) << run.Output();
}

} // namespace
} // namespace zorbix
