// The record of the calls the graphics layer receives, as the layer keeps it; the tests read
// it through graphics_recorder_testing.h. While it is off a call costs one test of a flag;
// while it is on a call is kept as its name and numbers, and written out as text only when
// the record is read.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace zorbix {

inline bool& GraphicsRecorderOn() {
    static bool on = false;
    return on;
}

// Keeps a call with up to four whole-number arguments.
void RecordNumbers(std::string_view name, std::initializer_list<int> numbers);

// Keeps a call whose arguments are already written out.
void RecordAs(std::string_view name, std::string_view arguments);

template <typename... Numbers> void Record(std::string_view name, Numbers... numbers) {
    if (GraphicsRecorderOn()) {
        RecordNumbers(name, {static_cast<int>(numbers)...});
    }
}

inline void RecordText(std::string_view name, std::string_view text) {
    if (GraphicsRecorderOn()) {
        RecordAs(name, "\"" + std::string(text) + "\"");
    }
}

} // namespace zorbix
