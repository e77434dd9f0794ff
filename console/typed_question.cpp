/*
 * Takes one line or map-window key per call while a journal is followed and turns it into an end,
 * a print request or a question. A typed line is split into words; the first word and the number
 * of words choose the question's kind, and the filled-in question is answered on the console. A
 * line that fits no form yields no question, and the line listing what can be asked is written
 * instead.
 */
#include "console/typed_question.h"

#include "console/run_end.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"

#include <string>
#include <vector>

namespace zorbix {

namespace {

// Long enough for a path around every sector there is.
constexpr std::size_t LongestTypedLine = 8192;

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The line's words, split at blanks.
std::vector<std::string_view> Words(std::string_view line) {
    // The words are views into the caller's line, so they hold only as long as its characters do.
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < line.size()) {
        if (IsBlank(line[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < line.size() && !IsBlank(line[end])) {
            ++end;
        }
        words.push_back(line.substr(at, end - at));
        at = end;
    }
    return words;
}

// Whether the word is the keyword, letters compared without case.
bool IsWord(std::string_view word, std::string_view keyword) {
    // Equal length comes first: it keeps keyword[i] in range and refuses shortened words, so
    // "near" is not "nearest".
    if (word.size() != keyword.size()) {
        return false;
    }
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (UpperCase(word[i]) != UpperCase(keyword[i])) {
            return false;
        }
    }
    return true;
}

// The text after the line's first word, without the blanks around it.
std::string_view RestAfterFirstWord(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    while (at < line.size() && !IsBlank(line[at])) {
        ++at;
    }
    while (at < line.size() && IsBlank(line[at])) {
        ++at;
    }
    // Blanks inside the text stay: "find Old  Port " gives "Old  Port". Stopping at the start
    // leaves an empty view when the line has one word.
    std::size_t end = line.size();
    while (end > at && IsBlank(line[end - 1])) {
        --end;
    }
    return line.substr(at, end - at);
}

} // namespace

std::optional<Question> TypedQuestion(std::string_view line, SectorNumber playerSector) {
    const std::vector<std::string_view> words = Words(line);
    if (words.empty()) {
        return std::nullopt;
    }
    Question question;
    question.from = playerSector;
    const std::string_view asked = words[0];
    // The number of words is part of the match, so "nearest" alone or with two types falls through
    // to the final refusal.
    if (IsWord(asked, "nearest") && words.size() == 2) {
        const std::optional<int> type = PortTypeNamed(words[1]);
        if (!type) {
            return std::nullopt;
        }
        question.kind = QuestionKind::Nearest;
        question.portType = *type;
        return question;
    }
    if (IsWord(asked, "unexplored") && words.size() == 1) {
        question.kind = QuestionKind::Unexplored;
        return question;
    }
    if (IsWord(asked, "routes") && (words.size() == 2 || words.size() == 3)) {
        const std::optional<std::pair<int, int>> types = PortTypePairNamed(words[1]);
        // A missing K becomes 0, which is a value; only a typed K that cannot be read leaves this
        // empty and refuses the line.
        const std::optional<int> within =
            words.size() == 3 ? NumberNamed(words[2]) : std::optional<int>(0);
        if (!types || !within) {
            return std::nullopt;
        }
        question.kind = QuestionKind::Routes;
        question.portType = types->first;
        question.secondType = types->second;
        question.within = *within;
        return question;
    }
    if (IsWord(asked, "find") && words.size() >= 2) {
        question.kind = QuestionKind::Find;
        question.text = std::string(RestAfterFirstWord(line));
        return question;
    }
    // The sectors to avoid must be one word: "path 5 avoid 1,2" has four words, while "path 5
    // avoid 1, 2" has five and is refused.
    if (IsWord(asked, "path") &&
        (words.size() == 2 || (words.size() == 4 && IsWord(words[2], "avoid")))) {
        const std::optional<int> to = NumberNamed(words[1]);
        const std::optional<std::vector<SectorNumber>> avoided =
            words.size() == 4 ? SectorsNamed(words[3]) : std::vector<SectorNumber>();
        if (!to || !avoided) {
            return std::nullopt;
        }
        question.kind = QuestionKind::Path;
        question.to = static_cast<SectorNumber>(*to);
        question.avoided = *avoided;
        // The check takes the question itself, so both ends and the avoided sectors must be set
        // before it.
        if (AvoidsAnEnd(question)) {
            return std::nullopt;
        }
        return question;
    }
    return std::nullopt;
}

FollowInput TakeFollowInput(SectorNumber (*playerSector)()) {
    const std::optional<LineOrKey> typed = ReadConsoleLineOrKey(LongestTypedLine);
    if (!typed) {
        EndRun(WaitRunEnd());
    }
    // The map window's keys are single keys, as in the map itself.
    if (typed->key) {
        const char key = UpperCase(*typed->key);
        if (key == EnterKey) {
            return FollowInput::End;
        }
        return key == 'P' || key == 'L' ? FollowInput::PrintMap : FollowInput::GoOn;
    }
    const std::string& line = typed->line;
    // Only a line without characters ends the follow; one of blanks alone goes on to the parser,
    // which finds no words in it, and gets AskLine.
    if (line.empty()) {
        return FollowInput::End;
    }
    if (line.size() == 1 && (UpperCase(line[0]) == 'P' || UpperCase(line[0]) == 'L')) {
        return FollowInput::PrintMap;
    }
    const std::optional<Question> question = TypedQuestion(line, playerSector());
    if (!question) {
        ConsoleWriteLine(AskLine);
        return FollowInput::GoOn;
    }
    ConsoleWrite(AnswerText(AskQuestion(*question)));
    return FollowInput::GoOn;
}

} // namespace zorbix
