#include "journal/parser.h"

#include "journal/line_reader.h"
#include "journal/merge.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <tuple>

namespace zorbix {

namespace {

constexpr int LargestNumber = 32767;
constexpr std::size_t SectorColumn = 9; // where the colon of a display's Sector line stands

// KeywordTable as words in a table of their own, found by the word's hash, so that a label is
// looked up with one comparison nearly always. A label holds no zero byte (a line holds
// none), so two labels are the same exactly when their words are.
constexpr std::size_t KeywordSlots = 64;

struct KeywordSlot {
    std::uint64_t word = 0; // 0: empty, as no label is
    std::uint8_t index = 0;
};

static_assert(std::tuple_size_v<decltype(KeywordTable)> < KeywordSlots, "the table has room");

// A sector's last Ports and Warps lines with what reading them gave, kept when they are
// short enough: the game shows them alike visit after visit, whatever else its displays
// show, and the same line reads the same again. Only the reading is spared.
constexpr std::size_t KeptPortsLine = 64;
constexpr std::size_t KeptWarpsLine = 96;
constexpr std::size_t KeptWarps = 24;

struct SectorLines {
    std::uint8_t portsLength = 0; // 0: none kept
    std::uint8_t warpsLength = 0;
    std::uint8_t warpCount = 0;
    PortClass portClass = NoPort;
    ShownName portName;
    std::array<SectorNumber, KeptWarps> warps{};
    std::array<char, KeptPortsLine> ports{};
    std::array<char, KeptWarpsLine> warpsLine{};
};

// A sector's last display read whole: the lines after its Sector line up to its Warps line,
// when they lay in one batch and wrote no message, with what reading them gave. Lines the
// same byte for byte after a Sector line read the same again, whatever the universe holds,
// and are passed over; the display is still merged.
constexpr std::size_t AgainLines = 8;
constexpr std::size_t AgainBytes = 200;
constexpr std::size_t AgainWarps = 16;

struct ShownAgain {
    std::uint8_t lines = 0; // 0: none
    std::uint8_t warpCount = 0;
    std::uint8_t lastStart = 0; // where the last line's bytes begin in text
    std::array<std::uint8_t, AgainLines> lengths{};
    DisplayShown shown;
    std::array<SectorNumber, AgainWarps> warps{};
    std::array<char, AgainBytes> text{};
};

// What the parser keeps from one line to the next, whichever journal and import the lines
// come from: the keyword table prepared for lookups, the count of messages written, and the
// lines kept with what reading them gave, which hold while the keyword table does.
struct ParserState {
    std::array<std::string, std::tuple_size_v<decltype(KeywordTable)>> preparedFor;
    bool prepared = false;
    std::array<KeywordSlot, KeywordSlots> keywords{};
    std::uint64_t sectorWord = 0;    // the Sector entry's word, which OpensDisplay compares with
    std::size_t messagesWritten = 0; // so that a display that wrote one is known
    // The warp targets a Warps line shows, in its order; a line holds fewer numbers than it
    // has characters.
    std::array<SectorNumber, LongestLine> shownWarps{};
    std::array<SectorLines, MaxSector + 1> sectorLines{};
    std::array<ShownAgain, MaxSector + 1> shownAgain{};
    // Where the reading of the journal file under way stands; a growing journal's reading
    // is its caller's.
    JournalReading fileReading;
};

ParserState parser;

bool IsDigit(char c) {
    return static_cast<unsigned char>(c - '0') <= 9;
}

// A label as one word: its first up to eight characters in the order the line holds them,
// the bytes after its length zero. Lines hold no zero byte, so equal words with equal
// lengths are equal labels.
struct LabelWord {
    std::uint64_t word = 0;
    std::size_t length = 0;
};

constexpr std::uint64_t EachByte = 0x0101010101010101;
constexpr std::uint64_t HighBits = 0x8080808080808080;

// Eight bytes of text as a word whose lowest byte is the first, on either byte order, so
// that the flags below count from the first byte.
inline std::uint64_t LoadEight(const char* text) {
    std::uint64_t word = 0;
    std::memcpy(&word, text, 8);
    if constexpr (std::endian::native == std::endian::big) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The high bit of every byte of word that equals byte; exact up to the first such byte,
// which is all that is asked of it (a borrow runs from the lowest byte upwards only).
constexpr std::uint64_t BytesEqual(std::uint64_t word, char byte) {
    std::uint64_t differ = word ^ (EachByte * static_cast<unsigned char>(byte));
    return (differ - EachByte) & ~differ & HighBits;
}

// Which byte of the word the first flag of BytesEqual marks, 8 when none.
inline std::size_t FirstFlagged(std::uint64_t flags) {
    return flags == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(flags)) / 8;
}

// The first length bytes of word, the others zero.
inline std::uint64_t KeepBytes(std::uint64_t word, std::size_t length) {
    return length >= 8 ? word : word & ((std::uint64_t{1} << (8 * length)) - 1);
}

// A journal line's ReadPast bytes after its end may be read: a word is loaded whole and what
// lies past the end masked off.
static_assert(ReadPast >= 8, "a line is read a word at a time");

// The first up to eight characters of a line as a word, zero bytes after them.
inline std::uint64_t LoadWord(JournalLine line) {
    return KeepBytes(LoadEight(line.text.data()), line.text.size());
}

static_assert(MaxLabelLength <= 8, "a label is compared as one word");

// The label of a line held as a word: up to its first colon or blank, at most
// MaxLabelLength characters.
inline LabelWord LabelIn(std::uint64_t word, std::size_t lineSize) {
    std::size_t length = std::min(
        {FirstFlagged(BytesEqual(word, ':') | BytesEqual(word, ' ')), lineSize, MaxLabelLength});
    return {KeepBytes(word, length), length};
}

inline std::size_t KeywordSlotOf(std::uint64_t word) {
    return static_cast<std::size_t>((word * 0x9E3779B97F4A7C15) >> 58);
}

// Prepares the lookups of KeywordTable, unless they were prepared for the table as it is;
// the lines kept were read with the table before and are forgotten.
void PrepareKeywords() {
    if (parser.prepared && parser.preparedFor == KeywordTable) {
        return;
    }
    parser.prepared = true;
    parser.preparedFor = KeywordTable;
    for (ShownAgain& again : parser.shownAgain) {
        again.lines = 0;
    }
    for (SectorLines& kept : parser.sectorLines) {
        kept.portsLength = 0;
        kept.warpsLength = 0;
    }
    std::array<KeywordSlot, KeywordSlots>& keywords = parser.keywords;
    keywords.fill({});
    parser.sectorWord = 0;
    for (std::size_t index = 1; index < KeywordTable.size(); ++index) {
        const std::string& keyword = KeywordTable[index];
        // Entries longer than a label can be, or holding a zero byte, match no label.
        if (keyword.empty() || keyword.size() > MaxLabelLength ||
            keyword.find('\0') != std::string::npos) {
            continue;
        }
        char padded[8] = {}; // a keyword has no bytes past its end to read
        keyword.copy(padded, keyword.size());
        std::uint64_t word = LoadEight(padded);
        if (index == SectorKeyword) {
            parser.sectorWord = word;
        }
        std::size_t slot = KeywordSlotOf(word);
        while (keywords[slot].word != 0 && keywords[slot].word != word) {
            slot = (slot + 1) % KeywordSlots;
        }
        if (keywords[slot].word == 0) { // the first of equal entries counts
            keywords[slot] = {word, static_cast<std::uint8_t>(index)};
        }
    }
}

// The index of a label that is not empty in KeywordTable, 0 when no entry holds it.
std::size_t Lookup(LabelWord label) {
    const std::array<KeywordSlot, KeywordSlots>& keywords = parser.keywords;
    for (std::size_t slot = KeywordSlotOf(label.word); keywords[slot].word != 0;
         slot = (slot + 1) % KeywordSlots) {
        if (keywords[slot].word == label.word) {
            return keywords[slot].index;
        }
    }
    return 0;
}

// A line's label: where KeywordTable holds it (NoKeyword when nowhere) and its length.
struct LineLabel {
    std::size_t keyword;
    std::size_t length;
};

inline LineLabel LabelOf(JournalLine line) {
    LabelWord label = LabelIn(LoadWord(line), line.text.size());
    return {label.length == 0 ? NoKeyword : Lookup(label), label.length};
}

// The position of the first byte in line at or after from, or the line's size. Lines are
// short, so a word at a time beats a call to search.
inline std::size_t FindByte(JournalLine line, std::size_t from, char byte) {
    const std::string_view text = line.text;
    for (; from < text.size(); from += 8) {
        if (std::uint64_t flags = BytesEqual(LoadEight(text.data() + from), byte)) {
            return std::min(from + FirstFlagged(flags), text.size());
        }
    }
    return text.size();
}

// Writes the line number, at least four characters wide, then text and after it more.
// Built in place: a journal that writes many messages pays for none of them to be allocated.
void WriteLineMessage(long lineNumber, std::string_view text, std::string_view more = {}) {
    ++parser.messagesWritten;
    char number[24];
    std::to_chars_result written = std::to_chars(number, number + sizeof number, lineNumber);
    auto digits = static_cast<std::size_t>(written.ptr - number);
    std::array<char, 4 + sizeof number + 32 + LongestLine> message;
    std::size_t length = digits < 4 ? 4 - digits : 0;
    std::fill_n(message.begin(), length, ' ');
    for (std::string_view part : {std::string_view(number, digits), text, more}) {
        part = part.substr(0, message.size() - length);
        std::copy(part.begin(), part.end(), message.begin() + static_cast<std::ptrdiff_t>(length));
        length += part.size();
    }
    ConsoleWriteLine({message.data(), length});
}

// Reads a name from after p; stopAtComma makes it ReadName, otherwise ReadRest. A name that
// is empty is given as the empty part at the line's end, so that it too lies in the line.
JournalLine ReadText(JournalLine line, std::size_t& p, bool stopAtComma) {
    const std::string_view text = line.text;
    const std::size_t size = text.size();
    std::size_t start = p;
    while (start < size && text[start] == ' ') {
        ++start;
    }
    if (start >= size) {
        p = std::max(p, size);
        return PartOf(line, size);
    }
    // The first character belongs to the name whatever it is, a comma too.
    std::size_t end = stopAtComma ? FindByte(line, start + 1, ',') : size;
    while (text[end - 1] == ' ') {
        --end; // stops at the first character, which is not a blank
    }
    p = end;
    return PartOf(line, start, end - start);
}

// The value of the run of digits that starts at from, clamped at LargestNumber, a digit at a
// time; from is left after the run. Once past LargestNumber the value stops growing, so
// clamping it at the end gives what clamping every step would.
inline int DigitRun(std::string_view line, std::size_t& from) {
    int value = 0;
    for (; from < line.size() && IsDigit(line[from]); ++from) {
        if (value <= LargestNumber) {
            value = value * 10 + (line[from] - '0');
        }
    }
    return std::min(value, LargestNumber);
}

// ReadNumber, inlined where the parser reads the Sector and Ports lines.
[[gnu::always_inline]] inline int NumberAt(std::string_view line, std::size_t& p) {
    std::size_t at = p;
    while (at < line.size() && !IsDigit(line[at])) {
        ++at;
    }
    if (at >= line.size()) {
        p = 0;
        return 0;
    }
    int value = DigitRun(line, at);
    p = at;
    return value;
}

} // namespace

int ReadNumber(std::string_view line, std::size_t& p) {
    return NumberAt(line, p);
}

namespace {

static_assert(ReadPast >= MaxNameLength, "a name is copied whole");

// Sets name to a part of a line at most MaxNameLength long: a copy of a fixed length, as the
// bytes past the line may be read.
inline void TakeName(ShownName& name, JournalLine part) {
    std::memcpy(name.text.data(), part.text.data(), MaxNameLength);
    name.length = static_cast<std::uint8_t>(part.text.size());
}

// The port name and class of a Ports line into shown.
void ReadPort(JournalLine line, std::size_t& p, DisplayShown& shown) {
    JournalLine name = PartOf(ReadText(line, p, true), 0, MaxNameLength);
    TakeName(shown.portName, name);
    // Compared as views: the length first, and no search for the end of "None".
    if (name.text.empty() || name.text == std::string_view("None")) {
        shown.portClass = NoPort;
        return;
    }
    std::size_t after = p;
    int number = NumberAt(line.text, after);
    shown.portClass = static_cast<PortClass>(number <= 7 ? number : 8);
}

// The warp targets of a Warps line from from on, up to a 0 or the line's end, into
// shownWarps, leaving out those above MaxSector; gives them in the order shown. The merge
// drops the repeated ones.
std::span<const SectorNumber> ReadWarps(std::string_view line, std::size_t from) {
    std::size_t count = 0;
    std::size_t p = from;
    for (int target = NumberAt(line, p); target != 0; target = NumberAt(line, p)) {
        if (target <= MaxSector) {
            parser.shownWarps[count++] = static_cast<SectorNumber>(target);
        }
    }
    return {parser.shownWarps.data(), count};
}

// Whether the line, met outside a display, opens one: label "Sector", first colon in column 9.
bool OpensDisplay(JournalLine line) {
    const std::string_view text = line.text;
    // Most of a journal is passed over here; column 9 rules a line out cheapest.
    if (text.size() < SectorColumn || text[SectorColumn - 1] != ':') {
        return false;
    }
    std::uint64_t word = LoadWord(line);
    if (BytesEqual(word, ':') != 0) {
        return false;
    }
    return parser.sectorWord != 0 && LabelIn(word, text.size()).word == parser.sectorWord;
}

void OpenDisplay(std::string_view line, long lineNumber, JournalImport& import) {
    std::size_t p = SectorColumn;
    int number = NumberAt(line, p);
    import.displaySector = static_cast<SectorNumber>(number);
    DisplayShown& shown = import.shown;
    shown.portClass = NoPort;
    shown.portName.length = 0; // a display without a Ports line shows no port name
    shown.planetName.length = 0;
    if (number > MaxSector) {
        char digits[8];
        std::to_chars_result written = std::to_chars(digits, digits + sizeof digits, number);
        WriteLineMessage(lineNumber, " Sector out of range = ",
                         {digits, static_cast<std::size_t>(written.ptr - digits)});
    }
}

// The position after the first colon from from on in line, 0 when there is none. A label
// ends at the first colon or blank, so from its end on the first colon of the line is found.
std::size_t AfterColon(JournalLine line, std::size_t from) {
    std::size_t colon = FindByte(line, from, ':');
    return colon == line.text.size() ? 0 : colon + 1;
}

// The port a Ports line whose label ends at labelEnd shows, into shown.
void ReadPortLine(JournalLine line, std::size_t labelEnd, DisplayShown& shown) {
    std::size_t p = AfterColon(line, labelEnd);
    ReadPort(line, p, shown);
}

inline bool SameText(std::string_view line, const char* kept, std::size_t length) {
    return line.size() == length && std::memcmp(line.data(), kept, length) == 0;
}

// Merges the display under way with the warp targets its Warps line shows.
void MergeShown(JournalImport& import, std::span<const SectorNumber> warps) {
    MergeResult result = MergeSector(import.displaySector, import.shown, warps);
    import.newlyScanned = import.newlyScanned || result.newlyScanned;
    import.lastDisplaySector = import.displaySector;
    if (import.merged) {
        import.merged({import.displaySector, result.newlyScanned, result.changed});
    }
}

// Merges the display under way, closed by its Warps line, whose warps begin at from; gives
// the warp targets merged, which hold until the next Warps line is read.
std::span<const SectorNumber> MergeDisplay(std::string_view line, std::size_t from,
                                           JournalImport& import) {
    // A sector out of range was reported at its Sector line and is kept out.
    if (import.displaySector > MaxSector) {
        return {};
    }
    SectorLines& kept = parser.sectorLines[static_cast<std::size_t>(import.displaySector)];
    std::span<const SectorNumber> warps;
    if (kept.warpsLength != 0 && SameText(line, kept.warpsLine.data(), kept.warpsLength)) {
        warps = {kept.warps.data(), kept.warpCount};
    } else {
        warps = ReadWarps(line, from);
        kept.warpsLength = 0;
        if (line.size() <= KeptWarpsLine && warps.size() <= KeptWarps) {
            std::memcpy(kept.warpsLine.data(), line.data(), line.size());
            std::copy(warps.begin(), warps.end(), kept.warps.begin());
            kept.warpCount = static_cast<std::uint8_t>(warps.size());
            kept.warpsLength = static_cast<std::uint8_t>(line.size());
        }
    }
    MergeShown(import, warps);
    return warps;
}

// What a line inside a display did: whether the display goes on, and when its Warps line
// closed it, the warp targets merged.
struct DisplayStep {
    bool goesOn = true;
    std::span<const SectorNumber> merged;
};

// Acts on a line inside a display.
DisplayStep ContinueDisplay(JournalLine journalLine, long lineNumber, JournalImport& import) {
    const std::string_view line = journalLine.text;
    LineLabel label = LabelOf(journalLine);
    if (label.length == 0) {
        return {};
    }
    DisplayShown& shown = import.shown;
    std::size_t p = 0;
    switch (label.keyword) {
    case NoKeyword:
        WriteLineMessage(lineNumber, " No match on scan = ", line.substr(0, label.length));
        return {};
    case SectorKeyword:
        // The display under way is lost; the line may open one of its own.
        WriteLineMessage(lineNumber, " Bad scanning (1)");
        if (OpensDisplay(journalLine)) {
            OpenDisplay(line, lineNumber, import);
            return {};
        }
        return {false, {}};
    case PortsKeyword: {
        if (import.displaySector > MaxSector) {
            ReadPortLine(journalLine, label.length, shown);
            return {};
        }
        SectorLines& kept = parser.sectorLines[static_cast<std::size_t>(import.displaySector)];
        if (kept.portsLength != 0 && SameText(line, kept.ports.data(), kept.portsLength)) {
            shown.portClass = kept.portClass;
            shown.portName = kept.portName;
            return {};
        }
        ReadPortLine(journalLine, label.length, shown);
        kept.portsLength = 0;
        if (line.size() <= KeptPortsLine) {
            std::memcpy(kept.ports.data(), line.data(), line.size());
            kept.portClass = shown.portClass;
            kept.portName = shown.portName;
            kept.portsLength = static_cast<std::uint8_t>(line.size());
        }
        return {};
    }
    case PlanetsKeyword:
        p = AfterColon(journalLine, label.length);
        TakeName(shown.planetName, PartOf(ReadText(journalLine, p, false), 0, MaxNameLength));
        return {};
    case WarpsKeyword:
        return {false, MergeDisplay(line, AfterColon(journalLine, label.length), import)};
    default:
        return {}; // known labels that tell nothing the universe keeps
    }
}

// Lines the parser takes at a time.
constexpr std::size_t BatchLines = 256;
constexpr std::size_t NoOpening = BatchLines;

// Whether the again.lines lines from lines on are those kept. The last, the Warps line,
// is looked at first: a display of another length has another line there.
bool SameLines(const ShownAgain& again, const JournalLine* lines) {
    std::size_t last = again.lines - 1;
    if (lines[last].text.size() != again.lengths[last] ||
        std::memcmp(lines[last].text.data(), again.text.data() + again.lastStart,
                    again.lengths[last]) != 0) {
        return false;
    }
    std::size_t at = 0;
    for (std::size_t index = 0; index < last; ++index) {
        std::size_t length = again.lengths[index];
        if (lines[index].text.size() != length ||
            std::memcmp(lines[index].text.data(), again.text.data() + at, length) != 0) {
            return false;
        }
        at += length;
    }
    return true;
}

// Keeps the count lines from lines on, the display of the sector just merged with what
// reading them gave: shown, and the warp targets merged.
void KeepShown(SectorNumber sector, const JournalLine* lines, std::size_t count,
               const DisplayShown& shown, std::span<const SectorNumber> warps) {
    ShownAgain& again = parser.shownAgain[static_cast<std::size_t>(sector)];
    again.lines = 0;
    std::size_t bytes = 0;
    for (std::size_t index = 0; index < count; ++index) {
        bytes += lines[index].text.size();
    }
    if (count > AgainLines || bytes > AgainBytes || warps.size() > AgainWarps) {
        return;
    }
    std::size_t at = 0;
    for (std::size_t index = 0; index < count; ++index) {
        const std::string_view text = lines[index].text;
        std::memcpy(again.text.data() + at, text.data(), text.size());
        again.lengths[index] = static_cast<std::uint8_t>(text.size());
        again.lastStart = static_cast<std::uint8_t>(at);
        at += text.size();
    }
    again.shown = shown;
    std::copy(warps.begin(), warps.end(), again.warps.begin());
    again.warpCount = static_cast<std::uint8_t>(warps.size());
    again.lines = static_cast<std::uint8_t>(count);
}

// Reads the lines the line reader gives, to their end: each is labelled, reported and
// merged as the state of the reading says, and the reading goes on from there.
void ReadLines(JournalReading& reading, JournalImport& import) {
    // Held here while the lines are read, where no call can reach them.
    bool inDisplay = reading.inDisplay;
    long linesBefore = reading.lineNumber; // the lines of the batches before
    std::array<JournalLine, BatchLines> lines;
    while (std::size_t count = NextLines(lines.data(), lines.size())) {
        // The Sector line of the display under way when it opened in this batch, and how
        // many messages had been written then.
        std::size_t opening = NoOpening;
        std::size_t messagesBefore = 0;
        for (std::size_t index = 0; index < count; ++index) {
            if (!inDisplay) {
                // Most lines lie outside displays: a loop of their own passes them over.
                while (index < count && !OpensDisplay(lines[index])) {
                    ++index;
                }
                if (index == count) {
                    break;
                }
                messagesBefore = parser.messagesWritten;
                OpenDisplay(lines[index].text, linesBefore + static_cast<long>(index) + 1, import);
                auto sector = static_cast<std::size_t>(import.displaySector);
                if (sector <= MaxSector) {
                    const ShownAgain& again = parser.shownAgain[sector];
                    if (again.lines != 0 && index + again.lines < count &&
                        SameLines(again, &lines[index + 1])) {
                        import.shown = again.shown;
                        MergeShown(import, {again.warps.data(), again.warpCount});
                        index += again.lines;
                        continue;
                    }
                }
                inDisplay = true;
                opening = index;
                continue;
            }
            const DisplayStep step =
                ContinueDisplay(lines[index], linesBefore + static_cast<long>(index) + 1, import);
            inDisplay = step.goesOn;
            if (step.goesOn) {
                continue;
            }
            // A display that ends without a message ended at its Warps line and was merged.
            if (opening != NoOpening && parser.messagesWritten == messagesBefore) {
                KeepShown(import.displaySector, &lines[opening + 1], index - opening, import.shown,
                          step.merged);
            }
            opening = NoOpening;
        }
        linesBefore += static_cast<long>(count);
    }
    reading.inDisplay = inDisplay;
    reading.lineNumber = linesBefore;
}

} // namespace

void ParseJournal(std::FILE* journal, JournalImport& import) {
    PrepareKeywords();
    JournalReading& reading = parser.fileReading;
    reading = JournalReading{};
    reading.line.utf8 = import.utf8.value_or(LocaleIsUtf8());
    StartLines(journal, reading.line);
    ReadLines(reading, import);
    import.readError = LineReadError();
}

void ImportJournalPiece(std::string_view bytes, JournalReading& reading, JournalImport& import) {
    PrepareKeywords();
    reading.line.utf8 = import.utf8.value_or(LocaleIsUtf8());
    StartPiece(bytes, reading.line);
    ReadLines(reading, import);
}

} // namespace zorbix
