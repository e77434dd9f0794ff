/*
 * Selects sectors by port type and writes them to the report output. One test maps a port class to
 * a type; the full listing hands it to ListSectors, while the search for neighbouring ports
 * applies it to both ends of each warp. That search walks the warp lists directly and writes
 * compact tags.
 */
#include "reports/port_search.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "reports/statistics.h"

#include <string>

namespace zorbix {

namespace {

// Whether the port class belongs to the port type; NoPort stands for the type None.
bool ClassMatches(PortClass portClass, int portType) {
    switch (portType) {
    case 0:
        return portClass == 0;
    case 1:
        return TradesIn(portClass, Goods::Equip);
    case 2:
        return TradesIn(portClass, Goods::Org);
    case 3:
        return TradesIn(portClass, Goods::Ore);
    case 4:
        return portClass == 8;
    case 5:
        return portClass == NoPort;
    default:
        return false;
    }
}

} // namespace

bool PortTypeMatches(SectorNumber sector, int portType) {
    // Also screens warp targets for ListAdjacentPorts, which indexes Universe with a target only
    // after this has accepted it.
    if (!IsSectorNumber(sector)) {
        return false;
    }
    return ClassMatches(Universe[sector].portClass, portType);
}

void ListPortsOfType(int portType) {
    ListSectors(
        [portType](const SectorRecord& record) { return ClassMatches(record.portClass, portType); },
        "Number of Class " + std::to_string(portType) + " ports: ");
}

void ListAdjacentPorts(int firstType, int secondType) {
    for (SectorNumber from = 1; from <= MaxSector; ++from) {
        if (!PortTypeMatches(from, firstType)) {
            continue;
        }
        for (const WarpNode* node = Universe[from].warps; node != nullptr; node = node->next) {
            SectorNumber to = node->target;
            if (!PortTypeMatches(to, secondType)) {
                continue;
            }
            bool twoWay = HoldsWarp(Universe[to], from);
            // The pass over the lower-numbered sector has listed this pair already.
            if (twoWay && from > to && PortTypeMatches(to, firstType) &&
                PortTypeMatches(from, secondType)) {
                // Skipped only if the pair also fits the types the other way round. With Equip in
                // 9 and Org in 5, 5 fails the first type, so 9 <-> 5 is listed here.
                continue;
            }
            WriteSectorTag(from);
            ReportWrite(twoWay ? " <-> " : "  -> ");
            WriteSectorTag(to);
            ReportEndLine();
        }
    }
}

} // namespace zorbix
