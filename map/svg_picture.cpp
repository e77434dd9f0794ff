#include "map/svg_picture.h"

#include "map/display.h"
#include "map/layout.h"
#include "platform/console_text.h"
#include "platform/document_file.h"
#include "platform/graphics.h"
#include "universe/name_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <span>

namespace zorbix {

namespace {

// A step of the drawing as the graphics layer passed it on, kept beyond the call.
// Its points and text stand in the shared lists, so that a million warp lines cost no
// allocation each.
struct KeptStep {
    DrawingKind kind = DrawingKind::Line;
    int colour = 0;
    int fillColour = -1;
    std::size_t firstPoint = 0;
    std::size_t pointCount = 0;
    std::size_t firstCharacter = 0;
    std::size_t characterCount = 0;
};

struct SvgState {
    std::vector<KeptStep> steps;
    std::vector<PointType> points;
    std::string characters;
};

SvgState svg;

void KeepStep(const DrawingStep& step) {
    svg.steps.push_back({step.kind, step.colour, step.fillColour, svg.points.size(),
                         step.points.size(), svg.characters.size(), step.text.size()});
    svg.points.insert(svg.points.end(), step.points.begin(), step.points.end());
    svg.characters.append(step.text);
}

std::span<const PointType> PointsOf(const KeptStep& step) {
    return std::span<const PointType>(svg.points).subspan(step.firstPoint, step.pointCount);
}

std::string_view TextOf(const KeptStep& step) {
    return std::string_view(svg.characters).substr(step.firstCharacter, step.characterCount);
}

// Sees the drawing only: nothing is shown and nothing read back.
const ScreenSink SvgSink{.name = "svg", .keepsPixels = false, .drawn = KeepStep};

constexpr int LabelHalfWidth = 11; // a label's box runs from x - 11 to x + 11
constexpr int LabelTop = 4;        // and from y - 4 to y + 3
constexpr int Margin = 24;         // around the map, inside the frame
constexpr int RegionGap = 40;      // between the map and the regions, and between regions
constexpr int CaptionHeight = 24;  // the regions' caption and the room below it
constexpr int MainColour = 15;     // of the caption and the centre's ring
constexpr int ArrowColour = 7;
constexpr int SmallestPicture = 640; // the map's own width, at least, for the regions' rows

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

// A pixel's centre: the coordinate and a half.
void AppendPixelCentre(std::string& out, int number) {
    char digits[16];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
    out += ".5";
}

// A sector drawn in the picture: where the drawing put its label's centre.
struct DrawnSector {
    SectorNumber sector = 0;
    PointType at;
};

// The map places the drawing uses, put back as they were however the picture ends.
struct SavedPlaces {
    std::vector<std::pair<SectorNumber, SectorRecord>> saved;
    void Keep(SectorNumber number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        SectorRecord place;
        place.mapLevel = record.mapLevel;
        place.mapX = record.mapX;
        place.mapY = record.mapY;
        saved.emplace_back(number, std::move(place));
    }
    SavedPlaces() = default;
    SavedPlaces(const SavedPlaces&) = delete;
    SavedPlaces& operator=(const SavedPlaces&) = delete;
    ~SavedPlaces() {
        // Last kept first, so that a sector kept twice gets its first place back.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) { // NOLINT(modernize-loop-convert)
            SectorRecord& record = Universe[static_cast<std::size_t>(it->first)];
            record.mapLevel = it->second.mapLevel;
            record.mapX = it->second.mapX;
            record.mapY = it->second.mapY;
        }
    }
};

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
        top = std::min(top, y - LabelTop);
        bottom = std::max(bottom, y + LabelTop - 1);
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

bool FitsMap(long value) {
    return value >= std::numeric_limits<std::int16_t>::min() &&
           value <= std::numeric_limits<std::int16_t>::max();
}

// A region placed beside the map: its sectors at their places in map units.
struct PlacedRegion {
    std::vector<RegionSector> sectors;
    int offsetX = 0;
    int offsetY = 0;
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
        PlacedRegion region{regions[i].sectors, x - box.left, y - box.top};
        const bool fits = FitsMap(static_cast<long>(region.offsetX) + box.left) &&
                          FitsMap(static_cast<long>(region.offsetX) + box.right) &&
                          FitsMap(static_cast<long>(region.offsetY) + box.bottom);
        if (!fits) {
            break; // beyond the coordinates a map can hold; such a map is not met in play
        }
        area.Add(Box{x, y, x + box.right - box.left, y + box.bottom - box.top});
        x += box.right - box.left + RegionGap;
        rowBottom = std::max(rowBottom, y + box.bottom - box.top);
        placed.push_back(std::move(region));
    }
    return placed;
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

// The point where the line from a label's centre towards `from` leaves the label's box.
struct Direction {
    double x = 0.0;
    double y = 0.0;
};

void AppendArrowhead(std::string& out, PointType target, PointType from) {
    const double cx = target.x + 0.5;
    const double cy = target.y;
    Direction way{from.x - target.x + 0.0, from.y - target.y + 0.0};
    const double length = std::hypot(way.x, way.y);
    if (length < 1.0) {
        return;
    }
    way = {way.x / length, way.y / length};
    const double reach = std::min(way.x != 0.0 ? (LabelHalfWidth + 1.5) / std::abs(way.x) : 1e9,
                                  way.y != 0.0 ? (LabelTop + 1.0) / std::abs(way.y) : 1e9);
    if (reach + 7.0 > length) {
        return; // the labels touch: no room for a head between them
    }
    const double tipX = cx + way.x * reach;
    const double tipY = cy + way.y * reach;
    const double baseX = tipX + way.x * 7.0;
    const double baseY = tipY + way.y * 7.0;
    out += "<polygon points=\"";
    AppendNumber(out, tipX);
    out += ',';
    AppendNumber(out, tipY);
    out += ' ';
    AppendNumber(out, baseX - way.y * 3.0);
    out += ',';
    AppendNumber(out, baseY + way.x * 3.0);
    out += ' ';
    AppendNumber(out, baseX + way.y * 3.0);
    out += ',';
    AppendNumber(out, baseY - way.x * 3.0);
    out += "\"/>\n";
}

void AppendPoints(std::string& out, std::span<const PointType> points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i > 0) {
            out += ' ';
        }
        AppendNumber(out, points[i].x + 0.5);
        out += ',';
        AppendNumber(out, points[i].y + 0.5);
    }
}

// The drawing as SVG: lines, filled boxes and the labels' characters, each label with the
// box, underline and characters that follow its box, under its sector's title.
void AppendDrawing(std::string& out, const std::vector<DrawnSector>& drawn,
                   const SectorTitles& titles) {
    bool inLabel = false;
    bool inText = false;
    int pathColour = -1; // of the lines gathered into one path, -1 when none is open
    auto endPath = [&] {
        if (pathColour >= 0) {
            out += "\" stroke=\"" + Colour(pathColour) + "\" fill=\"none\"/>\n";
            pathColour = -1;
        }
    };
    auto endText = [&] {
        if (inText) {
            out += "</text>";
            inText = false;
        }
    };
    auto endLabel = [&] {
        endText();
        if (inLabel) {
            out += "</g>\n";
            inLabel = false;
        }
    };
    for (const KeptStep& step : svg.steps) {
        const std::span<const PointType> points = PointsOf(step);
        const std::string_view text = TextOf(step);
        // The warp lines, which are most of a large map, go into one path a colour.
        if (step.kind == DrawingKind::Line && !inLabel) {
            if (pathColour != step.colour) {
                endPath();
                out += "<path d=\"";
                pathColour = step.colour;
            } else {
                out += ' ';
            }
            out += 'M';
            AppendPixelCentre(out, points[0].x);
            out += ' ';
            AppendPixelCentre(out, points[0].y);
            out += 'L';
            AppendPixelCentre(out, points[1].x);
            out += ' ';
            AppendPixelCentre(out, points[1].y);
            continue;
        }
        endPath();
        if (step.kind == DrawingKind::Polygon && step.fillColour >= 0 && points.size() == 5) {
            // A label's box: its centre names the sector.
            endLabel();
            const PointType centre{points[0].x + LabelHalfWidth, points[0].y + LabelTop};
            auto found = std::find_if(drawn.begin(), drawn.end(), [&](const DrawnSector& d) {
                return d.at.x == centre.x && d.at.y == centre.y;
            });
            out += "<g>";
            inLabel = true;
            if (found != drawn.end() && static_cast<std::size_t>(found->sector) < titles.size()) {
                std::string_view title = titles[static_cast<std::size_t>(found->sector)];
                while (!title.empty() && title.back() == '\n') {
                    title.remove_suffix(1);
                }
                if (!title.empty()) {
                    out += "<title>";
                    AppendXmlText(out, title);
                    out += "</title>";
                }
            }
        }
        switch (step.kind) {
        case DrawingKind::Line:
            endText();
            out += "<line x1=\"";
            AppendPixelCentre(out, points[0].x);
            out += "\" y1=\"";
            AppendPixelCentre(out, points[0].y);
            out += "\" x2=\"";
            AppendPixelCentre(out, points[1].x);
            out += "\" y2=\"";
            AppendPixelCentre(out, points[1].y);
            out += "\" stroke=\"" + Colour(step.colour) + "\"/>";
            break;
        case DrawingKind::Polygon:
            endText();
            out += "<polygon points=\"";
            AppendPoints(out, points);
            out += "\" fill=\"" + (step.fillColour >= 0 ? Colour(step.fillColour) : "none") +
                   "\" stroke=\"" + Colour(step.colour) + "\"/>";
            out += inLabel ? "" : "\n";
            break;
        case DrawingKind::Text:
            if (!inText) {
                out += "<text>";
                inText = true;
            }
            for (std::size_t i = 0; i < text.size(); ++i) {
                out += "<tspan x=\"";
                AppendNumber(out, points[0].x + static_cast<int>(i) * 8 + 4);
                out += "\" y=\"";
                AppendNumber(out, points[0].y + 7);
                out += "\" fill=\"" + Colour(step.colour) + "\">";
                AppendXmlText(out, text.substr(i, 1));
                out += "</tspan>";
            }
            break;
        }
    }
    endPath();
    endLabel();
}

// Puts every sector to be drawn at its place in the picture, the map's centre at the
// picture's own centre, and draws them all through the map display onto the sink.
std::string DrawWholeMap(SectorNumber centre, const SectorTitles& titles) {
    SavedPlaces places;
    const bool mainShown = MainMapShown();
    Box main;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        if (IsPlaced(record) && mainShown) {
            main.Add(record.mapX, record.mapY);
        }
    }
    const std::vector<UnjoinedRegion> regions = LayOutUnjoinedRegions();
    Box area = main;
    PointType caption;
    std::vector<PlacedRegion> placedRegions;
    if (!regions.empty()) {
        Box regionArea;
        placedRegions = PlaceRegions(regions, main, regionArea, caption);
        area.Add(Box{caption.x, caption.y, caption.x + 22 * 8, caption.y + 8});
        area.Add(regionArea);
    }
    const bool nothing = area.Empty();
    if (nothing) {
        area = Box{-300, -220, 300, 220}; // the map display's own screen, empty
    }
    // The whole drawing centred on the origin, as the map display centres on its sector.
    const int shiftX = -(area.left + area.right) / 2;
    const int shiftY = -(area.top + area.bottom) / 2;
    // The map display works in 16 bits: beyond that the far parts of a map that a file
    // spread so wide are left out of the picture.
    constexpr int LargestHalf = (std::numeric_limits<std::int16_t>::max() - 25) / 2;
    const int halfWidth = std::min((area.right - area.left) / 2 + 1 + Margin, LargestHalf);
    const int halfHeight = std::min((area.bottom - area.top) / 2 + 1 + Margin, LargestHalf);

    std::vector<DrawnSector> drawn;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        if (!IsPlaced(record)) {
            continue;
        }
        places.Keep(number);
        if (!mainShown) {
            record.mapLevel = 0; // sector 1 alone, with nothing known of it
            continue;
        }
        const int x = record.mapX + shiftX;
        const int y = record.mapY + shiftY;
        if (!FitsMap(x) || !FitsMap(y)) {
            record.mapLevel = 0; // beyond what the drawing can place
            continue;
        }
        record.mapX = static_cast<std::int16_t>(x);
        record.mapY = static_cast<std::int16_t>(y);
    }
    for (const PlacedRegion& region : placedRegions) {
        for (const RegionSector& sector : region.sectors) {
            places.Keep(sector.sector);
            SectorRecord& record = Universe[static_cast<std::size_t>(sector.sector)];
            record.mapLevel = sector.level;
            record.mapX = static_cast<std::int16_t>(sector.place.x + region.offsetX + shiftX);
            record.mapY = static_cast<std::int16_t>(sector.place.y + region.offsetY + shiftY);
        }
    }

    // The screen's centre, as the map display works it out from the screen's size.
    const int width = 2 * halfWidth + 17;
    const int height = 2 * halfHeight + 25;
    const int screenCentreX = (width - 1 - 16) / 2 + 8;
    const int screenCentreY = (height - 1 - 16 - 8) / 2 + 8;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        if (IsPlaced(record)) {
            drawn.push_back({number, {record.mapX + screenCentreX, record.mapY + screenCentreY}});
        }
    }

    svg = SvgState{};
    ScreenGeometry geometry;
    geometry.width = width;
    geometry.height = height;
    UseScreenSink(SvgSink, geometry);
    if (OpenGraphics()) {
        DrawMapPicture(0); // no sector: the drawing centres on the origin
        CloseGraphics();
    }
    UseScreenSink(WindowSink);

    std::string out(SvgPictureStart);
    out += " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\" viewBox=\"0 0 " + std::to_string(width) + " " + std::to_string(height) + "\">\n";
    out += "<title>Zorbix map</title>\n";
    out += R"(<rect x="0" y="0" width=")" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\" fill=\"#000000\"/>\n";
    out += "<g font-family=\"DejaVu Sans Mono, monospace\" font-size=\"10\" "
           "text-anchor=\"middle\" stroke-width=\"1\" shape-rendering=\"crispEdges\">\n";
    AppendDrawing(out, drawn, titles);
    out += "</g>\n";

    // Arrowheads at the targets of the one-way warps.
    out += "<g fill=\"" + Colour(ArrowColour) + "\">\n";
    auto placeOf = [&](SectorNumber number) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(number)];
        return PointType{record.mapX + screenCentreX, record.mapY + screenCentreY};
    };
    for (const DrawnSector& from : drawn) {
        const SectorRecord& record = Universe[static_cast<std::size_t>(from.sector)];
        for (const WarpNode* node = record.warps; node != nullptr; node = node->next) {
            const SectorNumber target = node->target;
            if (!IsSectorNumber(target) || target == from.sector ||
                !IsPlaced(Universe[static_cast<std::size_t>(target)]) ||
                HoldsWarp(Universe[static_cast<std::size_t>(target)], from.sector)) {
                continue;
            }
            AppendArrowhead(out, placeOf(target), from.at);
        }
    }
    out += "</g>\n";

    auto textAt = [&](int x, int y, std::string_view text, const char* anchor) {
        out += "<text x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" fill=\"" +
               Colour(MainColour) +
               R"(" font-family="DejaVu Sans Mono, monospace" font-size="10" text-anchor=")" +
               anchor + "\">";
        AppendXmlText(out, text);
        out += "</text>\n";
    };
    if (IsSectorNumber(centre) && IsPlaced(Universe[static_cast<std::size_t>(centre)])) {
        const PointType at = placeOf(centre);
        out += "<ellipse cx=\"" + std::to_string(at.x) + ".5\" cy=\"" + std::to_string(at.y) +
               R"(" rx="18" ry="9" fill="none" stroke=")" + Colour(MainColour) +
               "\" stroke-width=\"1.5\"/>\n";
    }
    if (!placedRegions.empty()) {
        textAt(caption.x + shiftX + screenCentreX, caption.y + shiftY + screenCentreY + 7,
               "Not joined to sector 1", "start");
    }
    if (nothing) {
        textAt(screenCentreX, screenCentreY + 3, "Nothing is known yet.", "middle");
    }
    out += "</svg>\n";
    svg = SvgState{};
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
    if (!WriteDocumentFile(fileName, picture, SvgPictureStart, "not an SVG picture", reason)) {
        ConsoleWriteLine("Couldn't write picture " + CleanedText(fileName) + ": " + reason + ".");
        return false;
    }
    return true;
}

} // namespace zorbix
