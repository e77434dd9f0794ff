// The shortest chain of warps from one sector to another.
#pragma once

#include "reports/graph.h"

#include <string>

namespace zorbix {

// Writes the path and its jump count to the report output, or a short answer to the console.
void FindPath(SectorNumber start, SectorNumber destination);

// What FindPath writes for the search, as text: the short answer, or the path line and the
// jump count line; each line ended.
std::string PathAnswerText(const PathSearch& search);

} // namespace zorbix
