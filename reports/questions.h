// The questions a player asks of the universe from where they are: the nearest ports of a
// type, the nearest sectors not yet explored, the neighbouring port pairs, the sectors of a
// name, a path around sectors to avoid. Each is answered as a plain record, written as text
// or as a JSON document.
#pragma once

#include "reports/graph.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbix {

enum class QuestionKind { Nearest, Unexplored, Routes, Find, Path };

// How many of the nearest sectors an answer shows unless asked for another number.
constexpr int DefaultQuestionLimit = 10;

struct Question {
    QuestionKind kind = QuestionKind::Nearest;
    int portType = 0;   // nearest; the first type of routes
    int secondType = 0; // routes
    // Where the jumps are counted from: nearest, unexplored, routes (0 when not given), and
    // the start of the path.
    SectorNumber from = 0;
    SectorNumber to = 0;               // the path's destination
    int limit = DefaultQuestionLimit;  // nearest, unexplored: how many results are shown
    int within = 0;                    // routes from a sector: at most so many jumps; 0: any
    std::string text;                  // find
    std::vector<SectorNumber> avoided; // the path never enters these
};

struct QuestionResult {
    // The sector found: nearest, unexplored, find, and the path's destination.
    SectorNumber sector = 0;
    // Its jumps from `from`; for routes those of the pair's nearer sector. -1 when there is
    // no `from` (find, routes without it).
    int jumps = -1;
    std::vector<SectorNumber> path; // nearest, unexplored, path: from `from` to the sector
    PortPair pair;                  // routes
};

struct Answer {
    Question question;
    std::vector<QuestionResult> results; // the results shown, nearest first where counted
    int total = 0;                       // every result, shown or not
    PathSearch path;                     // of the path question
};

// The answer from the universe as it is now.
Answer AskQuestion(const Question& question);

// One line per result shown, then one line that counts every result; each line ended.
std::string AnswerText(const Answer& answer);

// The answer as one JSON document:
// {"format": "zorbix-query", "version": 1, "query": ..., "results": [...], "total": T}.
std::string AnswerJson(const Answer& answer);

// The values of a question as typed: a port type as a digit 0 to 5 or a name of
// PortTypeNames in any letter case; a number of 1 to 1000 in decimal digits alone (a
// sector, or a count of jumps or results); numbers separated by commas; two port types
// separated by a comma (PortTypeNamed). Nothing when the text is not such.
std::optional<int> PortTypeNamed(std::string_view text);
std::optional<int> NumberNamed(std::string_view text);
std::optional<std::vector<SectorNumber>> SectorsNamed(std::string_view text);
std::optional<std::pair<int, int>> PortTypePairNamed(std::string_view text);

// Whether the path question avoids its own start or destination, which cannot be.
bool AvoidsAnEnd(const Question& question);

} // namespace zorbix
