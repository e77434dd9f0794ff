#include "map/display.h"

#include "map/screen_dump.h"
#include "platform/console_input.h"
#include "platform/console_text.h"
#include "platform/graphics.h"
#include "platform/picture_file.h"
#include "platform/terminal_screen.h"

#include <array>
#include <optional>
#include <string>

namespace zorbix {

namespace {

struct DisplayState {
    std::int16_t graphDriver = 0;
    std::int16_t graphMode = 0;
    std::int16_t graphStatus = 0;
    std::uint16_t savedTextMode = 0;
    std::int16_t windowLeft = 8;
    std::int16_t windowTop = 8;
    std::int16_t windowRight = 0;
    std::int16_t windowBottom = 0;
    std::int16_t screenCentreX = 0;
    std::int16_t screenCentreY = 0;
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

constexpr int LabelHalfWidth = 11;

struct ScreenPoint {
    int x = 0;
    int y = 0;
};

// Colours of the label's three characters for what is known of the sector's port.
std::array<int, 3> LabelColours(const SectorRecord& sector) {
    if (sector.scanned == 0) {
        return {7, 7, 7};
    }
    if (sector.portName.empty()) {
        return {5, 5, 5};
    }
    return {TradesIn(sector.portClass, Goods::Equip) ? 2 : 5,
            TradesIn(sector.portClass, Goods::Org) ? 3 : 5,
            TradesIn(sector.portClass, Goods::Ore) ? 4 : 5};
}

// The sector number cut to three digits and padded with leading zeros: 7 "007", 1000 "100".
std::string LabelText(SectorNumber sector) {
    std::string text = std::to_string(sector).substr(0, 3);
    text.insert(0, 3 - text.size(), '0');
    return text;
}

void DrawLabel(SectorNumber number, ScreenPoint at) {
    const SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
    SetFillStyle(SolidFill, 0);
    SetColor(0);
    const PointType box[] = {{at.x - LabelHalfWidth, at.y - 4},
                             {at.x + LabelHalfWidth, at.y - 4},
                             {at.x + LabelHalfWidth, at.y + 3},
                             {at.x - LabelHalfWidth, at.y + 3},
                             {at.x - LabelHalfWidth, at.y - 4}};
    FillPoly(5, box);
    if (WarpCount(sector.warps) == 1) {
        SetColor(7); // the underline keeps its grey on every screen
        Line(at.x - LabelHalfWidth, at.y + 3, at.x + LabelHalfWidth, at.y + 3);
    }
    const std::string text = LabelText(number);
    const std::array<int, 3> colours = LabelColours(sector);
    for (std::size_t i = 0; i < 3; ++i) {
        SetMapColour(colours[i]);
        if (HasPlanet(sector)) {
            SetMapColour(GetColor() + 8);
        }
        MoveTo(at.x + (static_cast<int>(i) - 1) * 8, at.y);
        OutText(text.substr(i, 1));
    }
}

} // namespace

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
    display.savedTextMode = static_cast<std::uint16_t>(GetTextMode());
    DetectGraph(display.graphDriver, display.graphMode);
    if (display.graphDriver < 0 && !sayWhenNoScreen) {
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
    SetTextJustify(CenterText, CenterText);
    display.windowLeft = 8;
    display.windowTop = 8;
    display.windowRight = static_cast<std::int16_t>(GetMaxX() - 8);
    display.windowBottom = static_cast<std::int16_t>(GetMaxY() - 16);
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

void DrawMapPicture(SectorNumber centre) {
    const int halfWidth = display.screenCentreX - display.windowLeft;
    const int halfHeight = display.screenCentreY - display.windowTop;
    // A number outside the table has no position; the map then centres on the origin.
    const bool known = IsSectorNumber(centre);
    const int cx = known ? Universe[static_cast<std::size_t>(centre)].mapX : 0;
    const int cy = known ? Universe[static_cast<std::size_t>(centre)].mapY : 0;
    auto inside = [&](const SectorRecord& sector) {
        return sector.mapLevel != 0 && cx - halfWidth < sector.mapX &&
               sector.mapX < cx + halfWidth && cy - halfHeight < sector.mapY &&
               sector.mapY < cy + halfHeight;
    };
    auto onScreen = [&](const SectorRecord& sector) {
        return ScreenPoint{sector.mapX - cx + display.screenCentreX,
                           sector.mapY - cy + display.screenCentreY};
    };

    SetMapColour(12);
    const int right = GetMaxX();
    const int bottom = GetMaxY();
    Rectangle(0, 0, right, bottom);

    display.lastShown = 0;
    SetMapColour(8);
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
        if (!inside(sector)) {
            continue;
        }
        sector.nextShown = display.lastShown;
        display.lastShown = number;
        const ScreenPoint from = onScreen(sector);
        for (const WarpNode* warp = sector.warps; warp != nullptr; warp = warp->next) {
            if (!IsSectorNumber(warp->target)) {
                continue; // no record to place it by
            }
            const ScreenPoint to = onScreen(Universe[static_cast<std::size_t>(warp->target)]);
            Line(from.x, from.y, to.x, to.y);
        }
    }

    for (SectorNumber number = display.lastShown; number != 0;
         number = Universe[static_cast<std::size_t>(number)].nextShown) {
        DrawLabel(number, onScreen(Universe[static_cast<std::size_t>(number)]));
    }
}

namespace {

void DrawPrompt() {
    MoveTo(display.screenCentreX, display.windowBottom + 8);
    SetMapColour(15);
    OutText(Prompt);
}

} // namespace

void PrintShownMap() {
    SetMapColour(0);
    OutText(Prompt); // off the paper
    SetMapColour(15);
    PrintScreenEpson(display.graphDriver);
    SetMapColour(0);
}

std::optional<RunEnd> RunMapKeys() {
    do {
        DrawPrompt();
        const std::optional<char> key = ReadKey();
        if (!key) {
            const RunEnd end = WaitRunEnd();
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

void RedrawMap(SectorNumber centre) {
    const int right = GetMaxX();
    const int bottom = GetMaxY();
    const PointType screen[] = {{0, 0}, {right, 0}, {right, bottom}, {0, bottom}, {0, 0}};
    SetFillStyle(SolidFill, 0);
    SetColor(0);
    FillPoly(5, screen);
    DrawMapPicture(centre);
    DrawPrompt();
}

bool WriteMapPicture(SectorNumber centre, const std::string& fileName) {
    if (!OpenGraphics()) {
        return false;
    }
    DrawMapPicture(centre);
    std::string reason;
    const bool written =
        WritePngPicture(fileName, ScreenPixels(), GetMaxX() + 1, GetMaxY() + 1, reason);
    CloseGraphics();
    if (!written) {
        ConsoleWriteLine("Couldn't write picture " + CleanedText(fileName) + ": " + reason + ".");
    }
    return written;
}

void CloseGraphics() {
    display.graphicsOpen = false;
    CloseGraph();
    display.graphStatus = static_cast<std::int16_t>(GraphResult());
    if (display.graphStatus < 0) {
        ConsoleWriteLine("Graphics Close Error = " + GraphErrorMsg(display.graphStatus));
        return;
    }
    SetTextMode((display.savedTextMode & 0xFF) + EightByEightFont);
}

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
