#include "reports/path_finder.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "terminal/console_text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace zorbix {

namespace {

// One entry per sector for one search: 0 = not reached, 1 = the start, k + 1 = k jumps away.
struct SearchEntry {
    int level = 0;
    SectorNumber parent = 0;
};

// Breadth-first from start, one level at a time. Each level is expanded in ascending sector
// order and the first sector to reach a target keeps it, so every sector's predecessor is
// the lowest-numbered one a jump closer to the start. Gives whether the destination was
// reached within the search limit.
bool Search(SectorNumber start, SectorNumber destination,
            std::array<SearchEntry, MaxSector + 1>& table) {
    table[start].level = 1;
    std::vector<SectorNumber> frontier{start};
    std::vector<SectorNumber> reached;
    // Pass k reaches the sectors k jumps away; a destination the last pass would reach is
    // refused anyway, so that pass is not run.
    for (int level = 1; level < PathSearchLimit - 1 && !frontier.empty(); ++level) {
        reached.clear();
        for (SectorNumber from : frontier) {
            for (const WarpNode* node = Universe[from].warps; node != nullptr; node = node->next) {
                SectorNumber to = node->target;
                if (!IsSectorNumber(to) || table[to].level != 0) {
                    continue;
                }
                table[to].level = level + 1;
                table[to].parent = from;
                if (to == destination) {
                    return true;
                }
                reached.push_back(to);
            }
        }
        std::sort(reached.begin(), reached.end());
        frontier.swap(reached);
    }
    return false;
}

} // namespace

void FindPath(SectorNumber start, SectorNumber destination) {
    if (!IsSectorNumber(start) || !IsKnown(Universe[start])) {
        ConsoleWriteLine("No path can be found.");
        return;
    }
    if (start == destination) {
        ConsoleWriteLine("Jump count is 0");
        return;
    }
    std::array<SearchEntry, MaxSector + 1> table{};
    if (!IsSectorNumber(destination) || !Search(start, destination, table)) {
        ConsoleWriteLine("Path could not be found.");
        return;
    }

    std::vector<SectorNumber> path;
    for (SectorNumber sector = destination; sector != 0; sector = table[sector].parent) {
        path.push_back(sector);
    }
    std::reverse(path.begin(), path.end());
    for (SectorNumber sector : path) {
        WriteSectorTag(sector);
        ReportWrite(" ");
    }
    ReportEndLine();
    ReportWrite("Jump count is ");
    ReportWriteNumber(table[destination].level - 1);
    ReportEndLine();
}

} // namespace zorbix
