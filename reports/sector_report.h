// The full display of one sector, and its compact bracketed tag.
#pragma once

#include "universe/universe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zorbix {

// For each sector, the sectors whose lists hold it, in ascending order: the sources of
// sector n are from[first[n]] up to from[first[n + 1]].
struct WarpsLeadingIn {
    std::vector<std::uint32_t> first;
    std::vector<SectorNumber> from;
};

// The warps leading into every sector, found in one pass over all lists. A report of many
// sectors finds them once and passes them to each WriteSectorReport.
WarpsLeadingIn FindWarpsLeadingIn();

// Writes the sector's display to the report output; nothing for a sector without warps.
// The warps leading in come from leadingIn, which must be found after the last change of
// the warps.
void WriteSectorReport(SectorNumber sector, const WarpsLeadingIn& leadingIn);

// The lines WriteSectorReport writes, as text; empty for a sector without warps.
std::string SectorReportText(SectorNumber sector, const WarpsLeadingIn& leadingIn);

// The same for a report of this one sector, which finds the warps leading in itself.
void WriteSectorReport(SectorNumber sector);

// Writes the sector's tag, such as "[  5=3]", with nothing before or after it.
void WriteSectorTag(SectorNumber sector);

// The tag WriteSectorTag writes.
std::string SectorTag(SectorNumber sector);

} // namespace zorbix
