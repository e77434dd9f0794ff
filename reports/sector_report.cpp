#include "reports/sector_report.h"

#include "console/report_output.h"

namespace zorbix {

namespace {

bool IsSector(SectorNumber sector) {
    return sector >= 1 && sector <= MaxSector;
}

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

void WriteSectorReport(SectorNumber sector) {
    if (!IsSector(sector) || !IsKnown(Universe[sector])) {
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
    // There is no reverse index: warps leading in are found by walking every other list.
    for (SectorNumber other = 1; other <= MaxSector; ++other) {
        if (other == sector) {
            continue;
        }
        for (const WarpNode* node = Universe[other].warps; node != nullptr; node = node->next) {
            if (node->target == sector && !HoldsWarp(record, other)) {
                ReportWrite(", (");
                ReportWriteNumber(other);
                ReportWrite(")");
            }
        }
    }
    ReportEndLine();
    ReportEndLine();
}

void WriteSectorTag(SectorNumber sector) {
    ReportWrite(SectorTag(sector));
}

std::string SectorTag(SectorNumber sector) {
    std::string number = std::to_string(sector);
    std::string tag = "[";
    if (number.size() < 3) {
        tag.append(3 - number.size(), ' ');
    }
    tag += number;

    char mark = ' ';
    std::string portDigit = " ";
    if (IsSector(sector)) {
        const SectorRecord& record = Universe[sector];
        if (HasPlanet(record)) {
            mark = '=';
        } else if (HasPort(record)) {
            mark = '-';
        }
        if (HasPort(record)) {
            portDigit = std::to_string(record.portClass);
        }
    }
    tag += mark;
    tag += portDigit;
    tag += ']';
    return tag;
}

} // namespace zorbix
