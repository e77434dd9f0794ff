// The map on a graphics screen around a chosen sector.
#pragma once

#include "universe/universe.h"

#include <string>

namespace zorbix {

// Registers the graphics drivers built into the program; false, after the line saying why,
// if one fails, for the run to end.
bool RegisterGraphicsDrivers();

// Opens graphics, draws the map around the centre and waits for the user's keys there.
// When graphics cannot be opened only the error line is written.
void ShowMap(SectorNumber centre);

// Draws the map around the centre as ShowMap does, without the prompt, on the screen's
// sink (a picture run's is PictureSink, which no one sees), and writes it to the file as a
// PNG picture. False after the console line "Couldn't write picture " with the name and the
// reason, or the graphics open error.
bool WriteMapPicture(SectorNumber centre, const std::string& fileName);

// Closes the graphics screen if a map is shown, so that the run can end from its key loop.
void CloseGraphicsIfOpen();

// The steps of ShowMap.
// Opens the graphics screen and sets the map window from its size; false after the console
// line "Graphics Open Error = " and the reason.
bool OpenGraphics();
// Frame, warps, labels and the prompt, then the keys: P or L print, Enter leaves.
void DrawMap(SectorNumber centre);
// The two halves of DrawMap: the map's frame, warps and labels, which a picture of the map
// holds too, and the key loop with its prompt.
void DrawMapPicture(SectorNumber centre);
void RunMapKeys();
// Back to text mode, in the saved mode with the 8 x 8 font.
void CloseGraphics();
// Sets the drawing colour; a two-colour screen draws every colour but black in colour 1.
void SetMapColour(int colour);

} // namespace zorbix
