#include "reports/sector_report.h"

namespace zorbix {

void WriteSectorReport(SectorNumber) {}

void WriteSectorTag(SectorNumber) {}

std::string SectorTag(SectorNumber) {
    return {};
}

} // namespace zorbix
