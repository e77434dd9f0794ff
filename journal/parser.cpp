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

constexpr unsigned char Bell = 7;
constexpr unsigned char Tab = 9;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char EndOfText = 26; // Ctrl-Z
constexpr unsigned char Escape = 27;
constexpr unsigned char Delete = 127;
constexpr unsigned char ControlStandIn = '?';

// Where a terminal escape sequence stands while its bytes come in: after the escape itself;
// in a control sequence (escape, "[", parameters, intermediates, final byte); in another
// escape sequence (escape, intermediates, final byte); or in a string (escape and one of
// "]", "P", "X", "^", "_") and, there, after an escape that may be the string's terminator.
enum class EscapeState {
    None,
    AfterEscape,
    Parameters,
    Intermediates,
    EscapeIntermediates,
    String,
    StringEscape
};

enum class ParserState { AwaitingSector, InDisplay };

constexpr std::size_t NoChunk = static_cast<std::size_t>(-1);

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
    std::size_t escapeStart = 0;          // length of the line before the sequence under way
    std::array<char, LongestLine> line{}; // a line built byte by byte
    std::size_t length = 0;
    std::string_view text;           // the line just read: in the block itself, or in line
    std::size_t maskChunk = NoChunk; // the chunk of the block that mask describes
    std::uint64_t mask = 0;          // its special bytes, one bit each
};

JournalReader reader;

// The control characters of a journal line: line ends, Ctrl-Z, escapes and every other one
// that is shown as a stand-in. The tab is an ordinary character.
constexpr bool IsControl(unsigned char byte) {
    return (byte < 32 && byte != Tab) || byte == Delete;
}

#if !defined(__SSE2__)
// Bytes that end a run of ordinary line characters.
constexpr std::array<bool, 256> SpecialBytes = [] {
    std::array<bool, 256> special{};
    for (int byte = 0; byte < 256; ++byte) {
        special[byte] = IsControl(static_cast<unsigned char>(byte));
    }
    return special;
}();
#endif

constexpr std::size_t ChunkSize = 64; // bytes that one mask of special bytes describes
static_assert(BlockSize % ChunkSize == 0);

// One bit for each special byte of the chunk of the block that begins at start, the lowest
// bit for its first byte. Bytes past the data of the block are left to the caller.
std::uint64_t SpecialMask(std::size_t start) {
    const unsigned char* bytes = &reader.block[start];
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i lastControl = _mm_set1_epi8(31);
    const __m128i tab = _mm_set1_epi8(static_cast<char>(Tab));
    const __m128i deleteByte = _mm_set1_epi8(static_cast<char>(Delete));
    for (std::size_t part = 0; part < ChunkSize; part += 16) {
        __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + part));
        // Unsigned: a byte is at most 31 exactly when the smaller of it and 31 is itself.
        __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(sixteen, lastControl), sixteen);
        __m128i special = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(sixteen, tab), low),
                                       _mm_cmpeq_epi8(sixteen, deleteByte));
        auto bits = static_cast<std::uint16_t>(_mm_movemask_epi8(special));
        mask |= static_cast<std::uint64_t>(bits) << part;
    }
#else
    for (std::size_t index = 0; index < ChunkSize; ++index) {
        mask |= static_cast<std::uint64_t>(SpecialBytes[bytes[index]]) << index;
    }
#endif
    return mask;
}

// The position of the first special byte in the block's data from position from on, or the
// end of the data. The special bytes of a chunk are found at once and kept, so that the
// many lines of one chunk are each found with a few instructions.
std::size_t FindSpecial(std::size_t from) {
    std::size_t chunk = from - from % ChunkSize;
    while (chunk < reader.end) {
        if (chunk != reader.maskChunk) {
            reader.mask = SpecialMask(chunk);
            reader.maskChunk = chunk;
            std::size_t held = reader.end - chunk;
            if (held < ChunkSize) {
                reader.mask &= (std::uint64_t{1} << held) - 1;
            }
        }
        std::uint64_t ahead =
            from > chunk ? reader.mask >> (from - chunk) << (from - chunk) : reader.mask;
        if (ahead != 0) {
            return chunk + static_cast<std::size_t>(__builtin_ctzll(ahead));
        }
        chunk += ChunkSize;
    }
    return reader.end;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool Refill() {
    if (reader.ended) {
        return false;
    }
    // A signal that ends the run is dealt with between blocks, so that even a long import
    // ends within a moment of it; the universe then holds every display merged so far.
    HonourPendingSignal();
    reader.next = 0;
    reader.maskChunk = NoChunk;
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

// Removes the escape sequence under way from the line.
void DropEscape() {
    reader.length = std::min(reader.length, reader.escapeStart);
}

bool StartsString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

bool EndsLineOrJournal(unsigned char byte) {
    return byte == CarriageReturn || byte == LineFeed || byte == EndOfText;
}

// Feeds one byte to an escape sequence under way. False when the byte does not continue
// the sequence: what was kept of it stays in the line (the escape itself as a stand-in) and
// the byte is taken as any other. A string that the line's end cuts short is removed whole.
bool ContinueEscape(unsigned char byte) {
    bool parameter = byte >= 0x30 && byte <= 0x3F;
    bool intermediate = byte >= 0x20 && byte <= 0x2F;
    bool final = byte >= 0x40 && byte <= 0x7E;
    bool escapeFinal = byte >= 0x30 && byte <= 0x7E;
    switch (reader.escape) {
    case EscapeState::AfterEscape:
        if (byte == '[') {
            reader.escape = EscapeState::Parameters;
            Keep(byte);
            return true;
        }
        if (StartsString(byte)) {
            DropEscape();
            reader.escape = EscapeState::String;
            return true;
        }
        [[fallthrough]];
    case EscapeState::EscapeIntermediates:
        if (intermediate) {
            reader.escape = EscapeState::EscapeIntermediates;
            Keep(byte);
            return true;
        }
        if (escapeFinal) {
            DropEscape();
            reader.escape = EscapeState::None;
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
            DropEscape();
            reader.escape = EscapeState::None;
            return true;
        }
        break;
    case EscapeState::String:
    case EscapeState::StringEscape:
        if (EndsLineOrJournal(byte)) {
            break;
        }
        if (byte == Bell || (byte == '\\' && reader.escape == EscapeState::StringEscape)) {
            reader.escape = EscapeState::None;
        } else {
            reader.escape = byte == Escape ? EscapeState::StringEscape : EscapeState::String;
        }
        return true;
    case EscapeState::None:
        break;
    }
    reader.escape = EscapeState::None;
    return false;
}

// Takes a line that lies whole in the block and holds no control character straight from
// the block, as nearly every line does. False, with nothing taken, for any other line.
bool TakePlainLine() {
    if (reader.afterCarriageReturn) {
        if (reader.next == reader.end) {
            return false;
        }
        reader.afterCarriageReturn = false;
        if (reader.block[reader.next] == LineFeed) {
            ++reader.next;
        }
    }
    std::size_t lineEnd = FindSpecial(reader.next);
    if (lineEnd == reader.end) {
        return false;
    }
    unsigned char byte = reader.block[lineEnd];
    if (byte != CarriageReturn && byte != LineFeed) {
        return false;
    }
    reader.text = std::string_view(reinterpret_cast<const char*>(&reader.block[reader.next]),
                                   std::min(lineEnd - reader.next, LongestLine));
    reader.next = lineEnd + 1;
    if (byte == CarriageReturn) {
        if (reader.next == reader.end) {
            reader.afterCarriageReturn = true;
        } else if (reader.block[reader.next] == LineFeed) {
            ++reader.next;
        }
    }
    return true;
}

// Reads the next line into reader.text: escape sequences removed, every other control
// character but the tab shown as a stand-in, cut to its first LongestLine characters.
// False when the journal has ended before another line.
bool NextLine() {
    if (TakePlainLine()) {
        return true;
    }
    reader.length = 0;
    reader.escape = EscapeState::None;
    bool started = false;
    for (;;) {
        if (reader.next == reader.end && !Refill()) {
            reader.text = std::string_view(reader.line.data(), reader.length);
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
            std::size_t runEnd = FindSpecial(reader.next);
            std::size_t taken = std::min(LongestLine - reader.length, runEnd - reader.next);
            std::memcpy(&reader.line[reader.length], &reader.block[reader.next], taken);
            reader.length += taken;
            reader.next = runEnd;
            if (reader.next == reader.end) {
                continue;
            }
        } else if (reader.escape == EscapeState::String) {
            // Only control characters can end a string; pass over the rest at once.
            reader.next = FindSpecial(reader.next);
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
            reader.text = std::string_view(reader.line.data(), reader.length);
            return true;
        case LineFeed:
            reader.text = std::string_view(reader.line.data(), reader.length);
            return true;
        case EndOfText:
            reader.ended = true;
            reader.next = reader.end;
            reader.text = std::string_view(reader.line.data(), reader.length);
            return true;
        case Escape:
            reader.escape = EscapeState::AfterEscape;
            reader.escapeStart = reader.length;
            Keep(ControlStandIn); // what stays of an escape that starts no sequence
            break;
        default:
            Keep(IsControl(byte) ? ControlStandIn : byte);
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
    reader.maskChunk = NoChunk;
    reader.ended = false;
    reader.readError = 0;
    reader.afterCarriageReturn = false;

    ParserState state = ParserState::AwaitingSector;
    long lineNumber = 0;
    while (NextLine()) {
        ++lineNumber;
        std::string_view line = reader.text;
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
