// What only the tests of the graphics layer and of the map use: a screen of any size without
// a window, a failing driver registration, and the record of the calls the layer receives.
#pragma once

#include "graphics/graphics.h"
#include "graphics/graphics_recorder_testing.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Memory only, for tests: a screen of any size that nothing shows.
extern const ScreenSink MemorySink;

// A screen of the given size and colours in memory, which DetectGraph reports with the given
// driver and mode and InitGraph opens in any mode. openError below 0 makes InitGraph fail
// with that code.
struct TestScreen {
    int width = 640;
    int height = 480;
    int maxColour = 15;
    std::int16_t driver = VgaDriver;
    std::int16_t mode = VgaHighMode;
    int openError = GraphOk;
};
void UseTestScreen(const TestScreen& screen);

// The shown sink that ZORBIX_MAP and the console allow, with windowAvailable telling whether
// a window can open and why not: the window's, the terminal's, or nullptr with the reason.
const ScreenSink* ChooseShownSink(bool (*windowAvailable)(std::string& reason),
                                  std::string& reason);
// RegisterBGIdriver fails with the code for the driver of that name.
void FailDriverRegistration(std::string_view name, int code);

// The record of the calls the layer receives: in graphics_recorder_testing.h.

} // namespace zorbix
