#include "reports/port_search.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "reports/statistics.h"

#include <string>

namespace zorbix {

void ListPortsOfType(int portType) {
    ListSectors(
        [portType](const SectorRecord& record) {
            return PortClassInType(record.portClass, portType);
        },
        "Number of Class " + std::to_string(portType) + " ports: ");
}

void ListAdjacentPorts(int firstType, int secondType) {
    for (const PortPair& pair : AdjacentPortPairs(firstType, secondType)) {
        ReportWrite(PortPairLine(pair));
        ReportEndLine();
    }
}

std::string PortPairLine(const PortPair& pair) {
    return SectorTag(pair.from) + (pair.twoWay ? " <-> " : "  -> ") + SectorTag(pair.to);
}

} // namespace zorbix
