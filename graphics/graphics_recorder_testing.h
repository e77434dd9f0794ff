// What only the tests read of the record of the calls the graphics layer receives.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Every call the layer receives, as text such as "Line(1,2,3,4)", in order.
void RecordGraphicsCalls(bool on);
const std::vector<std::string>& RecordedGraphicsCalls();
void ClearRecordedGraphicsCalls();

// How many of the recorded calls are to the named operation, without writing them out.
std::size_t CountRecordedCalls(std::string_view name);

} // namespace zorbix
