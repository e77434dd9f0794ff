#include "test_support.h"

#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "graphics/sixel_picture.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"

#include <gmock/gmock.h>

#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorbix {
namespace {

using test::PtyRun;
using test::PtyStart;

// A sixel image as a terminal would paint it: the colours defined, and for each pixel of the
// raster the colour painted there and how many times it was painted.
struct DecodedSixel {
    int width = 0;
    int height = 0;
    std::map<int, std::array<int, 3>> palette; // register: red, green, blue in percent
    std::vector<int> colours;                  // -1 where nothing was painted
    std::vector<int> paints;
    std::string fault; // the first thing that a terminal would not accept, if any
};

DecodedSixel DecodeSixel(std::string_view data) {
    DecodedSixel image;
    auto fail = [&image](std::string why) {
        if (image.fault.empty()) {
            image.fault = std::move(why);
        }
    };
    std::size_t at = 0;
    auto number = [&]() {
        int value = 0;
        while (at < data.size() && data[at] >= '0' && data[at] <= '9') {
            value = value * 10 + (data[at++] - '0');
        }
        return value;
    };
    auto numbers = [&]() {
        std::vector<int> values{number()};
        while (at < data.size() && data[at] == ';') {
            ++at;
            values.push_back(number());
        }
        return values;
    };
    if (data.substr(0, 2) != "\x1bP") {
        fail("no device control string");
        return image;
    }
    at = 2;
    numbers();
    if (at >= data.size() || data[at] != 'q') {
        fail("not a sixel string");
        return image;
    }
    ++at;
    int x = 0;
    int y = 0;
    int current = 0;
    while (at < data.size()) {
        const char c = data[at];
        if (c == '\x1b') {
            if (data.substr(at, 2) != "\x1b\\") {
                fail("escape inside the image");
            }
            return image;
        }
        ++at;
        int repeat = 1;
        if (c == '"') {
            std::vector<int> raster = numbers();
            if (raster.size() != 4 || raster[0] != raster[1]) {
                fail("raster attributes without square pixels");
                continue;
            }
            image.width = raster[2];
            image.height = raster[3];
            image.colours.assign(static_cast<std::size_t>(image.width * image.height), -1);
            image.paints.assign(image.colours.size(), 0);
            continue;
        }
        if (c == '#') {
            std::vector<int> colour = numbers();
            current = colour[0];
            if (colour.size() == 5) {
                if (colour[1] != 2) {
                    fail("a colour not given in RGB");
                }
                image.palette[current] = {colour[2], colour[3], colour[4]};
            } else if (colour.size() != 1) {
                fail("a colour of the wrong form");
            }
            continue;
        }
        if (c == '$') {
            x = 0;
            continue;
        }
        if (c == '-') {
            x = 0;
            y += 6;
            continue;
        }
        char sixel = c;
        if (c == '!') {
            repeat = number();
            if (at >= data.size()) {
                break;
            }
            sixel = data[at++];
        }
        if (sixel < '?' || sixel > '~') {
            fail(std::string("a byte that is no sixel: ") + std::to_string(sixel));
            continue;
        }
        const int bits = sixel - '?';
        for (int i = 0; i < repeat; ++i, ++x) {
            for (int row = 0; row < 6; ++row) {
                if ((bits & (1 << row)) == 0) {
                    continue;
                }
                if (x >= image.width || y + row >= image.height) {
                    fail("a pixel outside the raster");
                    continue;
                }
                const auto pixel = static_cast<std::size_t>((y + row) * image.width + x);
                image.colours[pixel] = current;
                ++image.paints[pixel];
            }
        }
    }
    fail("the image does not end");
    return image;
}

// What the picture shows at each pixel of its enlargement, against what the image painted
// there: empty when every pixel was painted once in its colour, else the first difference.
std::string CompareWithPicture(const DecodedSixel& image, const std::vector<std::uint8_t>& picture,
                               int width, int height, int scale) {
    if (!image.fault.empty()) {
        return image.fault;
    }
    if (image.width != width * scale || image.height != height * scale) {
        return "raster " + std::to_string(image.width) + " x " + std::to_string(image.height);
    }
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto pixel = static_cast<std::size_t>(y * image.width + x);
            const int wanted = picture[static_cast<std::size_t>((y / scale) * width + x / scale)];
            if (image.paints[pixel] != 1 || image.colours[pixel] != wanted) {
                return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": painted " +
                       std::to_string(image.paints[pixel]) + " times, colour " +
                       std::to_string(image.colours[pixel]) + " instead of " +
                       std::to_string(wanted);
            }
        }
    }
    return "";
}

// The 16 standard colours, and the percentages a sixel image gives them in.
const std::array<std::uint32_t, 16> StandardColours = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF};

std::array<int, 3> Percent(std::uint32_t rgb) {
    auto part = [](std::uint32_t value) { return static_cast<int>((value * 100 + 127) / 255); };
    return {part(rgb >> 16 & 0xFF), part(rgb >> 8 & 0xFF), part(rgb & 0xFF)};
}

void ExpectStandardPalette(const DecodedSixel& image) {
    ASSERT_EQ(image.palette.size(), 16u);
    for (int colour = 0; colour < 16; ++colour) {
        EXPECT_EQ(image.palette.at(colour), Percent(StandardColours[colour])) << colour;
    }
}

TEST(SixelEncoderTest, TheDecodedImageIsThePictureEnlarged) {
    struct Case {
        const char* name;
        int width;
        int height;
        std::vector<std::uint8_t> (*paint)(int width, int height);
    };
    const Case cases[] = {
        // Every colour, a different one in each neighbour, and a last band of one row.
        {"every colour", 17, 13,
         [](int width, int height) {
             std::vector<std::uint8_t> picture;
             for (int y = 0; y < height; ++y) {
                 for (int x = 0; x < width; ++x) {
                     picture.push_back(static_cast<std::uint8_t>((x + 3 * y) % 16));
                 }
             }
             return picture;
         }},
        // Long runs of one colour, one lone pixel in the last corner, rows of a band apart.
        {"long runs", 60, 12,
         [](int width, int height) {
             std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height), 0);
             for (int x = 10; x < 50; ++x) {
                 picture[static_cast<std::size_t>(3 * width + x)] = 12;
                 picture[static_cast<std::size_t>(8 * width + x)] = 12;
             }
             picture.back() = 15;
             return picture;
         }},
        {"one pixel", 1, 1, [](int, int) { return std::vector<std::uint8_t>{9}; }},
    };
    for (const Case& c : cases) {
        for (int scale : {1, 2}) {
            SCOPED_TRACE(std::string(c.name) + ", scale " + std::to_string(scale));
            const std::vector<std::uint8_t> picture = c.paint(c.width, c.height);
            const std::string sixel = EncodeSixel(picture.data(), c.width, c.height, scale);
            const DecodedSixel image = DecodeSixel(sixel);
            EXPECT_EQ(CompareWithPicture(image, picture, c.width, c.height, scale), "");
            ExpectStandardPalette(image);
        }
    }
}

// The nearest of the standard colours to a colour that went through a sixel image's
// percentages and back; -1 when none is within a rounding's reach.
int StandardColourNear(std::uint32_t rgb) {
    for (int colour = 0; colour < 16; ++colour) {
        bool near = true;
        for (int shift : {16, 8, 0}) {
            int difference = static_cast<int>(rgb >> shift & 0xFF) -
                             static_cast<int>(StandardColours[colour] >> shift & 0xFF);
            near = near && std::abs(difference) <= 3;
        }
        if (near) {
            return colour;
        }
    }
    return -1;
}

// The same pictures read by a decoder that is not this test's: libsixel's sixel2png.
TEST(SixelEncoderTest, AnIndependentDecoderShowsThePictureEnlarged) {
    if (!test::HaveCommand("sixel2png")) {
        GTEST_SKIP() << "sixel2png is missing: it comes with the Debian package libsixel-bin, "
                        "which scripts/setup installs";
    }
    const int width = 17;
    const int height = 13;
    std::vector<std::uint8_t> picture;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            picture.push_back(static_cast<std::uint8_t>((x + 3 * y) % 16));
        }
    }
    const std::string dir = test::MakeTempDir();
    for (int scale : {1, 3}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        test::WriteFile(dir + "/map.six", EncodeSixel(picture.data(), width, height, scale));
        std::remove((dir + "/map.png").c_str());
        ASSERT_EQ(
            std::system(("sixel2png -i '" + dir + "/map.six' -o '" + dir + "/map.png'").c_str()),
            0);
        const test::PngPicture decoded = test::ReadPng(dir + "/map.png");
        ASSERT_EQ(decoded.problem, "");
        ASSERT_EQ(decoded.width, width * scale);
        ASSERT_EQ(decoded.height, height * scale);
        std::string first;
        for (int y = 0; y < decoded.height && first.empty(); ++y) {
            for (int x = 0; x < decoded.width && first.empty(); ++x) {
                const auto pixel = static_cast<std::size_t>(y * decoded.width + x);
                std::optional<std::uint32_t> rgb;
                if (decoded.palette && decoded.pixels[pixel] < decoded.colours.size()) {
                    rgb = decoded.colours[decoded.pixels[pixel]];
                } else if (!decoded.palette && pixel < decoded.rgb.size()) {
                    rgb = decoded.rgb[pixel];
                }
                const int shown = rgb ? StandardColourNear(*rgb) : -1;
                const int wanted =
                    picture[static_cast<std::size_t>((y / scale) * width + x / scale)];
                if (shown != wanted) {
                    first = "pixel " + std::to_string(x) + "," + std::to_string(y) +
                            " shows colour " + std::to_string(shown) + " instead of " +
                            std::to_string(wanted);
                }
            }
        }
        EXPECT_EQ(first, "");
    }
}

TEST(SixelEncoderTest, RunsAreSentAsRepeats) {
    // A screen that is black but for its frame, as the map's is around few sectors.
    const int width = 640;
    const int height = 480;
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width * height), 0);
    for (int x = 0; x < width; ++x) {
        picture[static_cast<std::size_t>(x)] = 12;
        picture[static_cast<std::size_t>((height - 1) * width + x)] = 12;
    }
    for (int scale : {1, 2}) {
        const std::string sixel = EncodeSixel(picture.data(), width, height, scale);
        EXPECT_EQ(CompareWithPicture(DecodeSixel(sixel), picture, width, height, scale), "");
        // One band is a handful of repeats, not a byte for each column.
        const std::size_t bands = static_cast<std::size_t>((height * scale + 5) / 6);
        EXPECT_LT(sixel.size(), bands * 40) << scale;
    }
}

TEST(SixelScaleTest, LargestWholeFactorThatFits) {
    struct Case {
        int areaWidth;
        int areaHeight;
        int scale;
    };
    const Case cases[] = {
        {1920, 1080, 2}, {800, 600, 1},   {0, 0, 1},    {1280, 960, 2},
        {1279, 960, 1},  {1920, 1440, 3}, {1920, 0, 1}, {600, 650, 1}, // smaller than the picture
        {3840, 2160, 4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SixelScale(c.areaWidth, c.areaHeight, 640, 480), c.scale)
            << c.areaWidth << " x " << c.areaHeight;
    }
}

TEST(TerminalRepliesTest, TheAnswersAreTakenAndTheKeysAroundThemKept) {
    struct Case {
        const char* bytes;
        bool answered;
        bool sixel;
        int width;
        int height;
        const char* keys;
        int graphicsWidth = 0;
        int graphicsHeight = 0;
    };
    const Case cases[] = {
        {"\x1b[?62;4;22c", true, true, 0, 0, ""},
        {"\x1b[?62;22c", true, false, 0, 0, ""},
        {"\x1b[?4c", true, true, 0, 0, ""},
        // 64 is a terminal class, not sixel graphics.
        {"\x1b[?64;1;2;6;9;15;22c", true, false, 0, 0, ""},
        {"ab\x1b[4;960;1280t\x1b[?62;4c\r", true, true, 1280, 960, "ab\r"},
        {"\x1b[A\x1b[?1;2c3", true, false, 0, 0, "\x1b[A3"}, // a cursor key typed first
        {"\x1b\x1b[?62;4c", true, true, 0, 0, "\x1b"},       // Escape typed first
        {"x\x1b[?62;4", false, false, 0, 0, "x\x1b[?62;4"},  // an answer cut short
        {"61\r", false, false, 0, 0, "61\r"},
        {"", false, false, 0, 0, ""},
        // The sixel graphics geometry; with a status other than success, none.
        {"\x1b[?2;0;1000;800S\x1b[?62;4c", true, true, 0, 0, "", 1000, 800},
        {"\x1b[?2;3;0S\x1b[?62;4c", true, true, 0, 0, ""},
        {"\x1b[?1;0;256S\x1b[?62;4c", true, true, 0, 0, ""}, // the colour registers
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
        const TerminalReplies replies = SortTerminalReplies(c.bytes);
        EXPECT_EQ(replies.answered, c.answered);
        EXPECT_EQ(replies.sixel, c.sixel);
        EXPECT_EQ(replies.pixelWidth, c.width);
        EXPECT_EQ(replies.pixelHeight, c.height);
        EXPECT_EQ(replies.keys, c.keys);
        EXPECT_EQ(replies.graphicsWidth, c.graphicsWidth);
        EXPECT_EQ(replies.graphicsHeight, c.graphicsHeight);
        EXPECT_EQ(replies.attributeAnswers, c.answered ? 1 : 0);
    }
    // Answers of requests given up on come with the one awaited.
    EXPECT_EQ(SortTerminalReplies("\x1b[?62;4c\x1b[?62;4c3").attributeAnswers, 2);
}

int windowAsked = 0;

bool NoWindow(std::string& reason) {
    ++windowAsked;
    reason = "no display";
    return false;
}

bool AWindow(std::string&) {
    ++windowAsked;
    return true;
}

// The console of these tests is a script, as a pipe is: the terminal is never asked.
class MapScreenChoiceTest : public test::ConsoleTest {};

TEST_F(MapScreenChoiceTest, ZorbixMapChoosesWhatIsTried) {
    struct Case {
        const char* choice; // nullptr: unset
        bool (*window)(std::string&);
        const ScreenSink* screen; // the sink chosen, or none (it was a value of its own before)
        bool windowAsked;
        const char* reason;
    };
    const Case cases[] = {
        {nullptr, AWindow, &WindowSink, true, ""},
        {"window", AWindow, &WindowSink, true, ""},
        {"anything", AWindow, &WindowSink, true, ""},
        {nullptr, NoWindow, nullptr, true, "no display"},
        {"window", NoWindow, nullptr, true, "no display"},
        {"terminal", AWindow, nullptr, false, "the console is not a terminal"},
        {"none", AWindow, nullptr, false, "ZORBIX_MAP is none"},
    };
    test::EnvironmentGuard environment;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.choice != nullptr ? c.choice : "unset");
        environment.Set("ZORBIX_MAP", c.choice);
        windowAsked = 0;
        std::string reason;
        EXPECT_EQ(ChooseShownSink(c.window, reason), c.screen);
        EXPECT_EQ(windowAsked, c.windowAsked ? 1 : 0);
        EXPECT_EQ(reason, c.reason);
    }
}

using test::SectorMenu;
using test::TopMenu;
const std::string CentrePrompt = "Centre map on sector (1)? ";
const std::string Closing = test::ClosingLine + "\r\n";
const std::string AttributesRequest = "\x1b[c";
const std::string SixelTerminal = "\x1b[?62;4;22c";
// The sixel graphics geometry, asked of a sixel terminal after its attributes.
const std::string GeometryRequest = "\x1b[?2;1;0S\x1b[c";
const std::string EnterScreen = "\x1b[?1049h";
const std::string LeaveScreen = "\x1b[?1049l";
const std::string ImageEnd = "\x1b\\";
const std::string NoScreen = "Graphics Open Error = No screen to show graphics on (";

// The trip journal loaded at start-up, the map opened on sector 1 and the screen the map
// display draws for it, as the window would show it.
class TerminalMapRunTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        workDir = test::MakeTempDir();
        test::WriteFile(workDir + "/trip.Zbx", test::TripJournal);
        printerPath = workDir + "/printer";
    }

    // The screen of the map around sector 1, prompt line included, drawn in this process.
    std::vector<std::uint8_t> ExpectedScreen() {
        UseTestScreen(TestScreen{});
        if (LoadJournal(workDir + "/trip.Zbx")) {
            RecalculateMap();
        }
        Type("\r");
        std::vector<std::uint8_t> screen;
        EXPECT_TRUE(OpenGraphics());
        DrawMap(1);
        for (int y = 0; y < 480; ++y) {
            for (int x = 0; x < 640; ++x) {
                screen.push_back(static_cast<std::uint8_t>(GetPixel(x, y)));
            }
        }
        CloseGraphics();
        UseScreenSink(WindowSink);
        Output();
        return screen;
    }

    // No window can open: no display, and no video driver asked for.
    std::vector<std::string> Environment(std::vector<std::string> more = {}) const {
        more.push_back("SDL_VIDEODRIVER");
        more.push_back("ZORBIX_PRINTER=" + printerPath);
        return more;
    }

    // Goes from the top menu to the map's centre question and answers it.
    static void OpenMap(PtyRun& run) {
        run.WaitFor(TopMenu);
        run.WaitForLineMode(false);
        run.Type("61");
        run.WaitFor(CentrePrompt);
        run.WaitForLineMode(true);
        run.Type("\r");
    }

    // Answers the map's questions as a sixel terminal does that tells no geometry.
    static void AnswerAsSixelTerminal(PtyRun& run) {
        run.WaitFor(AttributesRequest);
        run.Type(SixelTerminal);
        run.WaitFor(GeometryRequest);
        run.Type(SixelTerminal);
    }

    static void Quit(PtyRun& run) {
        run.WaitFor(TopMenu);
        run.Type("10");
        run.WaitFor("Save Universe? ");
        run.Type("n");
        run.WaitFor(Closing);
    }

    // The last image in the text, decoded.
    static DecodedSixel LastImage(const std::string& text) {
        std::size_t start = text.rfind("\x1bP");
        if (start == std::string::npos) {
            DecodedSixel none;
            none.fault = "no image";
            return none;
        }
        return DecodeSixel(std::string_view(text).substr(start));
    }

    std::size_t PrinterSize() const {
        std::error_code error;
        auto size = std::filesystem::file_size(printerPath, error);
        return error ? 0 : static_cast<std::size_t>(size);
    }

    std::string workDir;
    std::string printerPath;
};

TEST_F(TerminalMapRunTest, ASixelTerminalShowsTheMapPrintsItAndGivesItsScreenBack) {
    struct Case {
        const char* name;
        std::vector<std::string> env;
        int pixelWidth; // as the system tells it; 0: not known
        int pixelHeight;
        std::string request;
        std::string answer;
        std::string geometry; // the answer to the geometry request before the attributes
        int scale;
    };
    const Case cases[] = {
        {"pixels known", {}, 1920, 1080, "\x1b[c", SixelTerminal, "", 2},
        {"pixels reported", {}, 0, 0, "\x1b[14t\x1b[c", "\x1b[4;600;800t" + SixelTerminal, "", 1},
        {"pixels unknown", {}, 0, 0, "\x1b[14t\x1b[c", SixelTerminal, "", 1},
        // xterm's default limit: a picture twice the size would not be shown at all.
        {"graphics smaller than the window",
         {},
         1920,
         1080,
         "\x1b[c",
         SixelTerminal,
         "\x1b[?2;0;1000;1000S",
         1},
        {"graphics as large as the window",
         {},
         1920,
         1080,
         "\x1b[c",
         SixelTerminal,
         "\x1b[?2;0;1920;1080S",
         2},
        // The window's size stays unknown: the geometry only bounds a known one.
        {"only the graphics known",
         {},
         0,
         0,
         "\x1b[14t\x1b[c",
         SixelTerminal,
         "\x1b[?2;0;1400;1000S",
         1},
        {"a geometry refused", {}, 1920, 1080, "\x1b[c", SixelTerminal, "\x1b[?2;3;0S", 2},
        // The terminal is chosen although a window could open.
        {"chosen",
         {"ZORBIX_MAP=terminal", "SDL_VIDEODRIVER=dummy"},
         1920,
         1080,
         "\x1b[c",
         SixelTerminal,
         "",
         2},
    };
    const std::vector<std::uint8_t> expected = ExpectedScreen();
    const std::size_t dumpSize = 3 + 60 * (5 + 640 + 2) + 5;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(printerPath);
        std::vector<std::string> env = Environment();
        env.insert(env.end(), c.env.begin(), c.env.end());
        PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir, env);
        run.SetWindowSize(50, 100, c.pixelWidth, c.pixelHeight);
        OpenMap(run);
        EXPECT_EQ(run.WaitFor(c.request), "\r\n");
        run.Type(c.answer);
        EXPECT_EQ(run.WaitFor(GeometryRequest), "");
        run.Type(c.geometry + SixelTerminal);
        EXPECT_EQ(run.WaitFor(EnterScreen), "");
        const std::string first = run.WaitFor(ImageEnd) + ImageEnd;
        EXPECT_EQ(CompareWithPicture(LastImage(first), expected, 640, 480, c.scale), "");
        ExpectStandardPalette(LastImage(first));

        run.Type("p");
        for (int wait = 0; wait < 2000 && PrinterSize() < dumpSize; ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(PrinterSize(), dumpSize);
        run.Type("\r");
        // The picture shown last, after the print, holds the prompt again.
        const std::string shown = run.WaitFor(LeaveScreen);
        EXPECT_EQ(CompareWithPicture(LastImage(shown), expected, 640, 480, c.scale), "");
        EXPECT_EQ(run.WaitFor(TopMenu), ""); // straight back to the menu's own screen
        run.Type("10");
        run.WaitFor("Save Universe? ");
        run.Type("n");
        run.WaitFor(Closing);
        EXPECT_EQ(run.Finish(), 0);
        run.ExpectSettingsRestored();
    }
}

// A terminal window smaller than the map, as a default 80 x 24 xterm is, still gets the whole
// picture at its own size; back on the terminal's own screen the map says it was cut, once
// for each map shown. A window the map fits says nothing.
TEST_F(TerminalMapRunTest, ATerminalWindowSmallerThanTheMapIsSaidOnceTheScreenIsBack) {
    struct Case {
        const char* name;
        int pixelWidth; // as the system tells it; 0: not known
        int pixelHeight;
        std::string request;
        std::string answer;
        std::string said;
    };
    const std::string Small =
        "The terminal window (484 x 316 pixels) is smaller than the map (640 x 480 pixels).\r\n";
    const Case cases[] = {
        {"told by the system", 484, 316, "\x1b[c", SixelTerminal, Small},
        {"reported by the terminal", 0, 0, "\x1b[14t\x1b[c", "\x1b[4;316;484t" + SixelTerminal,
         Small},
        {"narrower only", 600, 1000, "\x1b[c", SixelTerminal,
         "The terminal window (600 x 1000 pixels) is smaller than the map (640 x 480 pixels).\r\n"},
        {"as large as the map", 640, 480, "\x1b[c", SixelTerminal, ""},
        {"size unknown", 0, 0, "\x1b[14t\x1b[c", SixelTerminal, ""},
    };
    const std::vector<std::uint8_t> expected = ExpectedScreen();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir, Environment());
        run.SetWindowSize(24, 80, c.pixelWidth, c.pixelHeight);
        run.WaitFor(TopMenu);
        for (int shown = 0; shown < 2; ++shown) {
            SCOPED_TRACE(shown == 0 ? "first map" : "second map");
            // The top menu is there, as OpenMap waits for it.
            run.WaitForLineMode(false);
            run.Type("61");
            run.WaitFor(CentrePrompt);
            run.WaitForLineMode(true);
            run.Type("\r");
            EXPECT_EQ(run.WaitFor(c.request), "\r\n");
            run.Type(c.answer);
            EXPECT_EQ(run.WaitFor(GeometryRequest), "");
            run.Type(SixelTerminal);
            EXPECT_EQ(run.WaitFor(EnterScreen), "");
            const std::string image = run.WaitFor(ImageEnd) + ImageEnd;
            EXPECT_EQ(CompareWithPicture(LastImage(image), expected, 640, 480, 1), "");
            run.Type("\r");
            const std::string shownBefore = run.WaitFor(LeaveScreen);
            EXPECT_EQ(shownBefore.find("The terminal window"), std::string::npos);
            EXPECT_EQ(run.WaitFor(TopMenu), c.said);
        }
        run.Type("10");
        run.WaitFor("Save Universe? ");
        run.Type("n");
        run.WaitFor(Closing);
        EXPECT_EQ(run.Finish(), 0);
        run.ExpectSettingsRestored();
    }
}

TEST_F(TerminalMapRunTest, WithoutSixelGraphicsTheErrorComesAndTypedKeysStay) {
    struct Case {
        const char* name;
        std::string answer; // after the key typed meanwhile
        const char* reason;
    };
    const Case cases[] = {
        {"no answer", "", "the terminal did not answer within 0.2 s"},
        {"no sixel graphics", "\x1b[?62;22c", "the terminal shows no sixel graphics"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir, Environment());
        run.SetWindowSize(50, 100, 1920, 1080);
        OpenMap(run);
        run.WaitFor(AttributesRequest);
        const auto asked = std::chrono::steady_clock::now();
        run.Type("3" + c.answer);
        const std::string before = run.WaitFor(NoScreen);
        const std::string why = run.WaitFor(std::string(c.reason) + ")\r\n");
        const auto elapsed = std::chrono::steady_clock::now() - asked;
        EXPECT_EQ(before, "");
        EXPECT_THAT(why, testing::AnyOf("", testing::EndsWith("; ")));
        EXPECT_LT(elapsed, std::chrono::seconds(1));
        if (c.answer.empty()) {
            EXPECT_GE(elapsed, std::chrono::milliseconds(150)); // it did wait for the answer
        }
        // The key typed while the terminal was asked is the menu's next key.
        EXPECT_EQ(run.WaitFor(SectorMenu), TopMenu + " 3\r\n");
        run.Type("x");
        Quit(run);
        EXPECT_EQ(run.Finish(), 0);
        run.ExpectSettingsRestored();
    }
}

// The line that a print found no printer comes when the dump ends, on the picture's screen,
// so it is written again once the terminal has its own screen back.
TEST_F(TerminalMapRunTest, APrinterNotReadyIsSaidOnTheTerminalsOwnScreen) {
    const std::string printer = workDir + "/missing/printer";
    PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir,
               Environment({"ZORBIX_PRINTER=" + printer}));
    run.SetWindowSize(50, 100, 1920, 1080);
    OpenMap(run);
    AnswerAsSixelTerminal(run);
    run.WaitFor(EnterScreen);
    run.WaitFor(ImageEnd);
    run.Type("p");
    run.WaitFor(ImageEnd); // drawn again after the print
    run.Type("\r");
    run.WaitFor(LeaveScreen);
    EXPECT_EQ(run.WaitFor(TopMenu),
              "Printer not available: " + printer + ": " + std::strerror(ENOENT) + "\r\n");
    run.Type("10");
    run.WaitFor("Save Universe? ");
    run.Type("n");
    run.WaitFor(Closing);
    EXPECT_EQ(run.Finish(), 0);
}

// Over a slow link the answer comes after the run gave up on it: it is still no key, and
// an answer owed when the map is tried again serves that try.
TEST_F(TerminalMapRunTest, AnAnswerThatComesTooLateIsNoKey) {
    const std::string givenUp = "the terminal did not answer within 0.2 s)\r\n";
    PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir, Environment());
    run.SetWindowSize(50, 100, 1920, 1080);
    OpenMap(run);
    run.WaitFor(AttributesRequest);
    run.WaitFor(givenUp);
    run.WaitFor(TopMenu);
    run.WaitForLineMode(false);
    run.Type("\x1b[4;600;800t" + SixelTerminal + "3");
    EXPECT_EQ(run.WaitFor(SectorMenu), " 3\r\n"); // nothing but the key typed after it
    run.Type("x");

    OpenMap(run);
    run.WaitFor(AttributesRequest);
    run.WaitFor(givenUp);
    OpenMap(run);
    EXPECT_EQ(run.WaitFor(AttributesRequest), "\r\n");
    run.Type(SixelTerminal + SixelTerminal); // the one owed, and this try's
    EXPECT_EQ(run.WaitFor(GeometryRequest), "");
    run.Type(SixelTerminal);
    EXPECT_EQ(run.WaitFor(EnterScreen), "");
    run.WaitFor(ImageEnd);
    run.Type("\r");
    run.WaitFor(LeaveScreen);
    EXPECT_EQ(run.WaitFor(TopMenu), "");
    run.Type("10");
    EXPECT_EQ(run.WaitFor("Save Universe? "), " 1\r\n" + test::FileMenu + " 0\r\n");
    run.Type("n");
    run.WaitFor(Closing);
    EXPECT_EQ(run.Finish(), 0);
    run.ExpectSettingsRestored();
}

TEST_F(TerminalMapRunTest, ZorbixMapNoneOrWindowAsksTheTerminalNothing) {
    struct Case {
        const char* choice;
        const char* reason;
    };
    for (const Case& c : {Case{"none", "ZORBIX_MAP is none)\r\n"}, Case{"window", ")\r\n"}}) {
        SCOPED_TRACE(c.choice);
        PtyRun run({"", "trip.Zbx"}, PtyStart::AsIs, workDir,
                   Environment({std::string("ZORBIX_MAP=") + c.choice}));
        OpenMap(run);
        EXPECT_EQ(run.WaitFor(NoScreen), "\r\n");
        EXPECT_THAT(run.WaitFor(c.reason), testing::Not(testing::HasSubstr("\x1b")));
        Quit(run);
        EXPECT_EQ(run.Finish(), 0);
    }
}

TEST_F(TerminalMapRunTest, OverAPipeNoQueryIsSent) {
    struct Case {
        std::vector<std::string> env;
        const char* error;
    };
    const Case cases[] = {
        {{"SDL_VIDEODRIVER"}, NoScreen.c_str()},
        {{"SDL_VIDEODRIVER", "ZORBIX_MAP=terminal"},
         "Graphics Open Error = No screen to show graphics on (the console is not a terminal)\n"},
    };
    for (const Case& c : cases) {
        test::RunResult run = test::RunProgram({"", "trip.Zbx"}, "61\n10n", workDir, c.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_THAT(run.output, testing::HasSubstr(c.error));
        EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
    }
}

// Every way out while the map shows gives the terminal its own screen and settings back; a
// rescue line shows on that screen.
TEST_F(TerminalMapRunTest, ASignalWhileTheMapShowsGivesTheScreenBack) {
    struct Case {
        const char* name;
        int signalNumber; // SIGINT is typed as Ctrl-C
        PtyStart start;
        bool rescued;
    };
    const Case cases[] = {
        {"Ctrl-C", SIGINT, PtyStart::AsIs, true},
        {"SIGTERM", SIGTERM, PtyStart::AsIs, true},
        {"SIGSEGV", SIGSEGV, PtyStart::ForACrash, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(workDir + "/zorbix.Unv.save");
        PtyRun run({"", "trip.Zbx"}, c.start, workDir, Environment());
        run.SetWindowSize(50, 100, 1920, 1080);
        OpenMap(run);
        AnswerAsSixelTerminal(run);
        run.WaitFor(EnterScreen);
        run.WaitFor(ImageEnd);
        run.WaitForLineMode(false);
        if (c.signalNumber == SIGINT) {
            run.Type("\x03");
        } else {
            kill(run.Pid(), c.signalNumber);
        }
        run.WaitFor(LeaveScreen);
        if (c.rescued) {
            EXPECT_EQ(run.WaitFor("Interrupted; universe saved to zorbix.Unv.save.\r\n"), "");
        }
        EXPECT_EQ(run.Finish(), 128 + c.signalNumber);
        run.ExpectSettingsRestored();
    }
}

// Ctrl-Z and fg typed into a job-control shell: the shell's prompt shows on the terminal's
// own screen, and after fg the map is drawn again and takes its keys.
TEST_F(TerminalMapRunTest, StoppedAndContinuedTheMapIsDrawnAgain) {
    const std::vector<std::uint8_t> expected = ExpectedScreen();
    PtyRun run({}, PtyStart::InAShell, workDir, Environment());
    run.SetWindowSize(50, 100, 1920, 1080);
    run.WaitFor(test::ShellPrompt);
    run.WaitForLineMode(false);
    run.Type(std::string(ZORBIX_BINARY) + " '' trip.Zbx\r");
    OpenMap(run);
    AnswerAsSixelTerminal(run);
    run.WaitFor(EnterScreen);
    run.WaitFor(ImageEnd);
    run.WaitForLineMode(false);
    run.Type("\x1a");
    run.WaitFor(LeaveScreen);
    run.WaitFor("Stopped");
    run.WaitFor(test::ShellPrompt);
    run.WaitForLineMode(false);
    run.Type("fg\r");
    run.WaitFor(EnterScreen);
    const std::string again = run.WaitFor(ImageEnd) + ImageEnd;
    EXPECT_EQ(CompareWithPicture(LastImage(again), expected, 640, 480, 2), "");
    run.WaitForLineMode(false);
    run.Type("\r");
    run.WaitFor(LeaveScreen);
    Quit(run);
    run.WaitFor(test::ShellPrompt);
    run.Type("exit\r");
    EXPECT_EQ(run.Finish(), 0);
}

} // namespace
} // namespace zorbix
