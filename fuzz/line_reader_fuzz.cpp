// Each input read as a journal by NextLine and by NextLines in batches of several sizes, in
// blocks of several sizes so that lines, line ends and escape sequences run over the blocks'
// edges, handed over in pieces of those sizes as a followed journal grows, and byte by byte
// by the same rules: the lines must be the same.
#include "fuzz/fuzz_support.h"
#include "journal/line_reader.h"
#include "journal/line_reader_testing.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using namespace zorbix;

namespace {

// reading says how the lines were read.
[[noreturn]] void Fail(const std::string& reading, const std::string& message) {
    std::fprintf(stderr, "line reader fault: %s, %s\n", reading.c_str(), message.c_str());
    std::abort();
}

// What every line must be, whichever way it was read: at most LongestLine characters and
// no control character but the tab (bytes 128 to 159 too, outside a UTF-8 journal, and a
// C1 control written as UTF-8 in one).
void CheckLine(std::size_t number, std::string_view line, bool utf8) {
    if (line.size() > LongestLine) {
        Fail("byte by byte", "line " + std::to_string(number) + " has " +
                                 std::to_string(line.size()) + " characters");
    }
    for (std::size_t at = 0; at < line.size(); ++at) {
        auto byte = static_cast<unsigned char>(line[at]);
        bool c1 = utf8 && byte == 0xC2 && at + 1 < line.size() &&
                  static_cast<unsigned char>(line[at + 1]) >= 0x80 &&
                  static_cast<unsigned char>(line[at + 1]) <= 0x9F;
        if ((byte < 32 && byte != '\t') || byte == 127 || (!utf8 && byte >= 128 && byte <= 159) ||
            c1) {
            Fail("byte by byte", "line " + std::to_string(number) +
                                     " holds a control character: " + fuzz::Shown(line));
        }
    }
}

// The lines of the journal handed over in pieces of pieceSize bytes (0: one piece), then a
// line feed that ends its last line as the end of a file does.
std::vector<std::string> ReadInPieces(std::string_view journal, std::size_t pieceSize,
                                      std::size_t room, bool utf8) {
    std::vector<std::string> lines;
    LineInProgress progress;
    progress.utf8 = utf8;
    JournalLine batch[256];
    auto read = [&](std::string_view piece) {
        StartPiece(piece, progress);
        while (std::size_t count = NextLines(batch, room)) {
            if (!LinesFollowOneAnother(batch, count)) {
                Fail("in pieces of " + std::to_string(pieceSize),
                     "the lines of a batch do not follow one another");
            }
            for (std::size_t index = 0; index < count; ++index) {
                lines.emplace_back(batch[index].text);
            }
        }
    };
    const std::size_t size = pieceSize == 0 ? journal.size() : pieceSize;
    for (std::size_t at = 0; at < journal.size(); at += size) {
        read(journal.substr(at, size));
    }
    if (!journal.empty() && journal.back() != '\n' && journal.back() != '\r') {
        read("\n");
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view journal(reinterpret_cast<const char*>(data), size);
    // The inputs of odd length are read as UTF-8 journals.
    const bool utf8 = size % 2 == 1;
    std::vector<std::string> expected = ReadLinesByteByByte(journal, utf8);
    for (std::size_t number = 0; number < expected.size(); ++number) {
        CheckLine(number + 1, expected[number], utf8);
    }
    if (size == 0) {
        return 0; // fmemopen refuses an empty buffer
    }
    std::FILE* file = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    if (file == nullptr) {
        Fail("from memory", "fmemopen failed");
    }
    // One byte at a time, small blocks, one chunk of the scan and a byte either side of it,
    // and the whole input in one block (0).
    static constexpr std::size_t BlockSizes[] = {1, 2, 3, 7, 63, 64, 65, 200, 0};
    // NextLine alone (0), then NextLines in batches of one, a few and the parser's 256.
    static constexpr std::size_t Rooms[] = {0, 1, 3, 256};
    JournalLine batch[256];
    // Each way twice: with the processor's own scan of the blocks and with the baseline one.
    constexpr std::size_t Ways = std::size(BlockSizes) * std::size(Rooms);
    for (std::size_t run = 0; run < 2 * Ways; ++run) {
        std::size_t blockSize = BlockSizes[run % Ways / std::size(Rooms)];
        std::size_t room = Rooms[run % std::size(Rooms)];
        bool baseline = run >= Ways;
        std::string reading = "in blocks of " + std::to_string(blockSize) + " bytes" +
                              (room == 0 ? "" : ", batches of " + std::to_string(room)) +
                              (baseline ? ", the baseline scan" : "") + (utf8 ? ", UTF-8" : "");
        SetLineBlockSize(blockSize);
        UseBaselineScan(baseline);
        std::rewind(file);
        LineInProgress progress;
        progress.utf8 = utf8;
        StartLines(file, progress);
        std::vector<std::string> lines;
        if (room == 0) {
            JournalLine line;
            while (NextLine(line)) {
                lines.emplace_back(line.text);
            }
        } else {
            while (std::size_t count = NextLines(batch, room)) {
                if (count > room) {
                    Fail(reading,
                         std::to_string(count) + " lines in a batch of " + std::to_string(room));
                }
                if (!LinesFollowOneAnother(batch, count)) {
                    Fail(reading, "the lines of a batch of " + std::to_string(count) +
                                      " do not follow one another");
                }
                for (std::size_t index = 0; index < count; ++index) {
                    lines.emplace_back(batch[index].text);
                }
            }
        }
        if (!baseline && ReadInPieces(journal, blockSize, room == 0 ? 1 : room, utf8) != lines) {
            Fail(reading, "in pieces of that size the lines differ");
        }
        if (LineReadError() != 0) {
            Fail(reading, "a read error from memory");
        }
        for (std::size_t number = 0; number < lines.size() || number < expected.size(); ++number) {
            if (number == lines.size() || number == expected.size()) {
                Fail(reading, std::to_string(lines.size()) + " lines read, " +
                                  std::to_string(expected.size()) + " byte by byte");
            }
            if (lines[number] != expected[number]) {
                Fail(reading, "line " + std::to_string(number + 1) + " reads \"" +
                                  fuzz::Shown(lines[number]) + "\", byte by byte \"" +
                                  fuzz::Shown(expected[number]) + "\"");
            }
        }
    }
    SetLineBlockSize(0);
    UseBaselineScan(false);
    std::fclose(file);
    return 0;
}
