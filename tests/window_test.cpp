#include "test_support.h"

#include "platform/graphics.h"
#include "platform/terminal.h"
#include "platform/window.h"

#include <cstdlib>
#include <optional>

namespace zorbix {
namespace {

TEST(WindowScaleTest, EnlargesTwiceWhenThatFits) {
    struct Case {
        int displayWidth, displayHeight, expected;
    };
    for (const Case& c :
         {Case{1920, 1080, 2}, Case{1280, 960, 2}, Case{1279, 960, 1}, Case{1280, 959, 1},
          Case{1024, 768, 1}, Case{320, 200, 1}, Case{3840, 2160, 2}}) {
        EXPECT_EQ(WindowScaleFor(c.displayWidth, c.displayHeight, 640, 480), c.expected)
            << c.displayWidth << " x " << c.displayHeight;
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

TEST_F(WindowTest, ShowsTheScreenEnlargedInTheWindow) {
    if (!OpenWithDriver("dummy")) {
        GTEST_SKIP() << "no SDL2 here";
    }
    EXPECT_EQ(GetMaxX(), 639);
    EXPECT_EQ(GetMaxY(), 479);
    const int scale = WindowScale();
    ASSERT_GE(scale, 1);
    SetColor(12);
    Line(10, 20, 10, 20);
    char key = 0;
    EXPECT_FALSE(WindowPollKey(key, 0)); // shows the picture, no key typed
    struct Case {
        int x, y;
        std::uint8_t red, green, blue;
    };
    for (const Case& c : {Case{10 * scale, 20 * scale, 0xFF, 0x55, 0x55},
                          Case{11 * scale - 1, 21 * scale - 1, 0xFF, 0x55, 0x55},
                          Case{11 * scale, 20 * scale, 0, 0, 0}, Case{0, 0, 0, 0, 0}}) {
        std::uint8_t red = 1, green = 1, blue = 1;
        ASSERT_TRUE(WindowShownColour(c.x, c.y, red, green, blue));
        EXPECT_EQ((std::array<int, 3>{red, green, blue}),
                  (std::array<int, 3>{c.red, c.green, c.blue}))
            << c.x << "," << c.y;
    }
    CloseGraph();
    EXPECT_EQ(GraphResult(), GraphOk);
    EXPECT_FALSE(WindowIsOpen());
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
        std::uint8_t red = 0, green = 0, blue = 0;
        ASSERT_TRUE(WindowShownColour(0, 0, red, green, blue));
        EXPECT_EQ(red + green + blue, 3 * 255);
        CloseGraph();
        EXPECT_EQ(GraphResult(), GraphOk);
        EXPECT_FALSE(WindowIsOpen());
    }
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
