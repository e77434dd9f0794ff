// Each input read as a journal by NextLine and by NextLines in batches of several sizes, in
// blocks of several sizes so that lines, line ends and escape sequences run over the blocks'
// edges, and byte by byte by the same rules: the lines must be the same.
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
// no control character but the tab (bytes 128 to 159 too, outside a UTF-8 journal).
void CheckLine(std::size_t number, std::string_view line, bool utf8) {
    if (line.size() > LongestLine) {
        Fail("byte by byte", "line " + std::to_string(number) + " has " +
                                 std::to_string(line.size()) + " characters");
    }
    for (char character : line) {
        auto byte = static_cast<unsigned char>(character);
        if ((byte < 32 && byte != '\t') || byte == 127 || (!utf8 && byte >= 128 && byte <= 159)) {
            Fail("byte by byte", "line " + std::to_string(number) +
                                     " holds a control character: " + fuzz::Shown(line));
        }
    }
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
    std::string_view batch[256];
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
        StartLines(file, utf8);
        std::vector<std::string> lines;
        if (room == 0) {
            std::string_view line;
            while (NextLine(line)) {
                lines.emplace_back(line);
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
                lines.insert(lines.end(), batch, batch + count);
            }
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
