/*
 * Stores calls in the order they arrive and turns them into text when RecordedGraphicsCalls is
 * read. One global recorder holds both lists, and entry i of the text belongs to call i, so the
 * two must be cleared together.
 */
#include "graphics/graphics_recorder.h"
#include "graphics/graphics_recorder_testing.h"

#include <array>
#include <cassert>
#include <string>
#include <vector>

namespace zorbix {

namespace {

struct RecordedCall {
    std::string_view name; // the operation's name, a literal
    std::array<int, 4> numbers{};
    std::size_t count = 0;
    std::string arguments; // written out already, for the calls that are not numbers alone
};

struct Recorder {
    std::vector<RecordedCall> calls;
    std::vector<std::string> text; // the calls as text, written when first asked for
};

Recorder recorder;

std::string AsText(const RecordedCall& call) {
    std::string text(call.name);
    text += '(';
    // A count of 0 means the arguments are written out already or there are none: GetMaxX then
    // gives "GetMaxX()".
    if (call.count == 0) {
        text += call.arguments;
    }
    for (std::size_t i = 0; i < call.count; ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(call.numbers[i]);
    }
    return text + ')';
}

} // namespace

void RecordNumbers(std::string_view name, std::initializer_list<int> numbers) {
    // The array has room for four; calls with more arguments, such as Ellipse with six, go through
    // RecordAs.
    assert(numbers.size() <= 4);
    RecordedCall call;
    call.name = name;
    for (int number : numbers) {
        call.numbers[call.count++] = number;
    }
    recorder.calls.push_back(std::move(call));
}

void RecordAs(std::string_view name, std::string_view arguments) {
    RecordedCall call;
    call.name = name;
    call.arguments.assign(arguments);
    recorder.calls.push_back(std::move(call));
}

void RecordGraphicsCalls(bool on) {
    GraphicsRecorderOn() = on;
}

const std::vector<std::string>& RecordedGraphicsCalls() {
    // Goes on after the last call already written: with 5 calls and 3 texts, only calls 3 and 4
    // are turned into text.
    for (std::size_t i = recorder.text.size(); i < recorder.calls.size(); ++i) {
        recorder.text.push_back(AsText(recorder.calls[i]));
    }
    return recorder.text;
}

std::size_t CountRecordedCalls(std::string_view name) {
    std::size_t count = 0;
    for (const RecordedCall& call : recorder.calls) {
        count += call.name == name ? 1 : 0;
    }
    return count;
}

void ClearRecordedGraphicsCalls() {
    recorder.calls.clear();
    recorder.text.clear();
}

} // namespace zorbix
