// The map on a graphics screen around a chosen sector.
#pragma once

#include "graphics/software_screen.h"
#include "system/ending.h"
#include "universe/universe.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorbix {

// What the map draws, worked out before anything is drawn: every destination of the map
// (the screen's window or terminal picture, the PNG picture, the printer dump, the SVG
// picture) draws from this one list.

// Where a sector stands on a map, in map units; a sector is placed when its level is not 0.
struct MapPosition {
    std::uint8_t level = 0;
    int x = 0;
    int y = 0;
};
// A map's positions by sector number, 0 to MaxSector.
using MapPositions = std::vector<MapPosition>;
// The universe's own positions: the map display's.
MapPositions UniversePositions();

// The screen a map is drawn on, and the window of it that the sectors' places must fall
// inside: strictly less than halfWidth and halfHeight from the centre.
struct MapScreen {
    int width = 0;
    int height = 0;
    PointType centre;
    int halfWidth = 0;
    int halfHeight = 0;
};

enum class WarpKind {
    BothWays,  // the target is scanned and warps back
    OneWay,    // the target is scanned and has no warp back
    Unscanned, // into a sector not scanned: the way back is unknown
};

// A warp's line, from the sector's place to its target's, wherever that lies.
struct MapWarp {
    SectorNumber from = 0;
    SectorNumber to = 0;
    PointType fromAt;
    PointType toAt;
    WarpKind kind = WarpKind::BothWays;
};

// A sector's label: a black box that hides the lines beneath it, three characters centred at
// their places, and an underline along the box's bottom when the sector has exactly one
// warp out.
struct MapLabel {
    SectorNumber sector = 0;
    PointType at; // the sector's place on the screen, the label's centre
    int left = 0; // the box's pixels, edges included
    int top = 0;
    int right = 0;
    int bottom = 0;
    std::string text; // three characters
    std::array<PointType, 3> characters;
    // Of the characters as shown in 16 colours; a planet's are the bright forms.
    std::array<int, 3> colours{};
    bool planet = false;
    bool underlined = false;
};

// A label's box round its centre: 11 pixels to the left and right, 4 above and 3 below.
constexpr int LabelHalfWidth = 11;
constexpr int LabelAbove = 4;
constexpr int LabelBelow = 3;
// A label of the three characters centred at the place, in light grey without underline.
MapLabel LabelAt(PointType at, std::string text);

// An ellipse round a sector's label, to find the sector by; sector 0 when none is ringed.
struct MapRing {
    SectorNumber sector = 0;
    PointType at;
    int xRadius = 18;
    int yRadius = 9;
};

constexpr int FrameColour = 12;
constexpr int WarpColour = 8;
constexpr int UnderlineColour = 7;
constexpr int RingColour = 15;

struct MapDrawing {
    int width = 0; // of the screen: the frame runs round its edge
    int height = 0;
    SectorNumber centre = 0; // the sector the map is centred on; 0 for the places' origin
    PointType centreAt;
    std::vector<MapWarp> warps;   // in the order drawn: by sector, each in its list's order
    std::vector<MapLabel> labels; // in the order drawn: the highest sector first
    MapRing ring;
};

// The map around the centre's place (the origin when the centre is 0) from the positions:
// the lines of the warps of every sector whose place falls inside the screen's window, the
// labels over them, and the ring round the ringed sector when it is labelled.
MapDrawing WorkOutMapDrawing(SectorNumber centre, const MapPositions& positions,
                             const MapScreen& screen, SectorNumber ringed = 0);

// Registers the graphics drivers built into the program; false, after the line saying why,
// if one fails, for the run to end.
bool RegisterGraphicsDrivers();

// Opens graphics, draws the map around the centre and waits for the user's keys there.
// When graphics cannot be opened only the error line is written. Gives the end of the run
// when a wait met it instead of a key, for the caller to end the run: at the end of input
// the graphics screen is closed first, otherwise it is left as it is.
std::optional<RunEnd> ShowMap(SectorNumber centre);

// Draws the map around the centre as ShowMap does, without the prompt, on the screen's
// sink (a picture run's is PictureSink, which no one sees), and writes it to the file as a
// PNG picture. False after the console line "Couldn't write picture " with the name and the
// reason, or the graphics open error.
bool WriteMapPicture(SectorNumber centre, const std::string& fileName);

// Closes the graphics screen if a map is shown.
void CloseGraphicsIfOpen();

// The steps of ShowMap.
// Opens the graphics screen and sets the map window from its size; false after the console
// line "Graphics Open Error = " and the reason.
// A caller for whom the map is an extra (a followed journal) may ask for no line when no
// screen can show it.
bool OpenGraphics(bool sayWhenNoScreen = true);
// Frame, warps, labels and the prompt, then the keys: P or L print, Enter leaves. Gives the
// end of the run as ShowMap does.
std::optional<RunEnd> DrawMap(SectorNumber centre);
// The two halves of DrawMap: the map's frame, warps and labels, which a picture of the map
// holds too, and the key loop with its prompt. The map of a followed journal rings the
// player's sector.
void DrawMapPicture(SectorNumber centre, SectorNumber ringed = 0);
std::optional<RunEnd> RunMapKeys();
// Draws the list on the open screen through the graphics layer.
void DrawMapDrawing(const MapDrawing& drawing);
// For a map that follows the player: the open screen cleared and the map drawn around the
// centre, with its prompt.
void RedrawMap(SectorNumber centre, SectorNumber ringed = 0);
// P or L at the map: the screen printed as the key loop prints it, the prompt kept off the
// paper.
void PrintShownMap();
// Back to text mode, in the saved mode with the 8 x 8 font.
void CloseGraphics();
// Sets the drawing colour; a two-colour screen draws every colour but black in colour 1.
void SetMapColour(int colour);

} // namespace zorbix
