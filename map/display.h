// The map on a graphics screen around a chosen sector.
#pragma once

#include "system/ending.h"
#include "universe/universe.h"

#include <optional>
#include <string>

namespace zorbix {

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
// holds too, and the key loop with its prompt.
void DrawMapPicture(SectorNumber centre);
std::optional<RunEnd> RunMapKeys();
// For a map that follows the player: the open screen cleared and the map drawn around the
// centre, with its prompt.
void RedrawMap(SectorNumber centre);
// P or L at the map: the screen printed as the key loop prints it, the prompt kept off the
// paper.
void PrintShownMap();
// Back to text mode, in the saved mode with the 8 x 8 font.
void CloseGraphics();
// Sets the drawing colour; a two-colour screen draws every colour but black in colour 1.
void SetMapColour(int colour);

} // namespace zorbix
