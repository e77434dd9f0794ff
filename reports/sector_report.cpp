/*
 * Turns sector records into text: a full display for one sector and a short bracketed tag, both
 * read from Universe. The display also needs the warps that lead in, which no record holds, so an
 * index of them is built from all warp lists and handed to the writer. That index is a snapshot
 * and has to be built again once warps change. Display text goes through the report output, which
 * can be diverted for a while into a string.
 */
#include "reports/sector_report.h"

#include "reports/report_output.h"

#include <charconv>

namespace zorbix {

namespace {

// Writes a warp target, in braces while its own display has not been read.
void WriteTarget(SectorNumber target) {
    if (IsScanned(Universe[target])) {
        ReportWriteNumber(target);
        return;
    }
    ReportWrite("{");
    ReportWriteNumber(target);
    ReportWrite("}");
}

} // namespace

WarpsLeadingIn FindWarpsLeadingIn() {
    WarpsLeadingIn index;
    // Sources of sector n are counted in slot n + 1, so the sums below turn counts into starts.
    // The extra slot lets first[n + 1] be read for MaxSector too.
    index.first.assign(MaxSector + 2, 0);
    for (SectorNumber source = 1; source <= MaxSector; ++source) {
        for (const WarpNode* node = Universe[source].warps; node != nullptr; node = node->next) {
            if (IsSectorNumber(node->target)) {
                ++index.first[static_cast<std::size_t>(node->target) + 1];
            }
        }
    }
    // With two sources for sector 1 and one for sector 2, first[1] is 0, first[2] is 2 and
    // first[3] is 3.
    for (std::size_t target = 1; target < index.first.size(); ++target) {
        index.first[target] += index.first[target - 1];
    }
    index.from.resize(index.first.back());
    // Sources are taken in ascending order, so each sector's run comes out sorted.
    std::vector<std::uint32_t> next(index.first.begin(), index.first.end() - 1);
    for (SectorNumber source = 1; source <= MaxSector; ++source) {
        for (const WarpNode* node = Universe[source].warps; node != nullptr; node = node->next) {
            if (IsSectorNumber(node->target)) {
                // next holds the free slot of each run. This pass must accept exactly the warps
                // counted above, or a run would spill into its neighbour's.
                index.from[next[static_cast<std::size_t>(node->target)]++] = source;
            }
        }
    }
    return index;
}

void WriteSectorReport(SectorNumber sector) {
    // Tested here as well, so that a sector with nothing to show does not cost a pass over all
    // lists.
    if (!IsSectorNumber(sector) || !IsKnown(Universe[sector])) {
        return;
    }
    WriteSectorReport(sector, FindWarpsLeadingIn());
}

void WriteSectorReport(SectorNumber sector, const WarpsLeadingIn& leadingIn) {
    if (!IsSectorNumber(sector) || !IsKnown(Universe[sector])) {
        return;
    }
    const SectorRecord& record = Universe[sector];

    ReportWrite("Sector: ");
    ReportWriteNumber(sector);
    ReportWrite(" ");
    ReportWriteNumber(record.mapX);
    ReportWrite(", ");
    ReportWriteNumber(record.mapY);
    ReportEndLine();

    if (HasPort(record)) {
        ReportWrite("Ports: ");
        ReportWrite(record.portName);
        ReportWrite(", class ");
        ReportWriteNumber(record.portClass);
        ReportEndLine();
    }
    if (HasPlanet(record)) {
        ReportWrite("Planet: ");
        ReportWriteLine(record.planetName);
    }

    ReportWrite("Warps lead to: ");
    for (const WarpNode* node = record.warps; node != nullptr; node = node->next) {
        if (node != record.warps) {
            ReportWrite(", ");
        }
        WriteTarget(node->target);
    }
    // Only the one-way warps leading in are shown; a warp back makes a pair two-way.
    const auto at = static_cast<std::size_t>(sector);
    for (std::uint32_t entry = leadingIn.first[at]; entry < leadingIn.first[at + 1]; ++entry) {
        SectorNumber other = leadingIn.from[entry];
        if (other != sector && !HoldsWarp(record, other)) {
            ReportWrite(", (");
            ReportWriteNumber(other);
            ReportWrite(")");
        }
    }
    ReportEndLine();
    ReportEndLine();
}

std::string SectorReportText(SectorNumber sector, const WarpsLeadingIn& leadingIn) {
    std::string text;
    ReportIntoText(&text);
    WriteSectorReport(sector, leadingIn);
    // The output keeps a bare pointer to the local string, so it must be reset before returning.
    ReportIntoText(nullptr);
    return text;
}

void WriteSectorTag(SectorNumber sector) {
    ReportWrite(SectorTag(sector));
}

std::string SectorTag(SectorNumber sector) {
    // Built in place: a list of pairs or paths writes hundreds of thousands of tags.
    char digits[8];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, sector);
    const auto length = static_cast<std::size_t>(end - digits);
    std::string tag = "[";
    // Sector 5 becomes "  5"; a number of four digits is written whole and widens the tag.
    if (length < 3) {
        tag.append(3 - length, ' ');
    }
    tag.append(digits, length);

    char mark = ' ';
    char portDigits[4] = {' '};
    std::size_t portLength = 1;
    // A number outside the universe still gets a tag, with blanks for mark and class, and no
    // record is looked up.
    if (IsSectorNumber(sector)) {
        const SectorRecord& record = Universe[sector];
        // A planet's mark wins over a port's, but the class is still written: planet alone gives
        // "[  5= ]", a class 3 port alone "[  5-3]".
        if (HasPlanet(record)) {
            mark = '=';
        } else if (HasPort(record)) {
            mark = '-';
        }
        if (HasPort(record)) {
            const auto [portEnd, portError] =
                std::to_chars(portDigits, portDigits + sizeof portDigits, record.portClass);
            portLength = static_cast<std::size_t>(portEnd - portDigits);
        }
    }
    tag += mark;
    tag.append(portDigits, portLength);
    tag += ']';
    return tag;
}

} // namespace zorbix
