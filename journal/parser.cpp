#include "journal/parser.h"

#include "journal/merge.h"
#include "platform/terminal.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zorbix {

namespace {

constexpr std::size_t LongestLine = 255;
constexpr std::size_t BlockSize = 64 * 1024;
constexpr int LargestNumber = 32767;
constexpr std::size_t SectorColumn = 9; // where the colon of a display's Sector line stands

constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char EndOfText = 26; // Ctrl-Z
constexpr unsigned char Escape = 27;

// Where a terminal control sequence (escape, "[", parameters, intermediates, final byte)
// stands while its bytes come in.
enum class EscapeState { None, AfterEscape, Parameters, Intermediates };

enum class ParserState { AwaitingSector, InDisplay };

// The journal being read: one block of the file, the line being built and the state of a
// line end or control sequence that may run over the block's edge.
struct JournalReader {
    std::FILE* file = nullptr;
    std::array<unsigned char, BlockSize> block{};
    std::size_t next = 0;
    std::size_t end = 0;
    bool ended = false;
    int readError = 0;
    bool afterCarriageReturn = false; // a line feed right after it belongs to that line end
    EscapeState escape = EscapeState::None;
    std::size_t escapeStart = 0; // length of the line before the sequence under way
    std::array<char, LongestLine> line{};
    std::size_t length = 0;
};

JournalReader reader;

// Bytes that end a run of ordinary line characters.
constexpr std::array<bool, 256> SpecialBytes = [] {
    std::array<bool, 256> special{};
    special[CarriageReturn] = true;
    special[LineFeed] = true;
    special[EndOfText] = true;
    special[Escape] = true;
    return special;
}();

// Whether any of the eight bytes of word lies below a blank; every special byte does.
bool HasControlByte(std::uint64_t word) {
    constexpr std::uint64_t Ones = 0x0101010101010101u;
    constexpr std::uint64_t High = 0x8080808080808080u;
    return ((word - Ones * ' ') & ~word & High) != 0;
}

// The position of the first special byte in block[from, to), or to. Sixteen or eight bytes
// at a time are passed over while none of them is a control character.
std::size_t FindSpecial(std::size_t from, std::size_t to) {
    std::size_t at = from;
#if defined(__SSE2__)
    const __m128i highestControl = _mm_set1_epi8(0x1F);
    while (to - at >= 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&reader.block[at]));
        // A byte is a control character when the smaller of it and 1F is the byte itself.
        auto controls = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, highestControl), bytes)));
        for (; controls != 0; controls &= controls - 1) {
            std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(controls));
            if (SpecialBytes[reader.block[hit]]) {
                return hit;
            }
        }
        at += 16;
    }
#endif
    while (at < to) {
        if (to - at >= sizeof(std::uint64_t)) {
            std::uint64_t word;
            std::memcpy(&word, &reader.block[at], sizeof word);
            if (!HasControlByte(word)) {
                at += sizeof word;
                continue;
            }
        }
        for (std::size_t stop = std::min(to, at + sizeof(std::uint64_t)); at < stop; ++at) {
            if (SpecialBytes[reader.block[at]]) {
                return at;
            }
        }
    }
    return to;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool Refill() {
    if (reader.ended) {
        return false;
    }
    reader.next = 0;
    reader.end = std::fread(reader.block.data(), 1, reader.block.size(), reader.file);
    if (reader.end == 0) {
        reader.ended = true;
        if (std::ferror(reader.file) != 0) {
            reader.readError = errno;
        }
        return false;
    }
    return true;
}

void Keep(unsigned char byte) {
    if (reader.length < LongestLine) {
        reader.line[reader.length++] = static_cast<char>(byte);
    }
}

// Feeds one byte to a control sequence under way. False when the byte does not continue
// the sequence: the sequence's bytes then stay in the line and the byte is an ordinary one.
bool ContinueEscape(unsigned char byte) {
    bool parameter = byte >= 0x30 && byte <= 0x3F;
    bool intermediate = byte >= 0x20 && byte <= 0x2F;
    bool final = byte >= 0x40 && byte <= 0x7E;
    switch (reader.escape) {
    case EscapeState::AfterEscape:
        if (byte == '[') {
            reader.escape = EscapeState::Parameters;
            Keep(byte);
            return true;
        }
        break;
    case EscapeState::Parameters:
    case EscapeState::Intermediates:
        if (parameter && reader.escape == EscapeState::Parameters) {
            Keep(byte);
            return true;
        }
        if (intermediate) {
            reader.escape = EscapeState::Intermediates;
            Keep(byte);
            return true;
        }
        if (final) {
            // A whole sequence: it leaves no trace in the line.
            reader.length = std::min(reader.length, reader.escapeStart);
            reader.escape = EscapeState::None;
            return true;
        }
        break;
    case EscapeState::None:
        break;
    }
    reader.escape = EscapeState::None;
    return false;
}

// Reads the next line, control sequences removed and cut to its first LongestLine
// characters, into reader.line. False when the journal has ended before another line.
bool NextLine() {
    reader.length = 0;
    reader.escape = EscapeState::None;
    bool started = false;
    for (;;) {
        if (reader.next == reader.end && !Refill()) {
            return started;
        }
        if (reader.afterCarriageReturn) {
            reader.afterCarriageReturn = false;
            if (reader.block[reader.next] == LineFeed) {
                ++reader.next;
                continue;
            }
        }
        started = true;
        if (reader.escape == EscapeState::None) {
            // Ordinary characters come in runs; take a run at once.
            std::size_t runEnd = FindSpecial(reader.next, reader.end);
            std::size_t taken = std::min(LongestLine - reader.length, runEnd - reader.next);
            std::memcpy(&reader.line[reader.length], &reader.block[reader.next], taken);
            reader.length += taken;
            reader.next = runEnd;
            if (reader.next == reader.end) {
                continue;
            }
        }
        unsigned char byte = reader.block[reader.next++];
        if (reader.escape != EscapeState::None && ContinueEscape(byte)) {
            continue;
        }
        switch (byte) {
        case CarriageReturn:
            reader.afterCarriageReturn = true;
            return true;
        case LineFeed:
            return true;
        case EndOfText:
            reader.ended = true;
            reader.next = reader.end;
            return true;
        case Escape:
            reader.escape = EscapeState::AfterEscape;
            reader.escapeStart = reader.length;
            Keep(byte);
            break;
        default:
            Keep(byte);
            break;
        }
    }
}

// The label: the line up to its first colon or blank, at most MaxLabelLength characters.
std::string_view LabelOf(std::string_view line) {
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
        // The first character rules out nearly every entry without a call to compare.
        if (keyword.size() == label.size() && keyword[0] == label[0] &&
            std::memcmp(keyword.data(), label.data(), label.size()) == 0) {
            return index;
        }
    }
    return 0;
}

enum Keyword : std::size_t {
    NoKeyword = 0,
    SectorKeyword = 1,
    PortsKeyword = 3,
    PlanetsKeyword = 7,
    WarpsKeyword = 10,
};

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
        std::size_t comma = line.find(',', start + 1);
        end = comma == std::string_view::npos ? line.size() : comma;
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

std::string ReadName(std::string_view line, std::size_t& p) {
    return std::string(ReadText(line, p, true));
}

std::string ReadRest(std::string_view line, std::size_t& p) {
    return std::string(ReadText(line, p, false));
}

void ReadPort(std::string_view line, std::size_t& p, SectorRecord& pending) {
    // assign, not a new string: the record's own buffer is used again line after line
    pending.portName.assign(ReadText(line, p, true).substr(0, MaxNameLength));
    if (pending.portName.empty() || pending.portName == "None") {
        pending.portClass = NoPort;
        return;
    }
    std::size_t after = p;
    int number = ReadNumber(line, after);
    pending.portClass = static_cast<PortClass>(number <= 7 ? number : 8);
}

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

namespace {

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
    const char* colon = static_cast<const char*>(std::memchr(line.data(), ':', line.size()));
    std::size_t p = colon == nullptr ? 0 : colon - line.data() + 1; // the colon position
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
        pending.planetName.assign(ReadText(line, p, false).substr(0, MaxNameLength));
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
    reader.file = journal;
    reader.next = 0;
    reader.end = 0;
    reader.ended = false;
    reader.readError = 0;
    reader.afterCarriageReturn = false;

    ParserState state = ParserState::AwaitingSector;
    long lineNumber = 0;
    while (NextLine()) {
        ++lineNumber;
        std::string_view line(reader.line.data(), reader.length);
        if (state == ParserState::AwaitingSector) {
            if (OpensDisplay(line)) {
                OpenDisplay(line, lineNumber, import);
                state = ParserState::InDisplay;
            }
        } else {
            state = ContinueDisplay(line, lineNumber, import);
        }
    }
    import.readError = reader.readError;
    reader.file = nullptr;
}

} // namespace zorbix
