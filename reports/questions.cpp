/*
 * Answers questions about the universe in two steps: AskQuestion dispatches on the kind and fills
 * an Answer, then AnswerText or AnswerJson formats it. The answer carries its question along, and
 * the formatters consult it for the kind, port type and distance limit. For a find, results hold
 * just sector numbers and the records are read again while formatting, so Universe must stay
 * unchanged between the steps. The parsers near the end turn text into numbers in the ranges that
 * the asking functions rely on, and return nothing for malformed input.
 */
#include "reports/questions.h"

#include "reports/export_json.h"
#include "reports/path_finder.h"
#include "reports/port_search.h"
#include "reports/sector_report.h"
#include "system/outside_text.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace zorbix {

namespace {

// Does no range check: the sector must be a valid index into Universe.
const SectorRecord& RecordOf(SectorNumber sector) {
    return Universe[static_cast<std::size_t>(sector)];
}

// Whether two bytes are the same, the letters a to z taken as A to Z.
bool SameLetter(char a, char b) {
    // Only the ASCII letters are folded, whatever the locale. Bytes of accented letters compare as
    // they are, so those match only in the same case.
    auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return upper(a) == upper(b);
}

// Whether the name holds the text, letters compared without case.
bool NameHolds(std::string_view name, std::string_view text) {
    // An empty text is found at the beginning of the name, so it matches every name except an
    // empty one, where beginning and end coincide.
    return std::search(name.begin(), name.end(), text.begin(), text.end(), SameLetter) !=
           name.end();
}

// Whether some known warp leads into the sector.
bool WarpLeadsTo(SectorNumber sector) {
    // Goes through the outgoing warps of all sectors until one hit, so a call can cost a full
    // scan. A warp from the sector to itself counts as well.
    for (SectorNumber from = 1; from <= MaxSector; ++from) {
        if (HoldsWarp(RecordOf(from), sector)) {
            return true;
        }
    }
    return false;
}

// The sectors the passes from `from` reach that the test picks, nearest first; the first
// `limit` with their paths.
template <typename Picked>
void NearestPicked(const Question& question, Answer& answer, Picked picked) {
    // No destination is given, so the search doesn't stop early and every level is complete. An
    // invalid start gives an empty order and thus a total of 0.
    const Reach reach = ReachFrom(question.from);
    for (SectorNumber sector : reach.order) {
        if (!picked(sector)) {
            continue;
        }
        // Counting goes on past the limit, but paths are built only up to it: with a limit of 3
        // and 10 matches, total is 10 and results holds 3.
        ++answer.total;
        if (answer.total <= question.limit) {
            QuestionResult result;
            result.sector = sector;
            result.jumps = reach.jumps[static_cast<std::size_t>(sector)];
            result.path = PathTo(reach, sector);
            answer.results.push_back(std::move(result));
        }
    }
}

void AskRoutes(const Question& question, Answer& answer) {
    const std::vector<PortPair> pairs = AdjacentPortPairs(question.portType, question.secondType);
    // Without a start there is no distance to sort or filter by, so the pairs keep the order of
    // AdjacentPortPairs and within is ignored.
    if (question.from == 0) {
        answer.results.resize(pairs.size());
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            answer.results[i].pair = pairs[i];
        }
        answer.total = static_cast<int>(answer.results.size());
        return;
    }
    // Nearest first, equally near in the search's order: each pair goes to its place among
    // those of its count of jumps, counted first.
    const Reach reach = ReachFrom(question.from);
    // The -1 marks a pair that is left out, because neither end is reached or it lies beyond
    // within.
    std::vector<int> jumpsOf(pairs.size(), -1);
    // Jumps run from 0 to MostJumps and each is counted one place higher, so the last index used
    // is MostJumps + 1.
    std::array<std::size_t, MostJumps + 2> placeOf{};
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const int fromJumps = reach.jumps[static_cast<std::size_t>(pairs[i].from)];
        const int toJumps = reach.jumps[static_cast<std::size_t>(pairs[i].to)];
        // A pair is as near as its nearer end. An unreached end is -1 and would win a plain
        // minimum, so it is set aside first: 4 and -1 give 4, and only two unreached ends give -1.
        const int jumps =
            fromJumps < 0 ? toJumps : (toJumps < 0 ? fromJumps : std::min(fromJumps, toJumps));
        if (jumps >= 0 && (question.within == 0 || jumps <= question.within)) {
            jumpsOf[i] = jumps;
            ++placeOf[static_cast<std::size_t>(jumps) + 1];
        }
    }
    // Running totals turn the counts into first places. For four pairs at 2, 0, 2 and 1 jumps,
    // entries 1 to 3 hold 1, 1, 2 and become 1, 2, 4. So 0 jumps begins at place 0, 1 jump at 1
    // and 2 jumps at 2, and the last entry is the number of pairs kept, 4.
    for (std::size_t jumps = 1; jumps < placeOf.size(); ++jumps) {
        placeOf[jumps] += placeOf[jumps - 1];
    }
    answer.results.resize(placeOf.back());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        if (jumpsOf[i] >= 0) {
            // The increment moves the group's next free place along. In the example above the
            // first pair goes to place 2 and the third to 3, so pairs with equal jumps keep their
            // order.
            QuestionResult& result =
                answer.results[placeOf[static_cast<std::size_t>(jumpsOf[i])]++];
            result.pair = pairs[i];
            result.jumps = jumpsOf[i];
        }
    }
    answer.total = static_cast<int>(answer.results.size());
}

void AskFind(const Question& question, Answer& answer) {
    for (SectorNumber sector = 1; sector <= MaxSector; ++sector) {
        const SectorRecord& record = RecordOf(sector);
        // A name counts only while the record has the port or planet it belongs to. One condition
        // covers both names, so a sector that matches twice is still listed once.
        if ((HasPort(record) && NameHolds(record.portName, question.text)) ||
            (HasPlanet(record) && NameHolds(record.planetName, question.text))) {
            QuestionResult result;
            result.sector = sector;
            answer.results.push_back(result);
        }
    }
    answer.total = static_cast<int>(answer.results.size());
}

void AskPath(const Question& question, Answer& answer) {
    SectorSet avoided;
    for (SectorNumber sector : question.avoided) {
        // The avoided numbers must already be in range, as SectorsNamed delivers them.
        avoided.set(static_cast<std::size_t>(sector));
    }
    answer.path = SearchPath(question.from, question.to, avoided);
    // Being there already counts as a path too: it holds the start alone, which gives 0 jumps and
    // a total of 1. The other outcomes leave results empty and total 0.
    if (answer.path.outcome == PathOutcome::Found ||
        answer.path.outcome == PathOutcome::AlreadyThere) {
        QuestionResult result;
        result.sector = question.to;
        result.jumps = static_cast<int>(answer.path.path.size()) - 1;
        result.path = answer.path.path;
        answer.results.push_back(std::move(result));
    }
    answer.total = static_cast<int>(answer.results.size());
}

std::string JumpsText(int jumps) {
    return std::to_string(jumps) + (jumps == 1 ? " jump" : " jumps");
}

// The path's tags, a blank between two.
void AppendTags(std::string& out, const std::vector<SectorNumber>& path) {
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i != 0) {
            out += ' ';
        }
        out += SectorTag(path[i]);
    }
}

std::string FoundLine(SectorNumber sector) {
    const SectorRecord& record = RecordOf(sector);
    std::string line = SectorTag(sector);
    if (HasPort(record)) {
        line += " Ports: " + CleanedText(record.portName) + ", class " +
                std::to_string(record.portClass);
    }
    // Two blanks set the planet apart from the port text before it; directly after the tag one is
    // enough.
    if (HasPlanet(record)) {
        line += (HasPort(record) ? "  Planet: " : " Planet: ") + CleanedText(record.planetName);
    }
    return line;
}

std::string CountLine(const Answer& answer) {
    const Question& question = answer.question;
    const std::string total = std::to_string(answer.total);
    switch (question.kind) {
    case QuestionKind::Nearest:
        // The port type indexes the name table here, so it must lie between 0 and PortTypeCount -
        // 1, the range PortTypeNamed returns.
        return "Number of " +
               std::string(PortTypeNames[static_cast<std::size_t>(question.portType)]) +
               " ports within reach: " + total;
    case QuestionKind::Unexplored:
        return "Number of unexplored sectors within reach: " + total;
    case QuestionKind::Routes:
        if (question.from == 0) {
            return "Number of port pairs: " + total;
        }
        // A within of 0 means no limit, as in AskRoutes, and takes the wording below.
        if (question.within > 0) {
            return "Number of port pairs within " + JumpsText(question.within) + ": " + total;
        }
        return "Number of port pairs within reach: " + total;
    case QuestionKind::Find:
        return "Number of sectors found: " + total;
    case QuestionKind::Path:
        break;
    }
    return "Number of paths found: " + total;
}

std::string_view QueryName(QuestionKind kind) {
    switch (kind) {
    case QuestionKind::Nearest:
        return "nearest";
    case QuestionKind::Unexplored:
        return "unexplored";
    case QuestionKind::Routes:
        return "routes";
    case QuestionKind::Find:
        return "find";
    case QuestionKind::Path:
        break;
    }
    return "path";
}

void AppendPathJson(std::string& out, const QuestionResult& result) {
    out += R"({"sector": )";
    AppendJsonNumber(out, result.sector);
    out += R"(, "jumps": )";
    AppendJsonNumber(out, result.jumps);
    out += R"(, "path": [)";
    for (std::size_t i = 0; i < result.path.size(); ++i) {
        if (i != 0) {
            out += ", ";
        }
        AppendJsonNumber(out, result.path[i]);
    }
    out += "]}";
}

void AppendPairJson(std::string& out, const QuestionResult& result) {
    out += R"({"from": )";
    AppendJsonNumber(out, result.pair.from);
    out += R"(, "to": )";
    AppendJsonNumber(out, result.pair.to);
    out +=
        result.pair.twoWay ? R"(, "twoWay": true, "jumps": )" : R"(, "twoWay": false, "jumps": )";
    // A negative count means no distance is known. Writing null keeps that apart from 0, which
    // says that one of the two ports is in the start sector.
    if (result.jumps < 0) {
        out += "null";
    } else {
        AppendJsonNumber(out, result.jumps);
    }
    out += '}';
}

// How long the JSON answer can be, so that a long one is written without being moved as it
// grows: a number takes at most 6 bytes and its separator 2, a name at most 16 characters of
// up to 6 bytes each (an escaped control), and the rest of a result is of fixed length.
std::size_t JsonSizeAtMost(const Answer& answer, const WarpsLeadingIn& leadingIn) {
    constexpr std::size_t Number = 8;
    // The 2 is for the quotes: 16 characters of 6 bytes make 98 bytes in all.
    constexpr std::size_t Name = 2 + MaxNameLength * 6;
    std::size_t size = 128;
    for (const QuestionResult& result : answer.results) {
        size += 160 + Number * result.path.size();
        // The index of incoming warps is filled only for a find answer, so its entries may be read
        // only inside this branch.
        if (answer.question.kind == QuestionKind::Find) {
            const auto at = static_cast<std::size_t>(result.sector);
            size += 64 + 2 * Name +
                    Number * (RecordOf(result.sector).warpTargets.count() +
                              leadingIn.first[at + 1] - leadingIn.first[at]);
        }
    }
    return size;
}

// Splits the text at its commas; nothing when a part is empty.
std::optional<std::vector<std::string_view>> CommaParts(std::string_view text) {
    std::vector<std::string_view> parts;
    // An empty part ends the split wherever it occurs, so an empty text, "5,,7" and "5," all give
    // nothing. The last part needs no special case, because substr with npos takes the whole rest.
    // The parts are views into the caller's characters and are valid only as long as those are.
    for (;;) {
        const std::size_t comma = text.find(',');
        parts.push_back(text.substr(0, comma));
        if (parts.back().empty()) {
            return std::nullopt;
        }
        if (comma == std::string_view::npos) {
            return parts;
        }
        text.remove_prefix(comma + 1);
    }
}

} // namespace

Answer AskQuestion(const Question& question) {
    Answer answer;
    answer.question = question;
    switch (question.kind) {
    case QuestionKind::Nearest:
        NearestPicked(question, answer, [&question](SectorNumber sector) {
            return PortTypeMatches(sector, question.portType);
        });
        break;
    case QuestionKind::Unexplored: {
        const SectorNumber start = question.from;
        // The start is part of its own reach at 0 jumps without any warp leading there, so it
        // needs this separate test. The result is computed once, ahead of the loop, because
        // WarpLeadsTo may scan every sector.
        const bool startWarpedInto = IsSectorNumber(start) && WarpLeadsTo(start);
        // Every sector but the start is reached by a known warp.
        NearestPicked(question, answer, [start, startWarpedInto](SectorNumber sector) {
            return !IsScanned(RecordOf(sector)) && (sector != start || startWarpedInto);
        });
        break;
    }
    case QuestionKind::Routes:
        AskRoutes(question, answer);
        break;
    case QuestionKind::Find:
        AskFind(question, answer);
        break;
    case QuestionKind::Path:
        AskPath(question, answer);
        break;
    }
    return answer;
}

std::string AnswerText(const Answer& answer) {
    std::string text;
    const QuestionKind kind = answer.question.kind;
    // A path answer takes its lines from the path finder, so the loop below adds nothing for it
    // and only the count line follows.
    if (kind == QuestionKind::Path) {
        text = PathAnswerText(answer.path);
    }
    // A line takes at most a tag of 8 characters and a blank for each sector of its path, or
    // two tags and the jumps, or a tag, two names and their words: written without moving.
    std::size_t size = 128;
    for (const QuestionResult& result : answer.results) {
        size += 80 + 9 * result.path.size();
    }
    // The estimate covers the lines still to come, so the text already present is added to it.
    text.reserve(text.size() + size);
    for (const QuestionResult& result : answer.results) {
        switch (kind) {
        case QuestionKind::Nearest:
        case QuestionKind::Unexplored:
            text += JumpsText(result.jumps);
            text += ": ";
            AppendTags(text, result.path);
            break;
        case QuestionKind::Routes:
            AppendPortPairLine(text, result.pair);
            if (result.jumps >= 0) {
                text += "  ";
                text += JumpsText(result.jumps);
            }
            break;
        case QuestionKind::Find:
            text += FoundLine(result.sector);
            break;
        case QuestionKind::Path:
            continue; // its lines are the path finder's
        }
        text += '\n';
    }
    text += CountLine(answer);
    text += '\n';
    return text;
}

std::string AnswerJson(const Answer& answer) {
    const QuestionKind kind = answer.question.kind;
    // The literal ends with the opening quote of the query's value. QueryName returns fixed plain
    // words, so they need no escaping.
    std::string out = R"({"format": "zorbix-query", "version": 1, "query": ")";
    out += QueryName(kind);
    out += R"(", "results": [)";
    WarpsLeadingIn leadingIn;
    // Only the sector objects of a find need this index, so other kinds are spared the work. It
    // has to be ready before JsonSizeAtMost, which reads it for a find.
    if (kind == QuestionKind::Find && !answer.results.empty()) {
        leadingIn = FindWarpsLeadingIn();
    }
    out.reserve(JsonSizeAtMost(answer, leadingIn));
    bool first = true;
    for (const QuestionResult& result : answer.results) {
        out += first ? "\n  " : ",\n  ";
        first = false;
        switch (kind) {
        case QuestionKind::Routes:
            AppendPairJson(out, result);
            break;
        case QuestionKind::Find:
            AppendSectorJson(out, result.sector, leadingIn);
            break;
        case QuestionKind::Nearest:
        case QuestionKind::Unexplored:
        case QuestionKind::Path:
            AppendPathJson(out, result);
            break;
        }
    }
    // The total can exceed the number of results, since a limited search counts every match but
    // lists only the first ones.
    out += "\n], \"total\": " + std::to_string(answer.total) + "}\n";
    return out;
}

std::optional<int> PortTypeNamed(std::string_view text) {
    // A single digit is taken as the type number itself, "0" to "5"; any other text has to be a
    // name.
    if (text.size() == 1 && text[0] >= '0' && text[0] < '0' + PortTypeCount) {
        return text[0] - '0';
    }
    for (int type = 0; type < PortTypeCount; ++type) {
        const std::string_view name = PortTypeNames[static_cast<std::size_t>(type)];
        // Given both ends of both ranges, std::equal also compares the lengths, so "equip" matches
        // Equip but "eq" does not.
        if (std::equal(text.begin(), text.end(), name.begin(), name.end(), SameLetter)) {
            return type;
        }
    }
    return std::nullopt;
}

std::optional<int> NumberNamed(std::string_view text) {
    if (text.empty()) {
        return std::nullopt;
    }
    int number = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return std::nullopt;
        }
        number = number * 10 + (digit - '0');
        // Checked after every digit, so number is at most MaxSector when the next one is added and
        // a long run of digits can't overflow. Leading zeros are accepted: "007" gives 7.
        if (number > MaxSector) {
            return std::nullopt;
        }
    }
    // Zero is refused because it is no sector, and AskRoutes reads a from of 0 as no start given.
    if (number == 0) {
        return std::nullopt;
    }
    return number;
}

std::optional<std::vector<SectorNumber>> SectorsNamed(std::string_view text) {
    const std::optional<std::vector<std::string_view>> parts = CommaParts(text);
    if (!parts) {
        return std::nullopt;
    }
    std::vector<SectorNumber> sectors;
    // One bad part rejects the whole list instead of shortening it. Order and duplicates are kept,
    // and the cast is within range because NumberNamed stops at MaxSector.
    for (std::string_view part : *parts) {
        const std::optional<int> number = NumberNamed(part);
        if (!number) {
            return std::nullopt;
        }
        sectors.push_back(static_cast<SectorNumber>(*number));
    }
    return sectors;
}

std::optional<std::pair<int, int>> PortTypePairNamed(std::string_view text) {
    const std::optional<std::vector<std::string_view>> parts = CommaParts(text);
    // Exactly two parts are required, and their order matters: "1,2" asks for warps from type 1 to
    // type 2. A number and a name may be mixed, as in "1,org".
    if (!parts || parts->size() != 2) {
        return std::nullopt;
    }
    const std::optional<int> first = PortTypeNamed((*parts)[0]);
    const std::optional<int> second = PortTypeNamed((*parts)[1]);
    if (!first || !second) {
        return std::nullopt;
    }
    return std::pair{*first, *second};
}

// The search treats the two ends differently, leaving an avoided start in but never entering an
// avoided destination; this test reports either case. An empty list gives false.
bool AvoidsAnEnd(const Question& question) {
    return std::any_of(question.avoided.begin(), question.avoided.end(),
                       [&question](SectorNumber sector) {
                           return sector == question.from || sector == question.to;
                       });
}

} // namespace zorbix
