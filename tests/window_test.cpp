#include "test_support.h"

#include "platform/graphics.h"
#include "platform/terminal.h"
#include "platform/window.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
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

// Sets environment variables for one test and puts the old values back afterwards.
class Environment {
  public:
    void Set(const char* name, const char* value) {
        Keep(name);
        if (value == nullptr) {
            unsetenv(name);
        } else {
            setenv(name, value, 1);
        }
    }
    ~Environment() {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

  private:
    void Keep(const char* name) {
        for (auto& entry : saved_) {
            if (entry.first == name) {
                return;
            }
        }
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class WindowTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        UseWindowScreen();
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
    Environment environment;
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
// the new size is drawn from the screen as it is, without a call to the layer.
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
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::EnterKey));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::KeypadEnterKey));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Close));
    ASSERT_TRUE(PushWindowTestEvent(WindowTestEvent::Quit)); // the same closing
    std::string keys;
    for (int i = 0; i < 6; ++i) {
        keys.push_back(ReadKey()); // the scripted console has no keys of its own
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

} // namespace
} // namespace zorbix
