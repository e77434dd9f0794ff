#include "map/svg_picture.h"

#include "graphics/graphics.h"
#include "graphics/software_screen.h"
#include "map/display.h"
#include "map/layout.h"
#include "system/document_file.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"
#include "universe/name_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace zorbix {

namespace {

constexpr int Margin = 24;           // around the map, inside the frame
constexpr int RegionGap = 40;        // between the map and the regions, and between regions
constexpr int CaptionHeight = 24;    // the regions' caption and the room below it
constexpr int CaptionWidth = 22 * 8; // "Not joined to sector 1" in the map's font
constexpr int HeadingColour = 15;    // of the caption and the legend's headings
constexpr int LegendColour = 7;      // of the legend's words
constexpr int ArrowColour = 7;
constexpr int SmallestPicture = 640; // the map's own width, at least, for the regions' rows
// A 10-pixel font stands in the 8 x 8 cell of a character with its baseline this far below
// the character's centre.
constexpr int Baseline = 3;
constexpr double ArrowLength = 7.0;
constexpr double ArrowHalfWidth = 3.0;
constexpr std::string_view Dashes = "3,3";
constexpr std::string_view Font = R"(font-family="DejaVu Sans Mono, monospace" font-size="10")";

std::string Colour(int colour) {
    constexpr char Hex[] = "0123456789abcdef";
    const std::uint32_t rgb = StandardColours[static_cast<std::size_t>(colour) & 15];
    std::string text = "#";
    for (int shift = 20; shift >= 0; shift -= 4) {
        text += Hex[(rgb >> shift) & 15];
    }
    return text;
}

// A coordinate with at most two decimals and no trailing zeros.
void AppendNumber(std::string& out, double number) {
    char digits[32];
    int length = std::snprintf(digits, sizeof digits, "%.2f", number);
    while (length > 0 && digits[length - 1] == '0') {
        --length;
    }
    if (length > 0 && digits[length - 1] == '.') {
        --length;
    }
    std::string_view text(digits, static_cast<std::size_t>(length));
    out += text == "-0" ? "0" : text;
}

void AppendWhole(std::string& out, int number) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// A pixel's centre: the coordinate and a half.
void AppendPixelCentre(std::string& out, int number) {
    AppendWhole(out, number);
    out += ".5";
}

void AppendXmlText(std::string& out, std::string_view text) {
    ForEachNameCharacter(text, [&out](char32_t code, std::string_view bytes) {
        switch (code) {
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '&':
            out += "&amp;";
            return;
        case '"':
            out += "&quot;";
            return;
        case '\'':
            out += "&apos;";
            return;
        default:
            break;
        }
        const bool forbidden = (code < 0x20 && code != '\t' && code != '\n') ||
                               (code >= 0x7F && code <= 0x9F) || code == 0xFFFE || code == 0xFFFF;
        if (forbidden) {
            out += '?';
        } else if (code >= 0x80) {
            AppendUtf8(out, code);
        } else {
            out.append(bytes);
        }
    });
}

// ---- Where each sector stands in the picture.

// The pixels that labels at some places cover.
struct Box {
    int left = std::numeric_limits<int>::max();
    int top = std::numeric_limits<int>::max();
    int right = std::numeric_limits<int>::min();
    int bottom = std::numeric_limits<int>::min();
    [[nodiscard]] bool Empty() const {
        return left > right;
    }
    void Add(int x, int y) {
        left = std::min(left, x - LabelHalfWidth);
        right = std::max(right, x + LabelHalfWidth);
        top = std::min(top, y - LabelAbove);
        bottom = std::max(bottom, y + LabelBelow);
    }
    void Add(const Box& other) {
        if (!other.Empty()) {
            left = std::min(left, other.left);
            right = std::max(right, other.right);
            top = std::min(top, other.top);
            bottom = std::max(bottom, other.bottom);
        }
    }
};

// A region placed beside the map: its sectors at their places in map units.
struct PlacedRegion {
    std::vector<RegionSector> sectors;
    int offsetX = 0;
    int offsetY = 0;
};

// The picture's own map: the map round sector 1 at the universe's places, and the regions
// not joined to it beside, all moved so that the whole is centred on the origin.
struct PictureMap {
    MapPositions positions = MapPositions(MaxSector + 1);
    int halfWidth = 0; // from the origin to the frame, the margin included
    int halfHeight = 0;
    bool regions = false;
    PointType caption; // of the regions, in map units
    bool nothing = false;
};

// Whether the map around sector 1 has anything to show: a sector placed beside sector 1,
// or sector 1 itself with a warp.
bool MainMapShown() {
    for (SectorNumber number = 2; number <= MaxSector; ++number) {
        if (IsPlaced(Universe[static_cast<std::size_t>(number)])) {
            return true;
        }
    }
    return IsPlaced(Universe[1]) && IsKnown(Universe[1]);
}

// The regions in rows to the right of the map, below their caption; a row is as wide as
// the map, or the widest region, and at least as wide as the map display's screen.
std::vector<PlacedRegion> PlaceRegions(const std::vector<UnjoinedRegion>& regions, const Box& main,
                                       Box& area, PointType& caption) {
    std::vector<Box> boxes;
    int rowWidth = std::max(SmallestPicture, main.Empty() ? 0 : main.right - main.left);
    for (const UnjoinedRegion& region : regions) {
        Box box;
        for (const RegionSector& sector : region.sectors) {
            box.Add(sector.place.x, sector.place.y);
        }
        rowWidth = std::max(rowWidth, box.right - box.left);
        boxes.push_back(box);
    }
    const int left = main.Empty() ? 0 : main.right + RegionGap;
    const int top = main.Empty() ? 0 : main.top;
    caption = {left, top};
    int x = left;
    int y = top + CaptionHeight;
    int rowBottom = y;
    std::vector<PlacedRegion> placed;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const Box& box = boxes[i];
        if (x > left && x + (box.right - box.left) > left + rowWidth) {
            x = left;
            y = rowBottom + RegionGap;
        }
        placed.push_back({regions[i].sectors, x - box.left, y - box.top});
        area.Add(Box{x, y, x + box.right - box.left, y + box.bottom - box.top});
        x += box.right - box.left + RegionGap;
        rowBottom = std::max(rowBottom, y + box.bottom - box.top);
    }
    return placed;
}

PictureMap LayOutPicture() {
    const bool mainShown = MainMapShown();
    Box main;
    for (SectorNumber number = 1; number <= MaxSector && mainShown; ++number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        if (IsPlaced(record)) {
            main.Add(record.mapX, record.mapY);
        }
    }
    Box area = main;
    PointType caption;
    std::vector<PlacedRegion> regions;
    if (const std::vector<UnjoinedRegion> unjoined = LayOutUnjoinedRegions(); !unjoined.empty()) {
        Box regionArea;
        regions = PlaceRegions(unjoined, main, regionArea, caption);
        area.Add(Box{caption.x, caption.y, caption.x + CaptionWidth, caption.y + 8});
        area.Add(regionArea);
    }
    PictureMap map;
    map.nothing = area.Empty();
    if (map.nothing) {
        area = Box{-300, -220, 300, 220}; // the map display's own screen, empty
    }
    // The whole centred on the origin, as the map display centres on its sector.
    const int shiftX = -(area.left + area.right) / 2;
    const int shiftY = -(area.top + area.bottom) / 2;
    map.halfWidth = (area.right - area.left) / 2 + 1 + Margin;
    map.halfHeight = (area.bottom - area.top) / 2 + 1 + Margin;
    for (SectorNumber number = 1; number <= MaxSector && mainShown; ++number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        if (IsPlaced(record)) {
            map.positions[static_cast<std::size_t>(number)] = {
                record.mapLevel, record.mapX + shiftX, record.mapY + shiftY};
        }
    }
    for (const PlacedRegion& region : regions) {
        for (const RegionSector& sector : region.sectors) {
            map.positions[static_cast<std::size_t>(sector.sector)] = {
                sector.level, sector.place.x + region.offsetX + shiftX,
                sector.place.y + region.offsetY + shiftY};
        }
    }
    map.regions = !regions.empty();
    map.caption = {caption.x + shiftX, caption.y + shiftY};
    return map;
}

// ---- The map's drawing as SVG.

void AppendSegment(std::string& path, PointType from, PointType to) {
    path += path.empty() ? "M" : " M";
    AppendPixelCentre(path, from.x);
    path += ' ';
    AppendPixelCentre(path, from.y);
    path += 'L';
    AppendPixelCentre(path, to.x);
    path += ' ';
    AppendPixelCentre(path, to.y);
}

// The frame, then the warp lines, which are most of a large map, in two paths: the lines
// whose way back is known, and dashed, those into sectors not scanned.
void AppendFrameAndWarps(std::string& out, const MapDrawing& drawing) {
    out += R"(<rect x="0.5" y="0.5" width=")";
    AppendWhole(out, drawing.width - 1);
    out += "\" height=\"";
    AppendWhole(out, drawing.height - 1);
    out += R"(" fill="none" stroke=")" + Colour(FrameColour) + "\"/>\n";
    std::string known;
    std::string unknown;
    for (const MapWarp& warp : drawing.warps) {
        AppendSegment(warp.kind == WarpKind::Unscanned ? unknown : known, warp.fromAt, warp.toAt);
    }
    const std::string stroke = R"(" stroke=")" + Colour(WarpColour) + R"(" fill="none")";
    if (!known.empty()) {
        out += "<path d=\"" + known + stroke + "/>\n";
    }
    if (!unknown.empty()) {
        out += "<path d=\"" + unknown + stroke + " stroke-dasharray=\"" + std::string(Dashes) +
               "\"/>\n";
    }
}

// A label as the map display draws it: its box, its underline and its three characters,
// under the title a browser shows on hover.
void AppendLabel(std::string& out, const MapLabel& label, std::string_view title) {
    while (!title.empty() && title.back() == '\n') {
        title.remove_suffix(1);
    }
    // Named by its sector, for a page that works on the picture; the legend's samples are
    // of no sector.
    out += label.sector != 0 ? "<g id=\"sector-" + std::to_string(label.sector) + "\">"
                             : std::string("<g>");
    if (!title.empty()) {
        out += "<title>";
        AppendXmlText(out, title);
        out += "</title>";
    }
    out += "<polygon points=\"";
    const PointType corners[] = {{label.left, label.top},
                                 {label.right, label.top},
                                 {label.right, label.bottom},
                                 {label.left, label.bottom},
                                 {label.left, label.top}};
    for (const PointType& corner : corners) {
        if (&corner != corners) {
            out += ' ';
        }
        AppendPixelCentre(out, corner.x);
        out += ',';
        AppendPixelCentre(out, corner.y);
    }
    out += "\" fill=\"" + Colour(0) + "\" stroke=\"" + Colour(0) + "\"/>";
    if (label.underlined) {
        out += "<line x1=\"";
        AppendPixelCentre(out, label.left);
        out += "\" y1=\"";
        AppendPixelCentre(out, label.bottom);
        out += "\" x2=\"";
        AppendPixelCentre(out, label.right);
        out += "\" y2=\"";
        AppendPixelCentre(out, label.bottom);
        out += "\" stroke=\"" + Colour(UnderlineColour) + "\"/>";
    }
    out += "<text>";
    for (std::size_t i = 0; i < label.characters.size(); ++i) {
        out += "<tspan x=\"";
        AppendWhole(out, label.characters[i].x);
        out += "\" y=\"";
        AppendWhole(out, label.characters[i].y + Baseline);
        out += "\" fill=\"" + Colour(label.colours[i]) + "\">";
        AppendXmlText(out, label.text.substr(i, 1));
        out += "</tspan>";
    }
    out += "</text></g>\n";
}

void AppendLabels(std::string& out, const MapDrawing& drawing, const SectorTitles& titles) {
    for (const MapLabel& label : drawing.labels) {
        const auto number = static_cast<std::size_t>(label.sector);
        AppendLabel(out, label, number < titles.size() ? titles[number] : std::string_view());
    }
}

// A head with its tip at the point, pointing along the way (of length 1).
void AppendArrowTip(std::string& out, double tipX, double tipY, double wayX, double wayY) {
    const double baseX = tipX - wayX * ArrowLength;
    const double baseY = tipY - wayY * ArrowLength;
    out += "<polygon points=\"";
    AppendNumber(out, tipX);
    out += ',';
    AppendNumber(out, tipY);
    out += ' ';
    AppendNumber(out, baseX + wayY * ArrowHalfWidth);
    out += ',';
    AppendNumber(out, baseY - wayX * ArrowHalfWidth);
    out += ' ';
    AppendNumber(out, baseX - wayY * ArrowHalfWidth);
    out += ',';
    AppendNumber(out, baseY + wayX * ArrowHalfWidth);
    out += "\"/>\n";
}

// The head of a line from `from` into the target's label, just outside the label's box.
void AppendArrowhead(std::string& out, const MapLabel& target, PointType from) {
    // The box's centre and half sizes, the edges of its pixels included.
    const double centreX = (target.left + target.right + 1) / 2.0;
    const double centreY = (target.top + target.bottom + 1) / 2.0;
    const double halfWidth = (target.right - target.left + 1) / 2.0;
    const double halfHeight = (target.bottom - target.top + 1) / 2.0;
    double wayX = from.x - target.at.x;
    double wayY = from.y - target.at.y;
    const double length = std::hypot(wayX, wayY);
    if (length < 1.0) {
        return;
    }
    wayX /= length;
    wayY /= length;
    const double reach = std::min(wayX != 0.0 ? (halfWidth + 1.0) / std::abs(wayX) : 1e9,
                                  wayY != 0.0 ? (halfHeight + 1.0) / std::abs(wayY) : 1e9);
    if (reach + ArrowLength > length) {
        return; // the labels touch: no room for a head between them
    }
    AppendArrowTip(out, centreX + wayX * reach, centreY + wayY * reach, -wayX, -wayY);
}

// Heads at the targets of the one-way warps, where the target is labelled.
void AppendArrowheads(std::string& out, const MapDrawing& drawing) {
    std::vector<const MapLabel*> labelOf(MaxSector + 1, nullptr);
    for (const MapLabel& label : drawing.labels) {
        labelOf[static_cast<std::size_t>(label.sector)] = &label;
    }
    out += R"(<g id="arrowheads" fill=")" + Colour(ArrowColour) + "\">\n";
    for (const MapWarp& warp : drawing.warps) {
        const MapLabel* target = labelOf[static_cast<std::size_t>(warp.to)];
        if (warp.kind == WarpKind::OneWay && warp.to != warp.from && target != nullptr) {
            AppendArrowhead(out, *target, warp.fromAt);
        }
    }
    out += "</g>\n";
}

void AppendRing(std::string& out, const MapRing& ring) {
    out += "<ellipse cx=\"";
    AppendPixelCentre(out, ring.at.x);
    out += "\" cy=\"";
    AppendWhole(out, ring.at.y);
    out += "\" rx=\"";
    AppendWhole(out, ring.xRadius);
    out += "\" ry=\"";
    AppendWhole(out, ring.yRadius);
    out += R"(" fill="none" stroke=")" + Colour(RingColour) +
           R"(" stroke-width="1.5"/>)"
           "\n";
}

void AppendText(std::string& out, PointType at, std::string_view text, int colour,
                std::string_view anchor) {
    out += "<text x=\"";
    AppendWhole(out, at.x);
    out += "\" y=\"";
    AppendWhole(out, at.y);
    out += "\" fill=\"" + Colour(colour) + "\" " + std::string(Font) + " text-anchor=\"" +
           std::string(anchor) + "\">";
    AppendXmlText(out, text);
    out += "</text>\n";
}

// ---- The legend beside the map.

constexpr int LegendGap = 24; // between the frame and the legend
constexpr int LegendWidth = 300;
constexpr int LegendRow = 15;
constexpr int SampleWidth = 28; // of a sample line; its words begin beyond it

struct LegendLabel {
    std::array<int, 3> colours;
    bool underlined;
    std::string_view words;
};

// The label colours by what is known of a sector, its port's classes by port type.
constexpr LegendLabel LegendLabels[] = {
    {{7, 7, 7}, false, "not scanned"},
    {{5, 5, 5}, false, "scanned, no port"},
    {{2, 5, 5}, false, "Equip port (classes 1, 5, 6, 7)"},
    {{5, 3, 5}, false, "Org port (classes 2, 4, 6, 7)"},
    {{5, 5, 4}, false, "Ore port (classes 3, 4, 5, 7)"},
    {{5, 5, 5}, false, "HFS (class 0) or Other (8) port"},
    {{13, 13, 13}, false, "a planet: every colour bright"},
    {{7, 7, 7}, true, "underlined: exactly one warp out"},
};

// How many rows the legend takes, the ringed sector's included when there is one.
int LegendRows(bool ringed) {
    return static_cast<int>(std::size(LegendLabels)) + 7 + (ringed ? 1 : 0);
}

int LegendHeight(bool ringed) {
    return 2 * Margin + LegendRows(ringed) * LegendRow;
}

void AppendSampleLine(std::string& out, int left, int y, bool dashed) {
    std::string path;
    AppendSegment(path, {left, y}, {left + SampleWidth, y});
    out += "<path d=\"" + path + R"(" stroke=")" + Colour(WarpColour) + R"(" fill="none")";
    if (dashed) {
        out += " stroke-dasharray=\"" + std::string(Dashes) + "\"";
    }
    out += "/>\n";
}

void AppendLegend(std::string& out, int left, const MapRing& ring) {
    out += "<g id=\"legend\" " + std::string(Font) +
           " text-anchor=\"start\" stroke-width=\"1\" shape-rendering=\"crispEdges\">\n";
    const int wordsLeft = left + SampleWidth + 10;
    int y = Margin;
    AppendText(out, {left, y + Baseline}, "Labels: the sector's number", HeadingColour, "start");
    for (const LegendLabel& sample : LegendLabels) {
        y += LegendRow;
        MapLabel label = LabelAt({left + SampleWidth / 2, y}, "000");
        label.colours = sample.colours;
        label.underlined = sample.underlined;
        out += R"(<g text-anchor="middle">)"; // as the map's labels stand
        AppendLabel(out, label, {});
        out += "</g>\n";
        AppendText(out, {wordsLeft, y + Baseline}, sample.words, LegendColour, "start");
    }
    y += 2 * LegendRow;
    AppendText(out, {left, y + Baseline}, "Warps", HeadingColour, "start");
    y += LegendRow;
    AppendSampleLine(out, left, y, false);
    AppendText(out, {wordsLeft, y + Baseline}, "both ways", LegendColour, "start");
    y += LegendRow;
    AppendSampleLine(out, left, y, false);
    out += "<g fill=\"" + Colour(ArrowColour) + "\">";
    AppendArrowTip(out, left + SampleWidth + 0.5, y + 0.5, 1.0, 0.0);
    out += "</g>\n";
    AppendText(out, {wordsLeft, y + Baseline}, "one way: scanned, no warp back", LegendColour,
               "start");
    y += LegendRow;
    AppendSampleLine(out, left, y, true);
    AppendText(out, {wordsLeft, y + Baseline}, "into a sector not scanned:", LegendColour, "start");
    y += LegendRow;
    AppendText(out, {wordsLeft, y + Baseline}, "its way back is unknown", LegendColour, "start");
    if (ring.sector != 0) {
        y += LegendRow;
        MapRing sample = ring;
        sample.at = {left + SampleWidth / 2, y};
        AppendRing(out, sample);
        AppendText(out, {wordsLeft, y + Baseline}, "sector " + std::to_string(ring.sector),
                   LegendColour, "start");
    }
    out += "</g>\n";
}

// ---- The whole document.

void AppendStart(std::string& out, int width, int height) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    out += SvgPictureStart;
    // The picture fills the viewer's window, its proportions kept.
    out += R"( width="100%" height="100%" viewBox="0 0 )" + w + " " + h +
           R"(" preserveAspectRatio="xMidYMid meet">)"
           "\n";
    out += "<title>Zorbix map</title>\n";
    // The black ground reaches far beyond the view box, so that a window of other proportions
    // shows black beside the picture too. It is drawn, not styled: a page served with a
    // policy against inline styles shows it alike.
    out += "<rect x=\"-" + std::to_string(50 * width) + "\" y=\"-" + std::to_string(50 * height) +
           "\" width=\"" + std::to_string(101 * width) + "\" height=\"" +
           std::to_string(101 * height) + "\" fill=\"" + Colour(0) + "\"/>\n";
}

std::string DrawWholeMap(SectorNumber centre, const SectorTitles& titles) {
    const PictureMap map = LayOutPicture();
    const MapScreen screen{2 * map.halfWidth + 1,
                           2 * map.halfHeight + 1,
                           {map.halfWidth, map.halfHeight},
                           map.halfWidth,
                           map.halfHeight};
    const MapDrawing drawing = WorkOutMapDrawing(0, map.positions, screen, centre);
    const bool ringed = drawing.ring.sector != 0;
    const int width = drawing.width + LegendGap + LegendWidth;
    const int height = std::max(drawing.height, LegendHeight(ringed));

    std::string out;
    AppendStart(out, width, height);
    out += "<g " + std::string(Font) +
           R"( text-anchor="middle" stroke-width="1" shape-rendering="crispEdges">)"
           "\n";
    AppendFrameAndWarps(out, drawing);
    AppendLabels(out, drawing, titles);
    out += "</g>\n";
    AppendArrowheads(out, drawing);
    if (ringed) {
        AppendRing(out, drawing.ring);
    }
    const PointType middle = drawing.centreAt;
    if (map.regions) {
        AppendText(out, {map.caption.x + middle.x, map.caption.y + middle.y + 7},
                   "Not joined to sector 1", HeadingColour, "start");
    }
    if (map.nothing) {
        AppendText(out, {middle.x, middle.y + Baseline}, "Nothing is known yet.", HeadingColour,
                   "middle");
    }
    AppendLegend(out, drawing.width + LegendGap, drawing.ring);
    out += "</svg>\n";
    return out;
}

} // namespace

std::string XmlText(std::string_view text) {
    std::string out;
    AppendXmlText(out, text);
    return out;
}

std::string MapSvg(SectorNumber centre, const SectorTitles& titles) {
    return DrawWholeMap(centre, titles);
}

bool WriteMapSvg(SectorNumber centre, const std::string& fileName, const SectorTitles& titles) {
    const std::string picture = MapSvg(centre, titles);
    std::string reason;
    const bool written = fileName == "-" ? WriteDocumentToStandardOutput(picture, reason)
                                         : WriteDocumentFile(fileName, picture, SvgPictureStart,
                                                             "not an SVG picture", reason);
    if (!written) {
        ConsoleWriteLine("Couldn't write picture " + CleanedText(fileName) + ": " + reason + ".");
    }
    return written;
}

} // namespace zorbix
