#include "journal/line_reader.h"
#include "journal/line_reader_testing.h"

#include "system/outside_text.h"
#include "system/signals.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cerrno>
#include <cstdint>
#include <cstring>
// The portable scan is what machines without SSE2 use; ZORBIX_PORTABLE_SCAN picks it here
// too, so that a build of this machine tests it.
#if defined(__SSE2__) && !defined(ZORBIX_PORTABLE_SCAN)
#define ZORBIX_SSE2_SCAN 1
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
// Processors that count bits themselves scan with that, chosen when a journal is opened.
#define ZORBIX_POPCOUNT_SCAN 1
#endif

namespace zorbix {

namespace {

constexpr std::size_t BlockCapacity = 64 * 1024;

constexpr unsigned char Bell = 7;
constexpr unsigned char Tab = 9;
constexpr unsigned char LineFeed = 10;
constexpr unsigned char CarriageReturn = 13;
constexpr unsigned char EndOfText = 26; // Ctrl-Z
constexpr unsigned char Escape = 27;
constexpr unsigned char Delete = 127;
constexpr unsigned char ControlStandIn = '?';

// What one byte of the journal does to the line being built.
enum class ByteEffect { Taken, EndsLine, EndsJournal };

// A line is kept a few bytes past LongestLine before it is cut, so that a UTF-8 sequence that
// the cut runs through is judged whole.
constexpr std::size_t KeptLength = LongestLine + 3;
static_assert(KeptLength <= LongestLine + ReadPast);

constexpr std::size_t ChunkSize = 64; // bytes that one mask of special bytes describes
static_assert(BlockCapacity % ChunkSize == 0);
// The block's room after its data holds the zero after it, and with it the bytes that may be
// read past a line of the block: such a line ends before the data's end at the latest.
static_assert(ChunkSize >= ReadPast);

// The journal being read: one block of the file, the line being built and where the
// special bytes of the block stand, found for the whole block as it is read.
struct JournalReader {
    // The bytes read from the file, each 64-byte chunk of the scan on one cache line. After
    // the data there is room for one more chunk: a zero byte right after the data, so that
    // the byte after any line end can be looked at, and the bytes after a line that the
    // parser may read.
    alignas(ChunkSize) std::array<unsigned char, BlockCapacity + ChunkSize> block{};
    // The positions of the block's special bytes in ascending order, then the data's end.
    // There is at most one position per byte, so the entries of a chunk begin no later
    // than the chunk's first byte does. A chunk always writes eight entries, even when it has
    // fewer special bytes: the extra ones stay within the 64 entries its own bytes could
    // need, and the next chunk's entries or the data's end overwrite them.
    // With the positions listed, each line end is found by reading the next entry, not by
    // searching bytes.
    std::array<std::uint32_t, BlockCapacity + 1> specials{};
    // Index in specials: the first special byte at or after next, or an earlier one; the
    // line loop advances it before it looks.
    std::size_t special = 0;
    // Where the bytes come from: the file, or else the rest of the piece not yet in the block.
    std::FILE* file = nullptr;
    std::string_view piece;
    std::size_t blockSize = BlockCapacity; // bytes read at a time
    std::size_t next = 0;
    std::size_t end = 0;
    LineInProgress* line = nullptr; // the journal's, which outlives the reading
    int readError = 0;
    bool ended = false; // the file or the piece has no more bytes
    bool interrupted = false;
    // Bytes from Delete up to Delete + this are special: 32 for Delete and bytes 128 to 159,
    // 128 in a UTF-8 journal, where every byte from 128 up may belong to a sequence.
    unsigned char highSpecials = 32;
    void (*scan)() = nullptr; // how each block is scanned, chosen when a journal is opened
    bool baselineScanAsked = false;
};

JournalReader reader;

// The characters that are shown as a stand-in: the control characters but the tab, and
// bytes 128 to 159, which a UTF-8 line judges by the sequence they stand in.
constexpr bool IsControl(unsigned char byte) {
    return (byte < 32 && byte != Tab) || byte == Delete || (byte >= 128 && byte <= 159);
}

// The bytes that do anything but stand for themselves: line ends, Ctrl-Z, escapes and
// every other control character; in a UTF-8 line every byte from 128 up, as it may belong
// to a sequence. The tab is an ordinary character.
constexpr bool IsSpecial(unsigned char byte, bool utf8) {
    return IsControl(byte) || (utf8 && byte >= 128);
}

bool EndsLineOrJournal(unsigned char byte) {
    return byte == CarriageReturn || byte == LineFeed || byte == EndOfText;
}

bool StartsString(unsigned char byte) {
    return byte == ']' || byte == 'P' || byte == 'X' || byte == '^' || byte == '_';
}

void StartLine(LineInProgress& line) {
    line.length = 0;
    line.started = false;
    line.escape = EscapeState::None;
}

std::string_view Text(const LineInProgress& line) {
    return {line.text.data(), line.length};
}

void Keep(LineInProgress& line, unsigned char byte) {
    if (line.length < KeptLength) {
        line.text[line.length++] = static_cast<char>(byte);
    }
}

// Removes the escape sequence under way from the line.
void DropEscape(LineInProgress& line) {
    line.length = std::min(line.length, line.escapeStart);
}

// Feeds one byte to an escape sequence under way. False when the byte does not continue
// the sequence: what was kept of it stays in the line (the escape itself as a stand-in) and
// the byte is taken as any other. A string that the line's end cuts short is removed whole.
[[gnu::noinline]] bool ContinueEscape(LineInProgress& line, unsigned char byte) {
    bool parameter = byte >= 0x30 && byte <= 0x3F;
    bool intermediate = byte >= 0x20 && byte <= 0x2F;
    bool final = byte >= 0x40 && byte <= 0x7E;
    bool escapeFinal = byte >= 0x30 && byte <= 0x7E;
    switch (line.escape) {
    case EscapeState::AfterEscape:
        if (byte == '[') {
            line.escape = EscapeState::Parameters;
            line.forward = 0;
            line.forwardDigits = true;
            Keep(line, byte);
            return true;
        }
        if (StartsString(byte)) {
            DropEscape(line);
            line.escape = EscapeState::String;
            return true;
        }
        [[fallthrough]];
    case EscapeState::EscapeIntermediates:
        if (intermediate) {
            line.escape = EscapeState::EscapeIntermediates;
            Keep(line, byte);
            return true;
        }
        if (escapeFinal) {
            DropEscape(line);
            line.escape = EscapeState::None;
            return true;
        }
        break;
    case EscapeState::Parameters:
    case EscapeState::Intermediates:
        if (parameter && line.escape == EscapeState::Parameters) {
            if (byte <= '9') {
                line.forward = std::min(line.forward * 10 + (byte - '0'), KeptLength);
            } else {
                line.forwardDigits = false;
            }
            Keep(line, byte);
            return true;
        }
        if (intermediate) {
            line.escape = EscapeState::Intermediates;
            Keep(line, byte);
            return true;
        }
        if (final) {
            bool forward =
                byte == 'C' && line.escape == EscapeState::Parameters && line.forwardDigits;
            DropEscape(line);
            line.escape = EscapeState::None;
            // Captures pad with the cursor's moves: the blanks keep the columns as shown.
            for (std::size_t blank = 0; forward && blank < std::max<std::size_t>(line.forward, 1);
                 ++blank) {
                Keep(line, ' ');
            }
            return true;
        }
        break;
    case EscapeState::String:
    case EscapeState::StringEscape:
        if (EndsLineOrJournal(byte)) {
            break;
        }
        if (byte == Bell || (byte == '\\' && line.escape == EscapeState::StringEscape)) {
            line.escape = EscapeState::None;
        } else {
            line.escape = byte == Escape ? EscapeState::StringEscape : EscapeState::String;
        }
        return true;
    case EscapeState::None:
        break;
    }
    line.escape = EscapeState::None;
    return false;
}

// A byte outside an escape sequence that ends nothing: an escape starts a sequence, every
// other byte is kept, a control character as a stand-in.
[[gnu::noinline]] void KeepInLine(LineInProgress& line, unsigned char byte) {
    if (byte == Escape) {
        line.escape = EscapeState::AfterEscape;
        line.escapeStart = line.length;
        Keep(line, ControlStandIn); // what stays of an escape that starts no sequence
        return;
    }
    if (line.utf8 && byte >= 128) {
        // A control character written as UTF-8 is one stand-in: its lead byte is the one
        // kept just before, and begins a sequence whatever came before it.
        if (line.length != 0 && line.length < KeptLength &&
            EncodesC1Control(static_cast<unsigned char>(line.text[line.length - 1]), byte)) {
            line.text[line.length - 1] = static_cast<char>(ControlStandIn);
            return;
        }
        // The other bytes from 128 up are kept as they are until the line's end, when the
        // sequences they stand in are known.
        Keep(line, byte);
        return;
    }
    Keep(line, IsControl(byte) ? ControlStandIn : byte);
}

// The line as it is given: in a UTF-8 line the bytes 128 to 159 that belong to no
// well-formed sequence become stand-ins; then it is cut to LongestLine.
std::string_view FinishLine(LineInProgress& line) {
    if (line.utf8) {
        const std::string_view kept = Text(line);
        for (std::size_t at = 0; at < kept.size();) {
            const auto byte = static_cast<unsigned char>(kept[at]);
            if (byte < 128) {
                ++at;
            } else if (std::size_t length = Utf8SequenceLength(kept.substr(at))) {
                at += length;
            } else {
                if (byte <= 159) {
                    line.text[at] = static_cast<char>(ControlStandIn);
                }
                ++at;
            }
        }
    }
    line.length = std::min(line.length, LongestLine);
    return Text(line);
}

// Settles the line end before, once the byte after it is known: true when the byte is the
// line feed that belongs to a carriage return before it, and so is passed over; any other
// byte begins the next line.
bool SettleLineEnd(LineInProgress& line, unsigned char byte) {
    bool completesLineEnd = line.afterCarriageReturn && byte == LineFeed;
    line.afterCarriageReturn = false;
    return completesLineEnd;
}

// The rules of a journal line, one byte at a time. Called for every line end, so kept small
// enough to be inlined; escape sequences and control characters are rare.
inline ByteEffect TakeByte(LineInProgress& line, unsigned char byte) {
    if (SettleLineEnd(line, byte)) {
        return ByteEffect::Taken;
    }
    line.started = true;
    if (line.escape != EscapeState::None && ContinueEscape(line, byte)) {
        return ByteEffect::Taken;
    }
    if (EndsLineOrJournal(byte)) {
        line.afterCarriageReturn = byte == CarriageReturn;
        return byte == EndOfText ? ByteEffect::EndsJournal : ByteEffect::EndsLine;
    }
    KeepInLine(line, byte);
    return ByteEffect::Taken;
}

// What each of a run of ordinary bytes does, where that is the same for the whole run:
// kept as it is outside an escape sequence, passed over inside a string. Elsewhere, and
// right after a carriage return, each byte must go through TakeByte.
enum class RunEffect { Kept, PassedOver, EachByteItsOwn };

RunEffect OrdinaryRun(const LineInProgress& line) {
    if (line.afterCarriageReturn) {
        return RunEffect::EachByteItsOwn;
    }
    switch (line.escape) {
    case EscapeState::None:
        return RunEffect::Kept;
    case EscapeState::String:
        return RunEffect::PassedOver;
    default:
        return RunEffect::EachByteItsOwn;
    }
}

#if !defined(ZORBIX_SSE2_SCAN)
// IsSpecial for each byte, for lines of either character set.
constexpr std::array<std::array<bool, 256>, 2> SpecialBytes = [] {
    std::array<std::array<bool, 256>, 2> special{};
    for (int byte = 0; byte < 256; ++byte) {
        special[0][byte] = IsSpecial(static_cast<unsigned char>(byte), false);
        special[1][byte] = IsSpecial(static_cast<unsigned char>(byte), true);
    }
    return special;
}();
#endif

#if defined(ZORBIX_SSE2_SCAN)
// One bit for each special byte of the sixteen at bytes, the lowest bit for the first.
[[gnu::always_inline]] inline std::uint64_t SpecialBitsOfSixteen(const unsigned char* bytes,
                                                                 __m128i highSpecials) {
    const __m128i lastControl = _mm_set1_epi8(31);
    const __m128i tab = _mm_set1_epi8(static_cast<char>(Tab));
    const __m128i deleteByte = _mm_set1_epi8(static_cast<char>(Delete));
    __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    // Unsigned: a byte is at most 31 exactly when the smaller of it and 31 is itself.
    __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(sixteen, lastControl), sixteen);
    // Delete and the bytes after it moved down to 0 up, the bytes below it up past 128.
    __m128i fromDelete = _mm_sub_epi8(sixteen, deleteByte);
    __m128i high = _mm_cmpeq_epi8(_mm_min_epu8(fromDelete, highSpecials), fromDelete);
    __m128i special = _mm_or_si128(_mm_andnot_si128(_mm_cmpeq_epi8(sixteen, tab), low), high);
    return static_cast<std::uint16_t>(_mm_movemask_epi8(special));
}
#endif

// One bit for each special byte of the chunk of the block that begins at start, the lowest
// bit for its first byte. Bytes past the data of the block are left to the caller.
[[gnu::always_inline]] inline std::uint64_t SpecialMask(std::size_t start) {
    const unsigned char* bytes = &reader.block[start];
#if defined(ZORBIX_SSE2_SCAN)
    const __m128i highSpecials = _mm_set1_epi8(static_cast<char>(reader.highSpecials));
    // The four parts at once, each shifted by a constant, so that none waits on another.
    static_assert(ChunkSize == 64, "a chunk is four parts of sixteen");
    return SpecialBitsOfSixteen(bytes, highSpecials) |
           SpecialBitsOfSixteen(bytes + 16, highSpecials) << 16 |
           SpecialBitsOfSixteen(bytes + 32, highSpecials) << 32 |
           SpecialBitsOfSixteen(bytes + 48, highSpecials) << 48;
#else
    std::uint64_t mask = 0;
    const std::array<bool, 256>& special = SpecialBytes[reader.line->utf8 ? 1 : 0];
    for (std::size_t index = 0; index < ChunkSize; ++index) {
        mask |= static_cast<std::uint64_t>(special[bytes[index]]) << index;
    }
    return mask;
#endif
}

// How many bits of mask are set. Without the instruction for it (the baseline x86-64 has
// none) std::popcount is a library call, far dearer than these few operations.
inline std::size_t CountBits(std::uint64_t mask) {
#if defined(__POPCNT__)
    return static_cast<std::size_t>(std::popcount(mask));
#else
    mask -= (mask >> 1) & 0x5555555555555555;
    mask = (mask & 0x3333333333333333) + ((mask >> 2) & 0x3333333333333333);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0F;
    return static_cast<std::size_t>((mask * 0x0101010101010101) >> 56);
#endif
}

// Appends the position of each byte that mask marks in the chunk at base to out; count is
// how many it marks. The first eight are written whatever the count, which spares the
// branch on it that would be mispredicted chunk after chunk. Those that are too many stay
// within the room of the chunk's own bytes, and later positions or the data's end take
// their place.
[[gnu::always_inline]] inline std::uint32_t*
AppendPositions(std::uint64_t mask, std::uint32_t base, std::uint32_t* out, std::size_t count) {
    for (std::size_t index = 0; index < 8; ++index) {
        out[index] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    for (std::size_t index = 8; index < count; ++index) {
        out[index] = base + static_cast<std::uint32_t>(std::countr_zero(mask));
        mask &= mask - 1;
    }
    return out + count;
}

// Ends the positions of a block's special bytes with the data's end, and the data with a
// zero.
void EndPositions(std::uint32_t* out) {
    *out = static_cast<std::uint32_t>(reader.end);
    reader.special = 0;
    reader.block[reader.end] = 0;
}

// Finds where the special bytes of the block's data stand, with a scan of a chunk and a
// count of its bits; inlined into each scan's own function.
template <typename ChunkMask, typename BitCount>
[[gnu::always_inline]] inline void ListSpecials(ChunkMask chunkMask, BitCount bitCount) {
    std::uint32_t* out = reader.specials.data();
    std::size_t whole = reader.end / ChunkSize * ChunkSize;
    for (std::size_t start = 0; start < whole; start += ChunkSize) {
        std::uint64_t mask = chunkMask(start);
        out = AppendPositions(mask, static_cast<std::uint32_t>(start), out, bitCount(mask));
    }
    if (std::size_t held = reader.end - whole; held != 0) {
        std::uint64_t mask = chunkMask(whole) & ((std::uint64_t{1} << held) - 1);
        out = AppendPositions(mask, static_cast<std::uint32_t>(whole), out, bitCount(mask));
    }
    EndPositions(out);
}

// The scans begin on a cache line, so that where the code before them ends does not move
// their loop across one: that alone has cost a fifth of a scan's time.
constexpr std::size_t ScanAlignment = 64;

[[gnu::aligned(ScanAlignment)]] void MarkSpecials() {
    ListSpecials(SpecialMask, CountBits);
}

#if defined(ZORBIX_POPCOUNT_SCAN)
// CountBits by the processor's own instruction, which the baseline x86-64 lacks.
[[gnu::target("popcnt,bmi")]] inline std::size_t CountBitsByProcessor(std::uint64_t mask) {
    return static_cast<std::size_t>(__builtin_popcountll(mask));
}

// MarkSpecials with the processor's own bit counting and finding.
[[gnu::target("popcnt,bmi"), gnu::aligned(ScanAlignment)]] void MarkSpecialsCountingByProcessor() {
    ListSpecials(SpecialMask, CountBitsByProcessor);
}

bool ProcessorCountsBits() {
    return __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
}
#endif

// The scan each block is read with: the fastest this processor runs, unless the checks ask
// for the baseline one.
void ChooseScan() {
    reader.scan = MarkSpecials;
#if defined(ZORBIX_POPCOUNT_SCAN)
    if (!reader.baselineScanAsked && ProcessorCountsBits()) {
        reader.scan = MarkSpecialsCountingByProcessor;
    }
#endif
}

// The position of the first special byte in the block's data from position from on, or the
// end of the data. Positions asked for never go back within a block.
inline std::size_t FindSpecial(std::size_t from) {
    while (reader.specials[reader.special] < from) {
        ++reader.special;
    }
    return reader.specials[reader.special];
}

// Reads the next block of bytes from the file or the piece; false when there are none.
bool Refill() {
    if (reader.ended) {
        return false;
    }
    reader.next = 0;
    if (reader.file == nullptr) {
        reader.end = std::min(reader.piece.size(), reader.blockSize);
        std::memcpy(reader.block.data(), reader.piece.data(), reader.end);
        reader.piece.remove_prefix(reader.end);
    } else {
        // A signal that ends the run stops the reading between blocks, so that even a long
        // import ends within a moment of it; the universe then holds every display merged
        // so far.
        if (EndingSignalNoted() != 0) {
            reader.ended = true;
            reader.interrupted = true;
            reader.end = 0;
            return false;
        }
        reader.end = std::fread(reader.block.data(), 1, reader.blockSize, reader.file);
        if (reader.end == 0 && std::ferror(reader.file) != 0) {
            reader.readError = errno;
        }
    }
    if (reader.end == 0) {
        reader.ended = true;
        return false;
    }
    reader.scan();
    return true;
}

// Nothing after a Ctrl-Z is read.
void EndJournal() {
    reader.line->journalEnded = true;
    reader.ended = true;
    reader.next = reader.end;
}

// A control sequence (escape, "[", parameters, intermediates, final byte) at the reader's
// place that lies whole in the block, taken at once as its bytes one at a time would take
// it: removed, or a cursor-forward code made its blanks. Captures colour nearly every prompt
// so. False, with nothing taken, when the block ends inside it or a byte breaks it off: its
// bytes are then taken one at a time.
bool TakeWholeControlSequence(LineInProgress& line) {
    const unsigned char* bytes = reader.block.data();
    std::size_t at = reader.next + 1;
    if (at >= reader.end || bytes[at] != '[') {
        return false;
    }
    ++at;
    std::size_t forward = 0;
    bool digits = true;
    for (; at < reader.end && bytes[at] >= 0x30 && bytes[at] <= 0x3F; ++at) {
        if (bytes[at] <= '9') {
            forward = std::min(forward * 10 + (bytes[at] - '0'), KeptLength);
        } else {
            digits = false;
        }
    }
    const std::size_t parametersEnd = at;
    while (at < reader.end && bytes[at] >= 0x20 && bytes[at] <= 0x2F) {
        ++at;
    }
    if (at >= reader.end || bytes[at] < 0x40 || bytes[at] > 0x7E) {
        return false;
    }
    line.started = true;
    if (bytes[at] == 'C' && at == parametersEnd && digits) {
        const std::size_t blanks =
            std::min(std::max<std::size_t>(forward, 1), KeptLength - line.length);
        std::memset(line.text.data() + line.length, ' ', blanks);
        line.length += blanks;
    }
    reader.next = at + 1;
    return true;
}

// Builds the line that NextLines could not take whole from the block, byte by byte where
// the bytes need it and a run at a time where they do not. False when the bytes ran out
// before a line: a file's last line is given all the same, while a piece leaves its line
// under way for the next.
[[gnu::noinline]] bool BuildLine(std::string_view& text) {
    LineInProgress& line = *reader.line;
    for (;;) {
        if (reader.next == reader.end && !Refill()) {
            if (reader.file == nullptr && !reader.interrupted) {
                line.open = true;
                return false;
            }
            text = FinishLine(line);
            return line.started;
        }
        RunEffect run = OrdinaryRun(line);
        if (run != RunEffect::EachByteItsOwn) {
            std::size_t runEnd = FindSpecial(reader.next);
            std::size_t count = runEnd - reader.next;
            if (count != 0) {
                line.started = true;
                if (run == RunEffect::Kept) {
                    std::size_t taken = std::min(KeptLength - line.length, count);
                    std::memcpy(line.text.data() + line.length, reader.block.data() + reader.next,
                                taken);
                    line.length += taken;
                }
                reader.next = runEnd;
            }
            if (reader.next == reader.end) {
                continue;
            }
            if (run == RunEffect::Kept && reader.block[reader.next] == Escape &&
                TakeWholeControlSequence(line)) {
                continue;
            }
        }
        switch (TakeByte(line, reader.block[reader.next++])) {
        case ByteEffect::Taken:
            break;
        case ByteEffect::EndsLine:
            text = FinishLine(line);
            return true;
        case ByteEffect::EndsJournal:
            EndJournal();
            text = FinishLine(line);
            return true;
        }
    }
}

// Binds the reader to the journal's line and an empty block; the bytes come with the first
// Refill.
void StartReading(LineInProgress& line) {
    ChooseScan();
    reader.highSpecials = line.utf8 ? 128 : 32;
    reader.line = &line;
    reader.next = 0;
    reader.end = 0;
    // An empty block: whatever the journal before left in the list is not looked at.
    reader.specials[0] = 0;
    reader.special = 0;
    reader.ended = line.journalEnded;
    reader.interrupted = false;
    reader.readError = 0;
}

} // namespace

void StartLines(std::FILE* journal, LineInProgress& line) {
    reader.file = journal;
    reader.piece = {};
    StartReading(line);
}

void StartPiece(std::string_view bytes, LineInProgress& line) {
    reader.file = nullptr;
    reader.piece = bytes;
    StartReading(line);
}

std::size_t NextLines(JournalLine* lines, std::size_t room) {
    assert(room > 0);
    LineInProgress& line = *reader.line;
    if (line.journalEnded) {
        return 0;
    }
    // Nearly every line lies whole in the block with nothing to change in it and its line
    // end after it: it is taken from there, with the reader's place held here. The first
    // line that needs more ends the batch (no earlier view may point into a block read
    // again), or is built alone when it is the first. A line that the last piece left under
    // way is built on first.
    // Held here, not read from the reader again after each store of a view.
    const unsigned char* block = reader.block.data();
    const std::uint32_t* specials = reader.specials.data();
    const std::size_t end = reader.end;
    std::size_t next = reader.next;
    std::size_t at = reader.special;
    std::size_t count = 0;
    if (!line.open) {
        if (line.afterCarriageReturn && next != end) {
            line.afterCarriageReturn = false;
            next += block[next] == LineFeed ? 1 : 0;
        }
        while (specials[at] < next) {
            ++at;
        }
        while (count < room) {
            std::size_t lineEnd = specials[at];
            unsigned char endByte = block[lineEnd]; // the zero after the data at the end
            if (lineEnd == end || !EndsLineOrJournal(endByte)) {
                break;
            }
            lines[count++].text = std::string_view(reinterpret_cast<const char*>(block + next),
                                                   std::min(lineEnd - next, LongestLine));
            next = lineEnd + 1;
            ++at;
            if (endByte == CarriageReturn) {
                // A line feed is a special byte, so one right after is the next entry; the
                // zero after the data is none.
                if (block[next] == LineFeed) {
                    ++next;
                    ++at;
                } else if (next == end) {
                    line.afterCarriageReturn = true;
                }
            } else if (endByte == EndOfText) {
                EndJournal();
                return count;
            }
        }
        reader.next = next;
        reader.special = at;
        if (count != 0) {
            return count;
        }
        StartLine(line);
    }
    line.open = false;
    return BuildLine(lines[0].text) ? 1 : 0;
}

bool NextLine(JournalLine& line) {
    return NextLines(&line, 1) == 1;
}

int LineReadError() {
    return reader.readError;
}

bool LinesInterrupted() {
    return reader.interrupted;
}

std::vector<std::string> ReadLinesByteByByte(std::string_view journal, bool utf8) {
    std::vector<std::string> lines;
    LineInProgress line;
    line.utf8 = utf8;
    for (char character : journal) {
        ByteEffect effect = TakeByte(line, static_cast<unsigned char>(character));
        if (effect == ByteEffect::Taken) {
            continue;
        }
        lines.emplace_back(FinishLine(line));
        if (effect == ByteEffect::EndsJournal) {
            return lines;
        }
        StartLine(line);
    }
    if (line.started) {
        lines.emplace_back(FinishLine(line));
    }
    return lines;
}

bool LinesFollowOneAnother(const JournalLine* lines, std::size_t count) {
    for (std::size_t index = 0; index + 1 < count; ++index) {
        const std::string_view text = lines[index].text;
        // As addresses: nothing else is known of where the next line lies.
        const char* end = text.data() + text.size();
        const char* next = lines[index + 1].text.data();
        auto gap = reinterpret_cast<std::uintptr_t>(next) - reinterpret_cast<std::uintptr_t>(end);
        if (text.size() < LongestLine ? gap > 2 : gap > BlockCapacity) {
            return false;
        }
        std::string_view between(end, gap);
        std::size_t rest = between.find_first_of("\r\n");
        if (rest == std::string_view::npos || (rest != 0 && text.size() < LongestLine)) {
            return false;
        }
        std::string_view lineEnd = between.substr(rest);
        // A carriage return ends a line alone only when no line feed follows it.
        bool ended = lineEnd == "\n" || lineEnd == "\r\n" || (lineEnd == "\r" && *next != '\n');
        if (!ended ||
            std::any_of(
                between.begin(), between.begin() + static_cast<std::ptrdiff_t>(rest),
                [](char byte) { return IsSpecial(static_cast<unsigned char>(byte), false); })) {
            return false;
        }
    }
    return true;
}

void UseBaselineScan(bool baseline) {
    reader.baselineScanAsked = baseline;
}

void SetLineBlockSize(std::size_t size) {
    reader.blockSize = size == 0 ? BlockCapacity : std::min(size, BlockCapacity);
}

} // namespace zorbix
