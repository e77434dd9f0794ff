/*
 * Writes port searches to the report output, leaving the matching to the graph functions and only
 * formatting what they find.
 */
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
    std::string line;
    for (const PortPair& pair : AdjacentPortPairs(firstType, secondType)) {
        // AppendPortPairLine only appends, so the previous pair's text has to go first.
        line.clear();
        AppendPortPairLine(line, pair);
        ReportWrite(line);
        ReportEndLine();
    }
}

void AppendPortPairLine(std::string& out, const PortPair& pair) {
    out += SectorTag(pair.from);
    // Both arrows are five characters wide, which keeps the second tags aligned after first tags
    // of equal length.
    out += pair.twoWay ? " <-> " : "  -> ";
    out += SectorTag(pair.to);
}

} // namespace zorbix
