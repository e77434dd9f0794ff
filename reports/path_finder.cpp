/*
 * Turns path searches into text: a found path becomes a line of sector tags and a jump count line,
 * any other outcome one short sentence. FindPath searches and writes directly, while
 * PathAnswerText formats a finished search; both use the same helpers, so the wording agrees.
 */
#include "reports/path_finder.h"

#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "terminal/console_text.h"

#include <string_view>

namespace zorbix {

namespace {

std::string_view ShortAnswer(PathOutcome outcome) {
    switch (outcome) {
    case PathOutcome::NoWarps:
        return "No path can be found.";
    case PathOutcome::AlreadyThere:
        return "Jump count is 0";
    // Found shares this exit only to complete the switch; both callers handle it before asking for
    // a short answer.
    case PathOutcome::NotFound:
    case PathOutcome::Found:
        break;
    }
    return "Path could not be found.";
}

// Every tag, the last one included, is followed by a blank.
std::string PathLine(const std::vector<SectorNumber>& path) {
    std::string line;
    for (SectorNumber sector : path) {
        line += SectorTag(sector);
        line += ' ';
    }
    return line;
}

// Both ends are in the path, so three sectors make 2 jumps. The path must not be empty, because
// the unsigned size would wrap around.
std::string JumpCountLine(const std::vector<SectorNumber>& path) {
    return "Jump count is " + std::to_string(path.size() - 1);
}

} // namespace

void FindPath(SectorNumber start, SectorNumber destination) {
    const PathSearch search = SearchPath(start, destination);
    if (search.outcome != PathOutcome::Found) {
        ConsoleWriteLine(ShortAnswer(search.outcome));
        return;
    }
    ReportWrite(PathLine(search.path));
    ReportEndLine();
    ReportWrite(JumpCountLine(search.path));
    ReportEndLine();
}

std::string PathAnswerText(const PathSearch& search) {
    if (search.outcome != PathOutcome::Found) {
        return std::string(ShortAnswer(search.outcome)) + "\n";
    }
    return PathLine(search.path) + "\n" + JumpCountLine(search.path) + "\n";
}

} // namespace zorbix
