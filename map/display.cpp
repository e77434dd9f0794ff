/*
 * Works out a map of the sectors around a centre from the universe's records, draws it on a
 * graphics screen and lets the keyboard print or leave it. WorkOutMapDrawing turns positions and
 * warps into lists of lines and labels without drawing anything, and DrawMapDrawing then puts
 * those lists on the screen. The window, the saved text mode and the open flag sit in one shared
 * state that OpenGraphics fills, so it must succeed before anything is drawn. CloseGraphics ends
 * the session and goes back to text mode.
 */
#include "map/display.h"

#include "graphics/graphics.h"
#include "graphics/picture_file.h"
#include "map/screen_dump.h"
#include "system/outside_text.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "terminal/terminal_screen.h"

#include <array>
#include <optional>
#include <string>
#include <utility>

namespace zorbix {

namespace {

struct DisplayState {
    std::int16_t graphDriver = 0;
    std::int16_t graphMode = 0;
    std::int16_t graphStatus = 0;
    std::uint16_t savedTextMode = 0;
    // The window leaves 8 pixels free at the left, top and right and 16 at the bottom, where the
    // prompt goes.
    std::int16_t windowLeft = 8;
    std::int16_t windowTop = 8;
    std::int16_t windowRight = 0;
    std::int16_t windowBottom = 0;
    std::int16_t screenCentreX = 0;
    std::int16_t screenCentreY = 0;
    int maxX = 0; // of the open screen
    int maxY = 0;
    // Head of the chain of shown sectors, which goes on through nextShown; 0 when the last map
    // showed none.
    SectorNumber lastShown = 0;
    char mapKey = 0;
    bool graphicsOpen = false;
};

DisplayState display;

constexpr int EightByEightFont = 256;
constexpr std::string_view Prompt = "<P> Print to Epson, <Enter> to quit.";

struct DriverLabel {
    const GraphicsDriver* driver;
    std::string_view label;
};

constexpr int CharacterStep = 8; // between the centres of a label's characters

// Colours of the label's three characters for what is known of the sector's port.
std::array<int, 3> LabelColours(const SectorRecord& sector) {
    if (sector.scanned == 0) {
        return {7, 7, 7};
    }
    if (sector.portName.empty()) {
        return {5, 5, 5};
    }
    // One character for each of three goods. A good the port does not trade in gets 5, the colour
    // of a scanned sector without a port name.
    return {TradesIn(sector.portClass, Goods::Equip) ? 2 : 5,
            TradesIn(sector.portClass, Goods::Org) ? 3 : 5,
            TradesIn(sector.portClass, Goods::Ore) ? 4 : 5};
}

// The sector number cut to three digits and padded with leading zeros: 7 "007", 1000 "100".
std::string LabelText(SectorNumber sector) {
    // The cut drops the last digits, so 1000 and 1009 both read "100"; the full number stays in
    // the label's sector field.
    std::string text = std::to_string(sector).substr(0, 3);
    text.insert(0, 3 - text.size(), '0');
    return text;
}

MapLabel LabelOf(SectorNumber number, PointType at) {
    const SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
    MapLabel label = LabelAt(at, LabelText(number));
    label.sector = number;
    label.planet = HasPlanet(sector);
    label.underlined = WarpCount(sector.warps) == 1;
    const std::array<int, 3> colours = LabelColours(sector);
    for (std::size_t i = 0; i < 3; ++i) {
        // A planet moves each colour to its bright form, 2 to 10 or 7 to 15. DrawLabel takes the 8
        // off again before it sets the colour.
        label.colours[i] = colours[i] + (label.planet ? 8 : 0);
    }
    return label;
}

// What is known of the way back along a warp: only a scanned sector's warps are known.
WarpKind KindOf(SectorNumber from, SectorNumber to) {
    // The target indexes the table unchecked, so the caller has to test it with IsSectorNumber
    // first, as WorkOutMapDrawing does.
    const SectorRecord& target = Universe[static_cast<std::size_t>(to)];
    if (!IsScanned(target)) {
        return WarpKind::Unscanned;
    }
    return HoldsWarp(target, from) ? WarpKind::BothWays : WarpKind::OneWay;
}

// The screen of the open graphics and its map window.
MapScreen DisplayScreen() {
    return {display.maxX + 1,
            display.maxY + 1,
            {display.screenCentreX, display.screenCentreY},
            display.screenCentreX - display.windowLeft,
            display.screenCentreY - display.windowTop};
}

// The sectors inside the window, chained in the sector records from the highest down, as
// the map display keeps them.
void KeepShownChain(const MapDrawing& drawing) {
    // Relies on the labels running from the highest number down. Labels 30, 12 and 5 give
    // lastShown 30, then 30 to 12, 12 to 5 and 5 to 0. Sectors outside the window keep their old
    // nextShown, so the chain holds only when followed from lastShown.
    display.lastShown = drawing.labels.empty() ? SectorNumber{0} : drawing.labels.front().sector;
    for (std::size_t i = 0; i < drawing.labels.size(); ++i) {
        const SectorNumber next =
            i + 1 < drawing.labels.size() ? drawing.labels[i + 1].sector : SectorNumber{0};
        Universe[static_cast<std::size_t>(drawing.labels[i].sector)].nextShown = next;
    }
}

// The black box comes first because it wipes out the warp lines that run to the label's centre;
// the underline and the characters would vanish if drawn before it.
void DrawLabel(const MapLabel& label) {
    SetFillStyle(SolidFill, 0);
    SetColor(0);
    const PointType box[] = {{label.left, label.top},
                             {label.right, label.top},
                             {label.right, label.bottom},
                             {label.left, label.bottom},
                             {label.left, label.top}};
    FillPoly(5, box);
    if (label.underlined) {
        SetColor(UnderlineColour); // the underline keeps its grey on every screen
        Line(label.left, label.bottom, label.right, label.bottom);
    }
    for (std::size_t i = 0; i < 3; ++i) {
        // A planet's bright form is set from the drawing colour, which a two-colour screen
        // holds as 1.
        const int colour = label.colours[i];
        SetMapColour(label.planet ? colour - 8 : colour);
        if (label.planet) {
            // With 16 colours, 10 is set as 2 and then raised to 10. On a two-colour screen the
            // first call sets 1, and the 9 asked for here becomes 1 again.
            SetMapColour(GetColor() + 8);
        }
        MoveTo(label.characters[i].x, label.characters[i].y);
        OutText(label.text.substr(i, 1));
    }
}

} // namespace

// Has to run before InitGraph, which looks for its driver among the registered ones. The first
// failure is reported and leaves the drivers after it unregistered.
bool RegisterGraphicsDrivers() {
    const DriverLabel drivers[] = {{&AttDriverImage, "ATT"},
                                   {&CgaDriverImage, "CGA"},
                                   {&EgaVgaDriverImage, "EGAVGA"},
                                   {&HercDriverImage, "Herc"},
                                   {&Pc3270DriverImage, "PC3270"}};
    for (const DriverLabel& entry : drivers) {
        if (RegisterBGIdriver(*entry.driver) < 0) {
            ConsoleWriteLine(std::string(entry.label) + ": " + GraphErrorMsg(GraphResult()));
            return false;
        }
    }
    return true;
}

// Returns nothing both when no screen could be opened and when Enter left the map. A value means
// the run is ending; the screen is then not closed here, since RunMapKeys has already closed it
// where the input ended.
std::optional<RunEnd> ShowMap(SectorNumber centre) {
    SetScreenTitle("Zorbix map: sector " + std::to_string(centre));
    if (!OpenGraphics()) {
        return std::nullopt;
    }
    std::optional<RunEnd> end = DrawMap(centre);
    if (!end) {
        CloseGraphics();
    }
    return end;
}

void CloseGraphicsIfOpen() {
    if (display.graphicsOpen) {
        CloseGraphics();
    }
}

bool OpenGraphics(bool sayWhenNoScreen) {
    // Read before InitGraph changes the mode, as CloseGraphics needs it to go back.
    display.savedTextMode = static_cast<std::uint16_t>(GetTextMode());
    DetectGraph(display.graphDriver, display.graphMode);
    if (display.graphDriver < 0 && !sayWhenNoScreen) {
        // Reading the result clears it, so the failed detection does not turn up as the error of a
        // later graphics call.
        GraphResult();
        return false;
    }
    if (display.graphDriver == Ega64Driver) {
        display.graphMode = 0; // 640 x 200 in 16 colours rather than 640 x 350 in 4
    }
    InitGraph(display.graphDriver, display.graphMode, "");
    display.graphStatus = static_cast<std::int16_t>(GraphResult());
    if (display.graphStatus < 0) {
        ConsoleWriteLine("Graphics Open Error = " + GraphErrorMsg(display.graphStatus));
        return false;
    }
    display.graphicsOpen = true;
    // Label characters and the prompt are placed by their centres, so both depend on this setting.
    SetTextJustify(CenterText, CenterText);
    display.windowLeft = 8;
    display.windowTop = 8;
    display.maxX = GetMaxX();
    display.maxY = GetMaxY();
    display.windowRight = static_cast<std::int16_t>(display.maxX - 8);
    display.windowBottom = static_cast<std::int16_t>(display.maxY - 16);
    // On a 640 x 480 screen the window runs from 8 to 631 across and 8 to 463 down, which puts the
    // centre at 319, 235.
    display.screenCentreX = static_cast<std::int16_t>(
        (display.windowRight - display.windowLeft) / 2 + display.windowLeft);
    display.screenCentreY = static_cast<std::int16_t>(
        (display.windowBottom - display.windowTop) / 2 + display.windowTop);
    return true;
}

std::optional<RunEnd> DrawMap(SectorNumber centre) {
    DrawMapPicture(centre);
    return RunMapKeys();
}

MapLabel LabelAt(PointType at, std::string text) {
    MapLabel label;
    label.at = at;
    label.left = at.x - LabelHalfWidth;
    label.top = at.y - LabelAbove;
    label.right = at.x + LabelHalfWidth;
    label.bottom = at.y + LabelBelow;
    label.text = std::move(text);
    for (std::size_t i = 0; i < 3; ++i) {
        // The offsets come out as -8, 0 and 8. Without the cast, the unsigned i - 1 would wrap
        // round for the first character.
        label.characters[i] = {at.x + (static_cast<int>(i) - 1) * CharacterStep, at.y};
        label.colours[i] = 7;
    }
    return label;
}

// Entry 0 is kept so that a sector's number is its index.
MapPositions UniversePositions() {
    MapPositions positions(MaxSector + 1);
    for (std::size_t number = 0; number < positions.size(); ++number) {
        const SectorRecord& sector = Universe[number];
        positions[number] = {sector.mapLevel, sector.mapX, sector.mapY};
    }
    return positions;
}

MapDrawing WorkOutMapDrawing(SectorNumber centre, const MapPositions& positions,
                             const MapScreen& screen, SectorNumber ringed) {
    MapDrawing drawing;
    drawing.width = screen.width;
    drawing.height = screen.height;
    // A number outside the table has no position; the map then centres on the origin.
    drawing.centre = IsSectorNumber(centre) ? centre : SectorNumber{0};
    drawing.centreAt = screen.centre;
    const MapPosition origin =
        drawing.centre != 0 ? positions[static_cast<std::size_t>(centre)] : MapPosition{};
    auto inside = [&](const MapPosition& place) {
        // Level 0 marks a sector without a place on the map. The edges are excluded: with a half
        // width of 311 and the origin at 0, x runs from -310 to 310.
        return place.level != 0 && origin.x - screen.halfWidth < place.x &&
               place.x < origin.x + screen.halfWidth && origin.y - screen.halfHeight < place.y &&
               place.y < origin.y + screen.halfHeight;
    };
    auto onScreen = [&](SectorNumber number) {
        const MapPosition& place = positions[static_cast<std::size_t>(number)];
        return PointType{place.x - origin.x + screen.centre.x,
                         place.y - origin.y + screen.centre.y};
    };
    std::vector<SectorNumber> shown;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        if (!inside(positions[static_cast<std::size_t>(number)])) {
            continue;
        }
        shown.push_back(number);
        const PointType from = onScreen(number);
        const SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
        for (const WarpNode* warp = sector.warps; warp != nullptr; warp = warp->next) {
            if (!IsSectorNumber(warp->target)) {
                continue; // no record to place it by
            }
            // Lines to sectors outside the window run on to where the library clips them.
            drawing.warps.push_back(
                {number, warp->target, from, onScreen(warp->target), KindOf(number, warp->target)});
        }
    }
    drawing.labels.reserve(shown.size());
    // Counts down with an unsigned index: the test comes before the decrement, so an empty list
    // skips the loop and index 0 is still handled. KeepShownChain needs this falling order.
    for (std::size_t i = shown.size(); i-- > 0;) {
        const SectorNumber number = shown[i];
        drawing.labels.push_back(LabelOf(number, onScreen(number)));
        // A ringed sector outside the window gets no ring, and 0 asks for none because the numbers
        // start at 1.
        if (number == ringed) {
            drawing.ring.sector = ringed;
            drawing.ring.at = drawing.labels.back().at;
        }
    }
    return drawing;
}

// Lines go first so that the label boxes cover their ends, and the ring last so that no box cuts
// into it.
void DrawMapDrawing(const MapDrawing& drawing) {
    SetMapColour(FrameColour);
    // The frame runs round the screen's edge, which the screen itself tells.
    const int right = GetMaxX();
    const int bottom = GetMaxY();
    Rectangle(0, 0, right, bottom);
    SetMapColour(WarpColour);
    for (const MapWarp& warp : drawing.warps) {
        Line(warp.fromAt.x, warp.fromAt.y, warp.toAt.x, warp.toAt.y);
    }
    for (const MapLabel& label : drawing.labels) {
        DrawLabel(label);
    }
    if (drawing.ring.sector != 0) {
        SetMapColour(RingColour);
        Ellipse(drawing.ring.at.x, drawing.ring.at.y, 0, 360, drawing.ring.xRadius,
                drawing.ring.yRadius);
    }
}

void DrawMapPicture(SectorNumber centre, SectorNumber ringed) {
    const MapDrawing drawing =
        WorkOutMapDrawing(centre, UniversePositions(), DisplayScreen(), ringed);
    KeepShownChain(drawing);
    DrawMapDrawing(drawing);
}

namespace {

void DrawPrompt() {
    // Halfway down the 16-pixel strip below the window. PrintShownMap counts on the drawing
    // position staying here.
    MoveTo(display.screenCentreX, display.windowBottom + 8);
    SetMapColour(15);
    OutText(Prompt);
}

} // namespace

void PrintShownMap() {
    // Writes the prompt again in black over itself. This works without a MoveTo because centred
    // text leaves the drawing position where DrawPrompt set it, so nothing may move it in between.
    SetMapColour(0);
    OutText(Prompt); // off the paper
    SetMapColour(15);
    PrintScreenEpson(display.graphDriver);
    SetMapColour(0);
}

std::optional<RunEnd> RunMapKeys() {
    do {
        // Drawn on every pass, since PrintShownMap leaves the prompt blacked out.
        DrawPrompt();
        const std::optional<char> key = ReadKey();
        if (!key) {
            const RunEnd end = WaitRunEnd();
            // Only the end of the input closes the screen here; for other causes it stays open,
            // and CloseGraphicsIfOpen can close it later.
            if (end.cause == RunEndCause::EndOfInput) {
                CloseGraphicsIfOpen(); // the run ends as a Quit, back in text mode
            }
            return end;
        }
        display.mapKey = UpperCase(*key);
        if (display.mapKey == 'P' || display.mapKey == 'L') {
            PrintShownMap();
        }
    } while (display.mapKey != EnterKey);
    return std::nullopt;
}

// Blacks out the whole screen before drawing, as the old map would otherwise show through around a
// new centre. Graphics must already be open.
void RedrawMap(SectorNumber centre, SectorNumber ringed) {
    const int right = GetMaxX();
    const int bottom = GetMaxY();
    const PointType screen[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}};
    SetFillStyle(SolidFill, 0);
    SetColor(0);
    FillPoly(5, screen);
    DrawMapPicture(centre, ringed);
    DrawPrompt();
}

bool WriteMapPicture(SectorNumber centre, const std::string& fileName) {
    if (!OpenGraphics()) {
        return false;
    }
    DrawMapPicture(centre);
    std::string reason;
    // The pixels and the screen size have to be read before CloseGraphics, while a failure is
    // reported after it, when the console is back in text mode.
    const bool written =
        WritePngPicture(fileName, ScreenPixels(), GetMaxX() + 1, GetMaxY() + 1, reason);
    CloseGraphics();
    if (!written) {
        ConsoleWriteLine("Couldn't write picture " + CleanedText(fileName) + ": " + reason + ".");
    }
    return written;
}

void CloseGraphics() {
    // Cleared before the result is known, so a failed close is not tried again by
    // CloseGraphicsIfOpen.
    display.graphicsOpen = false;
    CloseGraph();
    display.graphStatus = static_cast<std::int16_t>(GraphResult());
    if (display.graphStatus < 0) {
        ConsoleWriteLine("Graphics Close Error = " + GraphErrorMsg(display.graphStatus));
        return;
    }
    // Keeps only the low byte of the saved mode before adding the font, so a saved 3 and a saved
    // 259 both give 259.
    SetTextMode((display.savedTextMode & 0xFF) + EightByEightFont);
}

// Screens with fewer than 16 colours draw everything but black in colour 1. Black stays 0 on every
// screen, which is what lets PrintShownMap rub out the prompt.
void SetMapColour(int colour) {
    if (colour == 0) {
        SetColor(0);
    } else if (GetMaxColor() < 15) {
        SetColor(1);
    } else {
        SetColor(colour);
    }
}

} // namespace zorbix
