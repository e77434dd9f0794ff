#include "console/prompts.h"

#include "console/run_end.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"

#include <algorithm>
#include <string>

namespace zorbix {

namespace {

constexpr std::size_t LongestAnswer = 255;
// Only this much of a sector answer counts; the rest of the line is dropped.
constexpr std::size_t LongestSectorAnswer = 4;
// Far beyond any sector, so that a long run of digits cannot overflow.
constexpr long long AnswerCeiling = 1'000'000'000;

int DigitValue(char c, int base) {
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value < base ? value : -1;
}

} // namespace

void PromptString(std::string_view prompt, std::string& value) {
    std::string text = "Enter ";
    text += prompt;
    text += "(";
    text += CleanedText(value); // a name typed earlier is repeated as it may be shown
    text += "):";
    ConsoleWrite(text);
    std::string answer = ReadLineOrEnd(LongestAnswer);
    // A name ends at a NUL, so that what the program says of it names the file it uses.
    answer.resize(std::min(answer.size(), answer.find('\0')));
    if (!answer.empty()) {
        value = answer;
    }
}

SectorNumber PromptSector(std::string_view prompt, SectorNumber defaultSector) {
    std::string text(prompt);
    text += " (" + std::to_string(defaultSector) + ")? ";
    for (;;) {
        ConsoleWrite(text);
        std::string answer = ReadLineOrEnd(LongestSectorAnswer);
        std::optional<int> candidate =
            answer.empty() ? std::optional<int>(defaultSector) : ParseSectorAnswer(answer);
        if (candidate && IsSectorNumber(*candidate)) {
            return static_cast<SectorNumber>(*candidate);
        }
        // A typed answer has already moved a terminal to the next line; a piped one has not.
        if (ConsoleLineOpen()) {
            ConsoleEndLine();
        }
    }
}

std::optional<int> ParseSectorAnswer(std::string_view answer) {
    std::size_t at = 0;
    while (at < answer.size() && answer[at] == ' ') {
        ++at;
    }
    bool negative = false;
    if (at < answer.size() && (answer[at] == '+' || answer[at] == '-')) {
        negative = answer[at] == '-';
        ++at;
    }
    int base = 10;
    if (at < answer.size() && answer[at] == '$') {
        base = 16;
        ++at;
    }
    if (at == answer.size()) {
        return std::nullopt;
    }
    long long value = 0;
    for (; at < answer.size(); ++at) {
        int digit = DigitValue(answer[at], base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + digit;
        if (value > AnswerCeiling) {
            value = AnswerCeiling;
        }
    }
    return static_cast<int>(negative ? -value : value);
}

} // namespace zorbix
