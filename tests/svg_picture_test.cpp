#include "test_support.h"

#include "console/whole_map.h"
#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "map/display.h"
#include "map/layout.h"
#include "map/svg_picture.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <gmock/gmock.h>

#include <cstdio>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using testing::HasSubstr;

// What a tool says on either stream is what its check shows when it fails.
test::ShellResult Shell(const std::string& command) {
    return test::RunShell(command + " 2>&1");
}

// xmllint's verdict on a picture: well formed, and valid against the elements and
// attributes of SVG 1.1 that the picture uses.
test::ShellResult CheckSvg(const std::string& path) {
    return Shell("xmllint --noout --nonet --dtdvalid '" ZORBIX_SOURCE_DIR
                 "/tests/data/svg11_subset.dtd' '" +
                 path + "'");
}

// One character of a label as the picture holds it: the top left corner of its 8 x 8
// cell, as the map display's font would draw it, and its colour.
struct Glyph {
    int left = 0;
    int top = 0;
    std::uint32_t rgb = 0;
    std::string text;
};

// The picture up to its legend, which holds sample labels, lines and a ring of its own.
std::string MapPart(const std::string& svg) {
    return svg.substr(0, svg.find("<g id=\"legend\""));
}

std::vector<Glyph> GlyphsOf(const std::string& picture) {
    static const std::regex tspan(
        R"re(<tspan x="([0-9.]+)" y="([0-9.]+)" fill="#([0-9a-f]{6})">([^<]*)</tspan>)re");
    const std::string svg = MapPart(picture);
    std::vector<Glyph> glyphs;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), tspan);
         it != std::sregex_iterator(); ++it) {
        glyphs.push_back({static_cast<int>(std::stod((*it)[1])) - 4,
                          static_cast<int>(std::stod((*it)[2])) - 7,
                          static_cast<std::uint32_t>(std::stoul((*it)[3], nullptr, 16)), (*it)[4]});
    }
    return glyphs;
}

// The labels' texts in the order of the picture, three characters each.
std::vector<std::string> LabelsOf(const std::string& svg) {
    std::vector<std::string> labels;
    const std::vector<Glyph> glyphs = GlyphsOf(svg);
    for (std::size_t i = 0; i + 2 < glyphs.size(); i += 3) {
        labels.push_back(glyphs[i].text + glyphs[i + 1].text + glyphs[i + 2].text);
    }
    return labels;
}

// Where the picture put the ringed centre's label.
PointType RingedCentre(const std::string& picture) {
    static const std::regex ring(R"re(<ellipse cx="([0-9]+)\.5" cy="([0-9]+)")re");
    const std::string svg = MapPart(picture);
    std::smatch found;
    EXPECT_TRUE(std::regex_search(svg, found, ring)) << "no ring";
    return found.empty() ? PointType{} : PointType{std::stoi(found[1]), std::stoi(found[2])};
}

struct Image {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> rgb;
    std::uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width || y >= height) {
            return 0;
        }
        return rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                   static_cast<std::size_t>(x)];
    }
};

Image ReadImage(const std::string& path) {
    test::PngPicture png = test::ReadPng(path);
    EXPECT_EQ(png.problem, "") << path;
    Image image{png.width, png.height, png.rgb};
    if (png.palette) {
        image.rgb.clear();
        for (std::uint8_t index : png.pixels) {
            image.rgb.push_back(png.colours[index]);
        }
    }
    return image;
}

bool Near(std::uint32_t a, std::uint32_t b, int tolerance) {
    for (int shift : {16, 8, 0}) {
        const int da =
            static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (da > tolerance || da < -tolerance) {
            return false;
        }
    }
    return true;
}

// Where an image shows the picture: each of the picture's pixels as a square of the scale,
// the picture's corner at left, top.
struct View {
    int scale = 1;
    int left = 0;
    int top = 0;
};

// The middle of the picture's pixel at x, y as the image shows it.
std::uint32_t At(const Image& image, const View& view, int x, int y) {
    return image.At(view.left + x * view.scale + view.scale / 2,
                    view.top + y * view.scale + view.scale / 2);
}

// How many pixels of a character's cell, one pixel around it included, are near the colour.
int PixelsNear(const Image& image, const View& view, int left, int top, std::uint32_t rgb) {
    int count = 0;
    for (int y = view.top + (top - 1) * view.scale; y < view.top + (top + 9) * view.scale; ++y) {
        for (int x = view.left + (left - 1) * view.scale; x < view.left + (left + 9) * view.scale;
             ++x) {
            count += Near(image.At(x, y), rgb, 0x38) ? 1 : 0;
        }
    }
    return count;
}

std::string RenderWithRsvg(const std::string& svg, const std::string& png, int zoom) {
    return Shell("rsvg-convert --format=png -z " + std::to_string(zoom) + " -o '" + png + "' '" +
                 svg + "'")
        .output;
}

// A browser of its own for each picture, ended with the screenshot.
std::string RenderWithChromium(const std::string& svg, const std::string& png, int width,
                               int height) {
    const std::string profile = test::MakeTempDir();
    return Shell("timeout 120 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                 "--no-first-run --force-device-scale-factor=1 --user-data-dir='" +
                 profile + "' --window-size=" + std::to_string(width) + "," +
                 std::to_string(height) + " --screenshot='" + png + "' 'file://" + svg + "'")
        .output;
}

std::uint32_t Rgb(int colour) {
    return StandardColours[static_cast<std::size_t>(colour)];
}

class SvgPictureTest : public test::ConsoleTest {
  protected:
    // Sector 1 warps to 2 to 7, which lie on the first ring; all but 4 warp back, and 4 is
    // scanned, so that warp is one way. 2 warps on to 8 on the second ring, never scanned:
    // its way back is unknown. Ports and planets give every kind of label.
    void SmallMap() {
        // 4 is scanned since the maps tell a warp into a sector not scanned from a one-way one.
        for (SectorNumber n : {1, 2, 3, 4, 5, 6, 7}) {
            Universe[static_cast<std::size_t>(n)].scanned = 1;
        }
        test::Warps(1, {2, 3, 4, 5, 6, 7});
        test::Warps(2, {1, 8});
        for (SectorNumber n : {3, 5, 6, 7}) {
            test::Warps(n, {1});
        }
        Port(2, 3, "<&]]>\"'\x01\x1b\xff\xc3");
        Port(3, 7, "Depot");
        Universe[5].planetName = "Rock";
        Port(6, 1, "Dock");
        Universe[6].planetName = "Gr\xe9"
                                 "en";
        RecalculateMap();
        Output();
    }
    static void Port(SectorNumber n, PortClass portClass, const std::string& name) {
        Universe[static_cast<std::size_t>(n)].portClass = portClass;
        Universe[static_cast<std::size_t>(n)].portName = name;
    }
    // Each sector's report as the hover text, as the run gives it.
    static std::string PictureFile(SectorNumber centre) {
        const std::string path = test::MakeTempDir() + "/map.svg";
        EXPECT_TRUE(WriteWholeMapPicture(centre, path));
        return path;
    }
};

// What the picture says of each label of a small map, written from the map display's rules:
// places on the rings, colours by port and planet, an underline for a single warp, an
// arrowhead at the target of each one-way warp, a dashed line into a sector not scanned,
// and a title with the sector's report.
TEST_F(SvgPictureTest, SmallMapHoldsEveryLabelWithItsColoursAndTitle) {
    SmallMap();
    const std::string path = PictureFile(1);
    const std::string svg = test::ReadFile(path);
    EXPECT_TRUE(svg.starts_with(std::string(SvgPictureStart)));
    const test::ShellResult checked = CheckSvg(path);
    EXPECT_EQ(checked.status, 0) << checked.output;

    const PointType centre = RingedCentre(svg);
    struct Label {
        SectorNumber sector;
        const char* text;
        int x, y;                   // place on the map, by the first two rings
        std::array<int, 3> colours; // of its three characters
    };
    // Sector 1 finds 2 to 7 in this order and places them last found first.
    const Label labels[] = {
        {1, "001", 0, 0, {5, 5, 5}},      {7, "007", 0, 16, {5, 5, 5}},
        {6, "006", -28, 8, {10, 13, 13}}, {5, "005", -28, -8, {13, 13, 13}},
        {4, "004", 0, -16, {5, 5, 5}},    {3, "003", 28, -8, {2, 3, 4}},
        {2, "002", 28, 8, {5, 5, 4}},     {8, "008", 0, 32, {7, 7, 7}},
    };
    const std::vector<Glyph> glyphs = GlyphsOf(svg);
    ASSERT_EQ(glyphs.size(), std::size(labels) * 3);
    for (const Label& label : labels) {
        SCOPED_TRACE(label.text);
        for (int i = 0; i < 3; ++i) {
            const int left = centre.x + label.x + (i - 1) * 8 - 4;
            const int top = centre.y + label.y - 4;
            auto found = std::find_if(glyphs.begin(), glyphs.end(), [&](const Glyph& g) {
                return g.left == left && g.top == top;
            });
            ASSERT_NE(found, glyphs.end());
            EXPECT_EQ(found->text, std::string(1, label.text[i]));
            EXPECT_EQ(found->rgb, Rgb(label.colours[static_cast<std::size_t>(i)]));
        }
    }
    // Each label's group is named by its sector, for a page that works on the picture; the
    // legend's samples name none.
    for (const Label& label : labels) {
        const std::string box = std::to_string(centre.x + label.x - 11) + ".5," +
                                std::to_string(centre.y + label.y - 4) + ".5 ";
        EXPECT_THAT(svg, testing::ContainsRegex("<g id=\"sector-" + std::to_string(label.sector) +
                                                "\"><title>[^<]*</title><polygon points=\"" + box))
            << label.sector;
    }
    const std::regex named("id=\"sector-");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(svg.begin(), svg.end(), named), std::sregex_iterator()),
        static_cast<std::ptrdiff_t>(std::size(labels)));
    // Sectors 3, 5, 6 and 7 have a single warp out: underlined in light grey.
    for (SectorNumber n : {3, 5, 6, 7}) {
        const Label& label = *std::find_if(std::begin(labels), std::end(labels),
                                           [n](const Label& l) { return l.sector == n; });
        const std::string underline = "<line x1=\"" + std::to_string(centre.x + label.x - 11) +
                                      ".5\" y1=\"" + std::to_string(centre.y + label.y + 3) +
                                      ".5\" x2=\"" + std::to_string(centre.x + label.x + 11) +
                                      ".5\" y2=\"" + std::to_string(centre.y + label.y + 3) +
                                      ".5\" stroke=\"#aaaaaa\"/>";
        EXPECT_THAT(svg, HasSubstr(underline)) << n;
    }
    // One one-way warp, 1 to 4: one arrowhead. 2 to 8 leads into a sector not scanned: a
    // dashed line of its own and no head (a head there once said one way where it is unknown).
    const std::string map = MapPart(svg);
    const std::regex arrow(R"re(<polygon points="[^"]*"/>)re");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(map.begin(), map.end(), arrow), std::sregex_iterator()),
        1);
    auto at = [&centre](int x, int y) {
        return std::to_string(centre.x + x) + ".5 " + std::to_string(centre.y + y) + ".5";
    };
    EXPECT_THAT(map, HasSubstr("<path d=\"M" + at(28, 8) + "L" + at(0, 32) +
                               "\" stroke=\"#555555\" fill=\"none\" stroke-dasharray="));
    EXPECT_THAT(map, HasSubstr("M" + at(0, 0) + "L" + at(0, -16)));
    // The report of sector 2, its port's name escaped and cleaned, and that of 4, which
    // has none.
    EXPECT_THAT(svg, HasSubstr("<title>Sector: 2 28, 8\n"
                               "Ports: &lt;&amp;]]&gt;&quot;&apos;??\xc3\xbf\xc3\x83, class 3\n"
                               "Warps lead to: 1, {8}</title>"));
    EXPECT_THAT(svg, HasSubstr("<title>Sector 4</title>"));
    EXPECT_THAT(svg, HasSubstr("<title>Sector: 6 -28, 8\nPorts: Dock, class 1\nPlanet: Gr\xc3\xa9"
                               "en\nWarps lead to: 1</title>"));
    EXPECT_THAT(svg, testing::Not(HasSubstr("Not joined")));
    EXPECT_THAT(svg, testing::Not(HasSubstr("<script")));
    EXPECT_THAT(svg, testing::Not(HasSubstr("href")));
}

// The map display's own drawing around the centre, on its 640 x 480 screen.
struct DisplayScreen {
    Image image;
    std::size_t characters = 0; // drawn by OutText
};

DisplayScreen DrawDisplay(SectorNumber centre) {
    UseTestScreen(TestScreen{});
    RecordGraphicsCalls(true);
    ClearRecordedGraphicsCalls();
    DisplayScreen screen;
    EXPECT_TRUE(OpenGraphics());
    DrawMapPicture(centre);
    screen.characters = CountRecordedCalls("OutText");
    screen.image.width = GetMaxX() + 1;
    screen.image.height = GetMaxY() + 1;
    for (std::uint8_t colour : ScreenPixels()) {
        screen.image.rgb.push_back(Rgb(colour));
    }
    CloseGraphics();
    RecordGraphicsCalls(false);
    UseScreenSink(WindowSink);
    return screen;
}

// The glyphs whose cell no label drawn after them covers, as the map display draws labels
// over each other; and their place on the display's screen around the centre.
std::vector<Glyph> VisibleAroundCentre(const std::vector<Glyph>& glyphs, PointType centre,
                                       int halfWidth, int halfHeight, PointType screenCentre) {
    std::vector<Glyph> visible;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const int labelX = g.left + 4 - (static_cast<int>(i % 3) - 1) * 8;
        const int labelY = g.top + 4;
        if (std::abs(labelX - centre.x) >= halfWidth || std::abs(labelY - centre.y) >= halfHeight) {
            continue;
        }
        bool covered = false;
        for (std::size_t j = (i / 3 + 1) * 3; j < glyphs.size() && !covered; j += 3) {
            const int otherX = glyphs[j].left + 4 + 8;
            const int otherY = glyphs[j].top + 4;
            covered = std::abs(otherX - labelX) <= 23 + 8 && std::abs(otherY - labelY) <= 9;
        }
        if (!covered) {
            Glyph moved = g;
            moved.left += screenCentre.x - centre.x;
            moved.top += screenCentre.y - centre.y;
            visible.push_back(moved);
        }
    }
    return visible;
}

// Around the centre the picture holds what the map display draws there: the same labels
// in the same places and colours, the characters that each label box hides hidden alike.
TEST_F(SvgPictureTest, AroundTheCentreThePictureIsTheMapDisplaysDrawing) {
    LoadUniverse(test::SamplePath("sample.Unv"), true);
    Output();
    for (SectorNumber centre : {SectorNumber{1}, SectorNumber{19}, SectorNumber{210}}) {
        SCOPED_TRACE(centre);
        const std::string svg = MapSvg(centre, {});
        const std::vector<Glyph> glyphs = GlyphsOf(svg);
        const DisplayScreen screen = DrawDisplay(centre);
        // The window of the 640 x 480 screen: 311 and 227 from its centre at 319, 235.
        const PointType ringed = RingedCentre(svg);
        std::size_t inside = 0;
        for (std::size_t i = 0; i < glyphs.size(); i += 3) {
            const int x = glyphs[i].left + 12;
            const int y = glyphs[i].top + 4;
            inside += std::abs(x - ringed.x) < 311 && std::abs(y - ringed.y) < 227 ? 3 : 0;
        }
        EXPECT_EQ(inside, screen.characters);
        const std::vector<Glyph> visible =
            VisibleAroundCentre(glyphs, ringed, 311, 227, {319, 235});
        EXPECT_GT(visible.size(), 30u);
        for (const Glyph& g : visible) {
            SCOPED_TRACE(g.text + " at " + std::to_string(g.left) + "," + std::to_string(g.top));
            // The display's font draws the character in its colour inside that very cell.
            int own = 0;
            for (int y = g.top; y < g.top + 8; ++y) {
                for (int x = g.left; x < g.left + 8; ++x) {
                    own += screen.image.At(x, y) == g.rgb ? 1 : 0;
                }
            }
            EXPECT_GE(own, 4);
        }
    }
}

// A browser draws the picture filling its window, the proportions kept and the picture in
// the middle: the labels in their colours at the places of the rings, the ring, and the
// arrowhead of the one-way warp alone; rsvg-convert draws the same.
TEST_F(SvgPictureTest, BrowserAndRsvgShowTheLabelsAndArrowheads) {
    if (!test::HaveCommand("chromium") || !test::HaveCommand("rsvg-convert")) {
        GTEST_SKIP() << "chromium or rsvg-convert is missing: they come with the Debian packages "
                        "chromium and librsvg2-bin";
    }
    SmallMap();
    const std::string path = PictureFile(1);
    const std::string svg = test::ReadFile(path);
    const PointType centre = RingedCentre(svg);
    EXPECT_THAT(svg, HasSubstr(R"(width="100%" height="100%")"));
    static const std::regex size(
        R"re(viewBox="0 0 ([0-9]+) ([0-9]+)" preserveAspectRatio="xMidYMid meet")re");
    std::smatch found;
    ASSERT_TRUE(std::regex_search(svg, found, size));
    const int width = std::stoi(found[1]);
    const int height = std::stoi(found[2]);
    const std::string dir = std::filesystem::path(path).parent_path().string();
    // The browser's window, kept above the smallest it lays out whole, is as high as the
    // picture a whole number of times, and 200 pixels wider: the picture fills its height at
    // that scale, in the middle across, black beside it.
    const int scale = std::max({1, (800 + width - 1) / width, (600 + height - 1) / height});
    const std::string browserLog =
        RenderWithChromium(path, dir + "/browser.png", scale * width + 200, scale * height);
    const std::string rsvgLog = RenderWithRsvg(path, dir + "/rsvg.png", scale);
    const Image browser = ReadImage(dir + "/browser.png");
    const Image rsvg = ReadImage(dir + "/rsvg.png");
    ASSERT_EQ(browser.width, scale * width + 200) << browserLog;
    ASSERT_EQ(browser.height, scale * height) << browserLog;
    ASSERT_EQ(rsvg.width, scale * width) << rsvgLog;
    struct Expected {
        int x, y; // the character's place on the map
        int colour;
    };
    // Sector 3's red, green and cyan port; 6's bright planet colours; 4's magenta; the ring
    // round sector 1 in white.
    const Expected expected[] = {
        {28 - 8, -8, 2}, {28, -8, 3},     {28 + 8, -8, 4}, {-28 - 8, 8, 10},
        {-28, 8, 13},    {0 + 8, -16, 5}, {0, 0, 5},       {28 + 8, 8, 4},
    };
    const View browserView{scale, 100, 0};
    const View rsvgView{scale, 0, 0};
    for (const Image* image : {&browser, &rsvg}) {
        SCOPED_TRACE(image == &browser ? "chromium" : "rsvg-convert");
        const View& view = image == &browser ? browserView : rsvgView;
        for (const Expected& e : expected) {
            SCOPED_TRACE(std::to_string(e.x) + "," + std::to_string(e.y));
            EXPECT_GE(
                PixelsNear(*image, view, centre.x + e.x - 4, centre.y + e.y - 4, Rgb(e.colour)), 4);
        }
        EXPECT_TRUE(Near(At(*image, view, centre.x - 18, centre.y), Rgb(15), 0x50));
        // The arrowhead towards 4 just below its box; none on the dashed line into 8, which
        // was never scanned (it once had one, above right of 8's box), nor on the two-way
        // warp from 1 to 7.
        EXPECT_TRUE(Near(At(*image, view, centre.x, centre.y - 7), Rgb(7), 0x30));
        EXPECT_FALSE(Near(At(*image, view, centre.x + 10, centre.y + 24), Rgb(7), 0x40));
        EXPECT_FALSE(Near(At(*image, view, centre.x, centre.y + 7), Rgb(7), 0x30));
        // Black around the map.
        EXPECT_EQ(At(*image, view, centre.x - 100, centre.y + 60) & 0xF0F0F0, 0u);
    }
    EXPECT_EQ(browser.At(50, browser.height / 2) & 0xF0F0F0, 0u);
    // The two agree pixel for pixel but for the edges of characters and lines.
    int differing = 0;
    for (int y = 0; y < rsvg.height; ++y) {
        for (int x = 0; x < rsvg.width; ++x) {
            differing += Near(browser.At(x + 100, y), rsvg.At(x, y), 0x60) ? 0 : 1;
        }
    }
    EXPECT_LT(differing, rsvg.width * rsvg.height / 100);
}

// Names and labels from hostile files leave the document well formed and valid.
TEST_F(SvgPictureTest, HostileNamesKeepThePictureWellFormed) {
    const std::string hostile[] = {
        "<script>x</script>",
        "&amp;&",
        "]]>",
        "\"'\"",
        std::string("\x00\x01\x08\x0b\x0c\x1f", 6),
        "\x7f\x80\x9f",
        "\xef\xbf\xbe\xef\xbf\xbf",
        "\xc3\x28\xa0\xa1\xe2\x28\xa1",
        "<!--",
        "?>",
        "\xed\xa0\x80\xf8\x88\x80\x80\x80",
    };
    SectorNumber n = 1;
    for (const std::string& name : hostile) {
        Universe[static_cast<std::size_t>(n)].scanned = 1;
        Port(n, static_cast<PortClass>(n % 8), name.substr(0, MaxNameLength));
        Universe[static_cast<std::size_t>(n)].planetName = name.substr(0, MaxNameLength);
        test::Warps(n, {static_cast<SectorNumber>(n + 1)});
        ++n;
    }
    RecalculateMap();
    Output();
    const std::string path = PictureFile(3);
    const test::ShellResult checked = CheckSvg(path);
    EXPECT_EQ(checked.status, 0) << checked.output;
    const std::string svg = test::ReadFile(path);
    EXPECT_THAT(svg, testing::Not(HasSubstr("<script")));
    EXPECT_THAT(svg, HasSubstr("Ports: &lt;script&gt;x&lt;/scrip, class 1"));

    struct Case {
        std::string text;
        std::string xml;
    };
    const Case cases[] = {
        {"a<b>&c\"'", "a&lt;b&gt;&amp;c&quot;&apos;"},
        {"]]>", "]]&gt;"},
        {std::string("\0\x01\t\n\r\x1b", 6), "??\t\n??"},
        {"\x7f\x85", "??"},
        {"\xef\xbf\xbe", "?"},
        {"Caf\xc3\xa9 \xe2\x98\x95", "Caf\xc3\xa9 \xe2\x98\x95"},
        {"Caf\xe9", "Caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(XmlText(c.text), c.xml);
    }
}

// A file may place sectors anywhere a 16-bit number reaches: the picture is still drawn,
// every sector in it now that no screen of 16 bits draws it, and the places are kept.
TEST_F(SvgPictureTest, PlacesAtTheEndsOfTheirRangeStillGiveAPicture) {
    Universe[1].scanned = 1;
    Universe[1].mapLevel = 1;
    test::Warps(1, {2, 3, 4});
    const struct {
        SectorNumber sector;
        std::int16_t x, y;
    } far[] = {{2, 32767, 32767}, {3, -32768, -32768}, {4, 30000, -3}};
    for (const auto& f : far) {
        Universe[static_cast<std::size_t>(f.sector)].mapLevel = 2;
        Universe[static_cast<std::size_t>(f.sector)].mapX = f.x;
        Universe[static_cast<std::size_t>(f.sector)].mapY = f.y;
    }
    Universe[9].scanned = 1; // a region that has no room beside it all
    const std::string path = PictureFile(1);
    EXPECT_EQ(CheckSvg(path).status, 0);
    const std::vector<std::string> labels = LabelsOf(test::ReadFile(path));
    for (const char* label : {"001", "002", "003", "004", "009"}) {
        EXPECT_THAT(labels, testing::Contains(label));
    }
    for (const auto& f : far) {
        EXPECT_EQ(Universe[static_cast<std::size_t>(f.sector)].mapX, f.x);
        EXPECT_EQ(Universe[static_cast<std::size_t>(f.sector)].mapY, f.y);
        EXPECT_EQ(Universe[static_cast<std::size_t>(f.sector)].mapLevel, 2);
    }
}

// The sectors no warp joins to sector 1 stand beside the map under their caption, each
// region on rings round its lowest sector; the universe keeps its own places.
TEST_F(SvgPictureTest, RegionsNotJoinedStandBesideTheMapAndTheUniverseIsKept) {
    SmallMap();
    for (SectorNumber n : {50, 51, 60}) {
        Universe[static_cast<std::size_t>(n)].scanned = 1;
    }
    test::Warps(51, {50});
    test::Warps(50, {52, 51});
    test::Warps(60, {1});     // into the map, but from nowhere it reaches
    Universe[70].scanned = 1; // known, with no warp at all
    Universe[71].mapX = 5;    // a place without a level: not on the map, and kept
    Universe[71].scanned = 1;
    const std::string dir = test::MakeTempDir();
    char choice = '1';
    SaveUniverse(choice, dir + "/before.Unv", true);
    std::vector<SectorRecord> before;
    for (const SectorRecord& record : Universe) {
        before.push_back({record.scanned,
                          record.portClass,
                          record.portName,
                          record.planetName,
                          nullptr,
                          nullptr,
                          {},
                          record.mapLevel,
                          record.mapX,
                          record.mapY,
                          0});
    }

    const std::string path = PictureFile(0);
    const std::string svg = test::ReadFile(path);
    const test::ShellResult checked = CheckSvg(path);
    EXPECT_EQ(checked.status, 0) << checked.output;
    EXPECT_THAT(svg, HasSubstr(">Not joined to sector 1</text>"));
    EXPECT_THAT(svg, testing::Not(HasSubstr("<ellipse")));

    std::map<std::string, Glyph> first; // each label's first character
    const std::vector<Glyph> glyphs = GlyphsOf(svg);
    const std::vector<std::string> labels = LabelsOf(svg);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        first[labels[i]] = glyphs[i * 3];
    }
    for (const char* label : {"001", "002", "008", "050", "051", "052", "060", "070", "071"}) {
        EXPECT_EQ(first.count(label), 1u) << label;
    }
    int mapRight = 0;
    for (const char* label : {"001", "002", "003", "004", "005", "006", "007", "008"}) {
        mapRight = std::max(mapRight, first[label].left);
    }
    for (const char* label : {"050", "051", "052", "060", "070", "071"}) {
        EXPECT_GT(first[label].left, mapRight + 22) << label;
    }
    // Region 50: 50 in its centre, 52 and 51 found from it in that order, placed last found
    // first on the first ring, as the map places sector 1's neighbours.
    EXPECT_EQ(first["051"].left - first["050"].left, 0);
    EXPECT_EQ(first["051"].top - first["050"].top, 16);
    EXPECT_EQ(first["052"].left - first["050"].left, -28);
    EXPECT_EQ(first["052"].top - first["050"].top, 8);

    SaveUniverse(choice, dir + "/after.Unv", true);
    EXPECT_EQ(test::ReadFile(dir + "/after.Unv"), test::ReadFile(dir + "/before.Unv"));
    for (std::size_t n = 0; n < Universe.size(); ++n) {
        EXPECT_EQ(Universe[n].mapLevel, before[n].mapLevel) << n;
        EXPECT_EQ(Universe[n].mapX, before[n].mapX) << n;
        EXPECT_EQ(Universe[n].mapY, before[n].mapY) << n;
    }
}

// The sample universe and journal, as the README's picture is made, on standard output for
// "-" with the messages on standard error: a head on each of its 12 one-way warps alone (the
// warps into sectors never scanned are dashed, with none), and the legend beside the map.
TEST(SvgPictureRunTest, TheSampleHeadsItsOneWayWarpsAloneAndHoldsALegend) {
    const std::string dir = test::MakeTempDir();
    std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/sample.Unv");
    std::filesystem::copy_file(test::SamplePath("sample.Zbx"), dir + "/sample.Zbx");
    test::RunResult piped =
        test::RunProgram({"--map-svg", "-", "--centre", "1", "sample", "sample.Zbx"}, "", dir);
    EXPECT_EQ(piped.status, 0);
    ASSERT_TRUE(piped.output.starts_with(std::string(SvgPictureStart))) << piped.output;
    EXPECT_THAT(piped.errors, testing::StartsWith("Loading Universe from sample.Unv.\n"
                                                  "Loading Journal from sample.Zbx.\n"));
    test::RunResult toFile =
        test::RunProgram({"--map-svg", "m.svg", "--centre", "1", "sample", "sample.Zbx"}, "", dir);
    EXPECT_EQ(toFile.output, piped.errors); // the same messages, on the other stream
    EXPECT_EQ(test::ReadFile(dir + "/m.svg"), piped.output);
    const test::ShellResult checked = CheckSvg(dir + "/m.svg");
    EXPECT_EQ(checked.status, 0) << checked.output;

    const std::string map = MapPart(piped.output);
    const std::regex arrow(R"re(<polygon points="[^"]*"/>)re");
    EXPECT_EQ(
        std::distance(std::sregex_iterator(map.begin(), map.end(), arrow), std::sregex_iterator()),
        12);
    EXPECT_THAT(map, HasSubstr("stroke-dasharray="));
    const std::string legend = piped.output.substr(map.size());
    for (const char* words :
         {"not scanned", "Equip port (classes 1, 5, 6, 7)", "Org port (classes 2, 4, 6, 7)",
          "Ore port (classes 3, 4, 5, 7)", "HFS (class 0) or Other (8) port",
          "exactly one warp out", "one way", "sector 1<"}) {
        EXPECT_THAT(legend, HasSubstr(words));
    }
    // Its sample labels in the label colours: green, cyan and red for the three goods.
    for (const char* colour : {"#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aaaaaa"}) {
        EXPECT_THAT(legend, HasSubstr(std::string("fill=\"") + colour + "\">0</tspan>"));
    }
}

// The run: an empty universe gives the picture of nothing with its caption; a centre
// without a place and a file that is no picture are refused as the PNG picture refuses them.
TEST(SvgPictureRunTest, WritesThePictureOnlyWhereItMay) {
    const std::string dir = test::MakeTempDir();
    test::RunResult empty = test::RunProgram({"--map-svg", "empty.svg"}, "", dir);
    EXPECT_EQ(empty.status, 0);
    EXPECT_EQ(empty.output, "");
    const std::string nothing = test::ReadFile(dir + "/empty.svg");
    EXPECT_THAT(nothing, HasSubstr(">Nothing is known yet.</text>"));
    EXPECT_EQ(CheckSvg(dir + "/empty.svg").status, 0);
    EXPECT_TRUE(GlyphsOf(nothing).empty());

    std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/game.Unv");
    test::RunResult sample =
        test::RunProgram({"--map-svg", "empty.svg", "--centre", "19", "game"}, "", dir);
    EXPECT_EQ(sample.status, 0);
    EXPECT_EQ(sample.output, "Loading Universe from game.Unv.\n");
    EXPECT_THAT(test::ReadFile(dir + "/empty.svg"), HasSubstr("<ellipse"));

    struct Refused {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string universe = test::ReadFile(dir + "/game.Unv");
    const Refused refused[] = {
        {{"--map-svg", "m.svg", "--centre", "999", "game"}, "Sector has not yet been scanned.\n"},
        {{"--map-svg", "game.Unv", "game"},
         "Couldn't write picture game.Unv: not an SVG picture.\n"},
        {{"--map-svg", "no/m.svg", "game"},
         "Couldn't write picture no/m.svg: No such file or directory.\n"},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(r.line);
        test::RunResult run = test::RunProgram(r.args, "", dir);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "Loading Universe from game.Unv.\n" + r.line);
    }
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), universe);
    EXPECT_FALSE(std::filesystem::exists(dir + "/m.svg"));
}

} // namespace
} // namespace zorbix
