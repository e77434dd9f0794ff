// The screen shown on the terminal itself, as a sixel picture on its alternate screen, for
// when no window can be shown: over SSH, on a console, in a terminal multiplexer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zorbix {

// Whether the console is a terminal that shows sixel graphics: it is asked, and its answer,
// within 0.2 s, must list them. Keys typed meanwhile stay the console's input. Gives the
// reason if not. A sixel terminal is then asked for the largest picture it shows, which
// bounds the enlargement with its window.
bool SixelPictureAvailable(std::string& reason);

// Shows the picture (width x height pixels holding colours 0..15) on the terminal's
// alternate screen, enlarged by the largest whole factor that fits the terminal's window
// and the largest picture it shows.
// The picture must stay in place until CloseSixelPicture. Keys still come from the console.
bool OpenSixelPicture(const std::uint8_t* picture, int width, int height, std::string& reason);
// Gives the terminal its own screen back.
void CloseSixelPicture();
// For the pictures opened from now on: whether they leave the bottom rows of the terminal to
// the console's text, at least four, which then shows there as it is written (and again
// once the terminal's own screen is back). A terminal too small for the picture and four
// rows gets the picture alone, the text waiting as it does by default.
void LeaveTerminalRowsForText(bool leave);
// The picture has changed; it is sent again when a key is next waited for.
void SixelPictureChanged();
// Sends the picture now if it changed since it was last sent.
void PresentSixelPicture();

// The largest whole factor by which a picture of width x height fits an area of the given
// pixels; 1 when the area is unknown (0) or smaller than the picture.
int SixelScale(int areaWidth, int areaHeight, int width, int height);

// The picture as a sixel image in the 16 standard colours, each pixel shown as a block of
// scale x scale, every pixel painted (black too), so it replaces whatever was there.
std::string EncodeSixel(const std::uint8_t* picture, int width, int height, int scale);

// What a terminal sent after being asked for its attributes, its window's size in pixels and
// its sixel graphics geometry.
struct TerminalReplies {
    bool answered = false;    // its attributes came
    int attributeAnswers = 0; // how many times
    bool sixel = false;       // and they list sixel graphics (4)
    int pixelWidth = 0;       // its window's text area as reported; 0 if not
    int pixelHeight = 0;
    int graphicsWidth = 0; // the largest picture it shows as reported; 0 if not
    int graphicsHeight = 0;
    std::string keys; // every other byte, in order: keys typed meanwhile
};
TerminalReplies SortTerminalReplies(std::string_view bytes);

} // namespace zorbix
