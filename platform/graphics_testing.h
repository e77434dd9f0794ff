// What only the tests of the graphics layer and of the map use: a screen of any size without
// a window, a failing driver registration, and the record of the calls the layer receives.
#pragma once

#include "platform/graphics.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// A screen of the given size and colours, opened without a window, which
// DetectGraph reports with the given driver and mode. openError below 0 makes InitGraph fail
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
// RegisterBGIdriver fails with the code for the driver of that name.
void FailDriverRegistration(std::string_view name, int code);

// Every call the layer receives, as text such as "Line(1,2,3,4)", in order.
void RecordGraphicsCalls(bool on);
const std::vector<std::string>& RecordedGraphicsCalls();
void ClearRecordedGraphicsCalls();

// How many of the recorded calls are to the named operation, without writing them out.
std::size_t CountRecordedCalls(std::string_view name);

} // namespace zorbix
