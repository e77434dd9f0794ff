#include "journal/parser.h"

#include "journal/line_reader.h"
#include "journal/merge.h"
#include "platform/terminal.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace zorbix {

namespace {

constexpr int LargestNumber = 32767;
constexpr std::size_t SectorColumn = 9; // where the colon of a display's Sector line stands

enum class ParserState { AwaitingSector, InDisplay };

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The label: the line up to its first colon or blank, at most MaxLabelLength characters.
inline std::string_view LabelOf(std::string_view line) {
    std::size_t length = 0;
    while (length < line.size() && length < MaxLabelLength && line[length] != ':' &&
           line[length] != ' ') {
        ++length;
    }
    return line.substr(0, length);
}

// The index of label in KeywordTable, 0 when no entry holds it.
std::size_t Lookup(std::string_view label) {
    for (std::size_t index = 1; index < KeywordTable.size(); ++index) {
        const std::string& keyword = KeywordTable[index];
        if (keyword.size() != label.size()) {
            continue;
        }
        // At most eight characters: a loop costs less than a call to compare them.
        std::size_t same = 0;
        while (same < label.size() && keyword[same] == label[same]) {
            ++same;
        }
        if (same == label.size()) {
            return index;
        }
    }
    return 0;
}

// The position of the first byte in line at or after from, or the line's size. Lines are
// short, so a plain loop beats a call to search.
std::size_t FindByte(std::string_view line, std::size_t from, char byte) {
    while (from < line.size() && line[from] != byte) {
        ++from;
    }
    return from;
}

void WriteLineMessage(long lineNumber, std::string_view text) {
    char number[24];
    std::snprintf(number, sizeof number, "%4ld", lineNumber);
    std::string message(number);
    message.append(text);
    ConsoleWriteLine(message);
}

// Reads a name from after p; stopAtComma makes it ReadName, otherwise ReadRest.
std::string_view ReadText(std::string_view line, std::size_t& p, bool stopAtComma) {
    if (line.empty() || p >= line.size()) {
        return {};
    }
    std::size_t start = p;
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    if (start == line.size()) {
        p = line.size();
        return {};
    }
    std::size_t end = line.size();
    if (stopAtComma) {
        // The first character belongs to the name whatever it is, a comma too.
        end = FindByte(line, start + 1, ',');
    }
    while (line[end - 1] == ' ') {
        --end; // stops at the first character, which is not a blank
    }
    p = end;
    return line.substr(start, end - start);
}

} // namespace

int ReadNumber(std::string_view line, std::size_t& p) {
    std::size_t at = p;
    while (at < line.size() && !IsDigit(line[at])) {
        ++at;
    }
    if (at >= line.size()) {
        p = 0;
        return 0;
    }
    int value = 0;
    while (at < line.size() && IsDigit(line[at])) {
        value = std::min(LargestNumber, value * 10 + (line[at] - '0'));
        ++at;
    }
    p = at;
    return value;
}

std::string_view ReadName(std::string_view line, std::size_t& p) {
    return ReadText(line, p, true);
}

std::string_view ReadRest(std::string_view line, std::size_t& p) {
    return ReadText(line, p, false);
}

namespace {

// The port name and class of a Ports line into pending.
void ReadPort(std::string_view line, std::size_t& p, SectorRecord& pending) {
    // assign, not a new string: the record's own buffer is used again line after line
    pending.portName.assign(ReadName(line, p).substr(0, MaxNameLength));
    if (pending.portName.empty() || pending.portName == "None") {
        pending.portClass = NoPort;
        return;
    }
    std::size_t after = p;
    int number = ReadNumber(line, after);
    pending.portClass = static_cast<PortClass>(number <= 7 ? number : 8);
}

// The warp targets of a Warps line, up to a 0 or the line's end, as a new pending list.
void ReadWarps(std::string_view line, std::size_t& p, SectorRecord& pending) {
    FreeWarps(pending.warps); // null after every merge; a list here is the parser's own
    for (;;) {
        int target = ReadNumber(line, p);
        if (target == 0) {
            return;
        }
        if (target <= MaxSector) {
            AddWarp(pending.warps, static_cast<SectorNumber>(target));
        }
    }
}

// Whether the line, met outside a display, opens one: label "Sector", first colon in column 9.
bool OpensDisplay(std::string_view line) {
    // Most of a journal is passed over here; column 9 rules a line out cheapest.
    return line.size() >= SectorColumn && line[SectorColumn - 1] == ':' &&
           line.substr(0, SectorColumn - 1).find(':') == std::string_view::npos &&
           LabelOf(line) == KeywordTable[SectorKeyword];
}

void OpenDisplay(std::string_view line, long lineNumber, JournalImport& import) {
    std::size_t p = SectorColumn;
    int number = ReadNumber(line, p);
    import.displaySector = static_cast<SectorNumber>(number);
    SectorRecord& pending = import.pendingSector;
    pending.portClass = NoPort;
    pending.portName.clear(); // a display without a Ports line shows no port name
    pending.planetName.clear();
    if (number > MaxSector) {
        WriteLineMessage(lineNumber, " Sector out of range = " + std::to_string(number));
    }
}

// Acts on a line inside a display and gives the state after it.
ParserState ContinueDisplay(std::string_view line, long lineNumber, JournalImport& import) {
    std::string_view label = LabelOf(line);
    if (label.empty()) {
        return ParserState::InDisplay;
    }
    // The colon position: the label ends at the first colon or blank, so the search for
    // the first colon goes on from there.
    std::size_t colon = FindByte(line, label.size(), ':');
    std::size_t p = colon == line.size() ? 0 : colon + 1;
    SectorRecord& pending = import.pendingSector;
    switch (Lookup(label)) {
    case NoKeyword:
        WriteLineMessage(lineNumber, " No match on scan = " + std::string(label));
        return ParserState::InDisplay;
    case SectorKeyword:
        WriteLineMessage(lineNumber, " Bad scanning (1)");
        return ParserState::AwaitingSector;
    case PortsKeyword:
        ReadPort(line, p, pending);
        return ParserState::InDisplay;
    case PlanetsKeyword:
        pending.planetName.assign(ReadRest(line, p).substr(0, MaxNameLength));
        return ParserState::InDisplay;
    case WarpsKeyword:
        ReadWarps(line, p, pending);
        if (import.displaySector > MaxSector) {
            FreeWarps(pending.warps); // reported at its Sector line, kept out
        } else if (MergeSector(import.displaySector, pending)) {
            import.newlyScanned = true;
        }
        return ParserState::AwaitingSector;
    default:
        return ParserState::InDisplay; // known labels that tell nothing the universe keeps
    }
}

} // namespace

void ParseJournal(std::FILE* journal, JournalImport& import) {
    StartLines(journal);
    ParserState state = ParserState::AwaitingSector;
    long lineNumber = 0;
    std::string_view line;
    while (NextLine(line)) {
        ++lineNumber;
        if (state == ParserState::AwaitingSector) {
            if (OpensDisplay(line)) {
                OpenDisplay(line, lineNumber, import);
                state = ParserState::InDisplay;
            }
        } else {
            state = ContinueDisplay(line, lineNumber, import);
        }
    }
    import.readError = LineReadError();
}

} // namespace zorbix
