#include "test_support.h"

#include "journal/line_reader.h"
#include "journal/line_reader_testing.h"

#include <cstddef>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace zorbix {
namespace {

// Block sizes that put a block's edge inside every line end and sequence somewhere, the
// edges of the scan's 64-byte chunks, and the reader's own block (0).
constexpr std::size_t BlockSizes[] = {1, 2, 3, 5, 63, 64, 65, 4096, 0};
// NextLine alone (0), and NextLines with a batch of one, a few and as many as the parser takes.
constexpr std::size_t Rooms[] = {0, 1, 3, 256};

class LineReaderTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::MakeTempDir();
    }
    void TearDown() override {
        SetLineBlockSize(0);
        UseBaselineScan(false);
    }

    // The lines NextLine gives for the journal, read in blocks of the given size; with a
    // room, those NextLines gives in batches of up to that many. The processor's own scan
    // of the blocks and the baseline one must find the same lines, and so must a reading of
    // the journal handed over in pieces of that size, as a followed journal grows.
    std::vector<std::string> Read(const std::string& journal, std::size_t blockSize,
                                  std::size_t room = 0) {
        UseBaselineScan(true);
        std::vector<std::string> baseline = ReadWithScan(journal, blockSize, room);
        UseBaselineScan(false);
        std::vector<std::string> lines = ReadWithScan(journal, blockSize, room);
        EXPECT_EQ(baseline, lines) << "the baseline scan reads other lines";
        EXPECT_EQ(ReadInPieces(journal, blockSize, room), lines)
            << "in pieces of " << blockSize << " bytes";
        return lines;
    }

    // The lines of the journal handed to the reader in pieces of pieceSize bytes (0: one
    // piece), then a line feed that ends its last line as the end of a file would.
    std::vector<std::string> ReadInPieces(const std::string& journal, std::size_t pieceSize,
                                          std::size_t room) {
        std::vector<std::string> lines;
        LineInProgress progress;
        progress.utf8 = utf8;
        std::vector<JournalLine> batch(std::max<std::size_t>(room, 1));
        auto read = [&](std::string_view piece) {
            StartPiece(piece, progress);
            while (std::size_t count = NextLines(batch.data(), batch.size())) {
                EXPECT_TRUE(LinesFollowOneAnother(batch.data(), count));
                for (std::size_t index = 0; index < count; ++index) {
                    lines.emplace_back(batch[index].text);
                }
            }
        };
        const std::size_t size =
            pieceSize == 0 ? std::max<std::size_t>(journal.size(), 1) : pieceSize;
        for (std::size_t at = 0; at < journal.size(); at += size) {
            read(std::string_view(journal).substr(at, size));
        }
        if (!journal.empty() && journal.back() != '\n' && journal.back() != '\r') {
            read("\n");
        }
        return lines;
    }

    std::vector<std::string> ReadWithScan(const std::string& journal, std::size_t blockSize,
                                          std::size_t room) {
        std::string path = dir + "/journal";
        test::WriteFile(path, journal);
        std::FILE* file = std::fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr);
        std::vector<std::string> lines;
        if (file == nullptr) {
            return lines;
        }
        SetLineBlockSize(blockSize);
        LineInProgress progress;
        progress.utf8 = utf8;
        StartLines(file, progress);
        if (room == 0) {
            JournalLine line;
            while (NextLine(line)) {
                lines.emplace_back(line.text);
            }
        } else {
            std::vector<JournalLine> batch(room);
            while (std::size_t count = NextLines(batch.data(), room)) {
                EXPECT_LE(count, room);
                EXPECT_TRUE(LinesFollowOneAnother(batch.data(), count));
                for (std::size_t index = 0; index < count; ++index) {
                    lines.emplace_back(batch[index].text);
                }
            }
        }
        EXPECT_EQ(LineReadError(), 0);
        std::fclose(file);
        return lines;
    }

    std::string dir;
    bool utf8 = false; // the journals are read as in a UTF-8 locale
};

TEST_F(LineReaderTest, LinesByTheRules) {
    struct Case {
        const char* what;
        std::string journal;
        std::vector<std::string> lines;
    };
    const std::string x254(254, 'x');
    const Case cases[] = {
        {"every line end", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"a line feed before a carriage return ends a line of its own", "a\n\rb", {"a", "", "b"}},
        {"a carriage return, then both", "a\r\r\nb", {"a", "", "b"}},
        {"a last line end", "a\r\n", {"a"}},
        {"nothing", "", {}},
        {"Ctrl-Z ends the journal", "a\rb\x1a-c\rd\r", {"a", "b"}},
        {"colour codes", "\x1b[1;32mGreen\x1b[0m \x1b[?25lon", {"Green on"}},
        {"strings to BEL or to escape and backslash",
         "\x1b]0;title\x07Name\x1bPq#0\x1b\\!\x1bXsos\x1b\\\x1b^pm\x07\x1b_apc\x1b\\.",
         {"Name!."}},
        {"a string that the line end cuts short", "A\x1b]2;cut\rB", {"A", "B"}},
        {"other escape sequences", "\x1b(0q\x1b(B\x1b=\x1b#8z", {"qz"}},
        {"control characters but the tab",
         std::string("a\x01-b\x7f-c\td\0e", 11),
         {"a?-b?-c\td?e"}},
        {"escapes that begin no sequence", "a\x1b\rb\x1b[1\x01x", {"a?", "b?[1?x"}},
        {"only the first 255 characters",
         std::string(300, 'y') + "\rz",
         {std::string(255, 'y'), "z"}},
        {"the limit counts the cleaned line", x254 + "\x1b[31myz\r", {x254 + "y"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadLinesByteByByte(c.journal), c.lines);
        for (std::size_t blockSize : BlockSizes) {
            for (std::size_t room : Rooms) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", batches of " +
                             std::to_string(room));
                EXPECT_EQ(Read(c.journal, blockSize, room), c.lines);
            }
        }
    }
}

TEST_F(LineReaderTest, EightBitControlsAndWellFormedUtf8) {
    // Bytes 128 to 159 are control characters; in a UTF-8 locale those of a well-formed
    // sequence are text.
    struct Case {
        const char* what;
        std::string journal;
        std::string inOtherLocales;
        std::string inUtf8;
    };
    const std::string x253(253, 'x');
    const Case cases[] = {
        {"a port name that would retitle the terminal",
         "\x9d"
         "2;TITLE\x9c\x9b"
         "7m",
         "?2;TITLE??7m", "?2;TITLE??7m"},
        {"a letter whose bytes are all above 159", "caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
        {"a dash of three bytes",
         "a\xe2\x80\x94"
         "b",
         "a\xe2??b",
         "a\xe2\x80\x94"
         "b"},
        {"a sequence broken off", "\xe2\x80x", "\xe2?x", "\xe2?x"},
        {"an overlong form", "\xc0\x80", "\xc0?", "\xc0?"},
        {"a surrogate", "\xed\xa0\x80", "\xed\xa0?", "\xed\xa0?"},
        {"beyond the last character", "\xf4\x90\x80\x80", "\xf4???", "\xf4???"},
        {"four bytes", "\xf0\x9f\x9a\x80", "\xf0???", "\xf0\x9f\x9a\x80"},
        {"a sequence that the limit cuts is judged whole", x253 + "\xe2\x80\x94", x253 + "\xe2?",
         x253 + "\xe2\x80"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool inUtf8 : {false, true}) {
            SCOPED_TRACE(inUtf8 ? "UTF-8" : "another character set");
            utf8 = inUtf8;
            const std::vector<std::string> lines{inUtf8 ? c.inUtf8 : c.inOtherLocales};
            EXPECT_EQ(ReadLinesByteByByte(c.journal, inUtf8), lines);
            for (std::size_t blockSize : {std::size_t{1}, std::size_t{3}, std::size_t{0}}) {
                EXPECT_EQ(Read(c.journal, blockSize, 256), lines) << blockSize;
            }
        }
    }
}

TEST_F(LineReaderTest, CursorForwardPaddingBecomesBlanks) {
    struct Case {
        std::string journal;
        std::string line;
    };
    const std::string x254(254, 'x');
    const Case cases[] = {
        {"Sector\x1b[2C: 77", "Sector  : 77"},
        {"a\x1b[Cb", "a b"},             // no number: one blank
        {"a\x1b[0Cb", "a b"},            // 0 too
        {"a\x1b[003Cb", "a   b"},        // leading zeros
        {"a\x1b[3;1Cb", "ab"},           // not a number alone: removed as other codes are
        {"a\x1b[2 Cb", "ab"},            // an intermediate byte: another code
        {"a\x1b[2Db", "ab"},             // cursor back
        {x254 + "\x1b[5Cz", x254 + " "}, // the limit counts the blanks
        {"a\x1b[99999Cb", "a" + std::string(254, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.journal);
        EXPECT_EQ(ReadLinesByteByByte(c.journal), std::vector<std::string>{c.line});
        for (std::size_t blockSize : {std::size_t{1}, std::size_t{2}, std::size_t{0}}) {
            EXPECT_EQ(Read(c.journal, blockSize, 256), std::vector<std::string>{c.line})
                << blockSize;
        }
    }
}

TEST_F(LineReaderTest, AJournalInPiecesGivesTheLinesItWouldGiveWhole) {
    // Every line end, an escape sequence and a UTF-8 sequence under way where a piece ends,
    // a carriage return whose line feed begins the next piece, and a Ctrl-Z after which
    // nothing is read.
    const std::string journal = "a\r\nb\x1b[1mc\rd\ne\xe2\x80\x94\r\r\nf\x1b]0;t\x07g\n\x1ah\ni";
    const std::vector<std::string> whole = ReadLinesByteByByte(journal, true);
    ASSERT_EQ(whole, (std::vector<std::string>{"a", "bc", "d", "e\xe2\x80\x94", "", "fg", ""}));
    for (std::size_t first = 0; first <= journal.size(); ++first) {
        for (std::size_t second = first; second <= journal.size(); second += 3) {
            SCOPED_TRACE(std::to_string(first) + ", " + std::to_string(second));
            LineInProgress progress;
            progress.utf8 = true;
            std::vector<std::string> lines;
            for (std::string_view piece : {std::string_view(journal).substr(0, first),
                                           std::string_view(journal).substr(first, second - first),
                                           std::string_view(journal).substr(second)}) {
                StartPiece(piece, progress);
                JournalLine line;
                while (NextLine(line)) {
                    lines.emplace_back(line.text);
                }
            }
            EXPECT_EQ(lines, whole);
        }
    }
}

// A line's end is what gives it: a piece that ends inside a line gives nothing of it, however
// long the line grows over later pieces, and then its first 255 characters as cleaned.
TEST_F(LineReaderTest, InPiecesALineOfAnyLengthIsGivenAtItsEnd) {
    std::string codes;
    while (codes.size() < 100 * 1024) {
        codes += "\x1b[0m\x1b]0;t\x07";
    }
    const std::string journal = codes + "Sector  : 12" + codes + std::string(300, 'x') + "\r\nW\n";
    const std::string cleaned = ("Sector  : 12" + std::string(300, 'x')).substr(0, LongestLine);
    ASSERT_EQ(ReadLinesByteByByte(journal), (std::vector<std::string>{cleaned, "W"}));
    for (std::size_t pieceSize : {std::size_t{1000}, std::size_t{4096}, journal.size()}) {
        SCOPED_TRACE(pieceSize);
        LineInProgress progress;
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < journal.size(); at += pieceSize) {
            StartPiece(std::string_view(journal).substr(at, pieceSize), progress);
            JournalLine line;
            while (NextLine(line)) {
                EXPECT_GE(at + pieceSize, journal.size() - 4) << "a line given before its end";
                lines.emplace_back(line.text);
            }
        }
        EXPECT_EQ(lines, (std::vector<std::string>{cleaned, "W"}));
    }
}

TEST_F(LineReaderTest, TheSampleJournalReadsAsByteByByteWithEveryLineEnd) {
    std::string sample = test::ReadFile(test::SamplePath("sample.Zbx"));
    ASSERT_GT(sample.size(), 10000U);
    std::string lineFeeds;
    std::string carriageReturns;
    for (std::size_t at = 0; at < sample.size(); ++at) {
        if (sample.compare(at, 2, "\r\n") == 0) {
            lineFeeds += '\n';
            carriageReturns += '\r';
            ++at;
        } else {
            lineFeeds += sample[at];
            carriageReturns += sample[at];
        }
    }
    for (const std::string* journal : {&sample, &lineFeeds, &carriageReturns}) {
        std::vector<std::string> expected = ReadLinesByteByByte(*journal);
        ASSERT_GT(expected.size(), 1000U);
        for (std::size_t blockSize : BlockSizes) {
            for (std::size_t room : Rooms) {
                SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", batches of " +
                             std::to_string(room));
                EXPECT_EQ(Read(*journal, blockSize, room), expected);
            }
        }
    }
}

// A journal started while the one before was read only in part, or up to a Ctrl-Z, gives
// its own lines only, with nothing left of the one before.
TEST_F(LineReaderTest, AJournalStartedBeforeTheLastOneEndedReadsOnlyItsOwnLines) {
    const std::string second = dir + "/second";
    test::WriteFile(second, "XYZ\nW\n");
    for (const std::string& first : {std::string("AB\nCD\nEF\n"), std::string("AB\x1a"
                                                                              "CD\n")}) {
        SCOPED_TRACE(first);
        const std::string path = dir + "/first";
        test::WriteFile(path, first);
        std::FILE* unfinished = std::fopen(path.c_str(), "rb");
        std::FILE* next = std::fopen(second.c_str(), "rb");
        ASSERT_NE(unfinished, nullptr);
        ASSERT_NE(next, nullptr);
        LineInProgress unfinishedLine;
        StartLines(unfinished, unfinishedLine);
        JournalLine line;
        ASSERT_TRUE(NextLine(line));
        EXPECT_EQ(line.text, "AB");
        LineInProgress nextLine;
        StartLines(next, nextLine);
        std::vector<std::string> lines;
        while (NextLine(line)) {
            lines.emplace_back(line.text);
        }
        EXPECT_EQ(lines, (std::vector<std::string>{"XYZ", "W"}));
        std::fclose(unfinished);
        std::fclose(next);
    }
}

// Several of the reader's own blocks, with a line end, an escape sequence and a long line
// across each of their edges, the rest a mix of every kind of byte the rules know.
TEST_F(LineReaderTest, AJournalOfSeveralBlocksReadsAsByteByByte) {
    constexpr std::size_t Block = 64 * 1024;
    const std::string pieces[] = {"Sector  : 12",
                                  "Warps to Sector(s) : 3 - 4",
                                  "\r\n",
                                  "\n",
                                  "\r",
                                  "\x1b[31m",
                                  "\x1b]0;title\x07",
                                  "\x01",
                                  "\x7f",
                                  std::string(300, 'x'),
                                  "\t",
                                  " "};
    std::mt19937 random(7); // the same journal every run
    std::string journal;
    while (journal.size() < 3 * Block + 500) {
        journal += pieces[random() % std::size(pieces)];
    }
    journal.replace(Block - 1, 2, "\r\n");
    journal.replace(2 * Block - 2, 5, "\x1b[1mA");
    journal.replace(3 * Block - 100, 300, std::string(300, 'y'));
    const std::vector<std::string> expected = ReadLinesByteByByte(journal);
    ASSERT_GT(expected.size(), 1000U);
    for (std::size_t blockSize : {std::size_t{0}, std::size_t{4096}}) {
        for (std::size_t room : Rooms) {
            SCOPED_TRACE("blocks of " + std::to_string(blockSize) + ", batches of " +
                         std::to_string(room));
            EXPECT_EQ(Read(journal, blockSize, room), expected);
        }
    }
}

} // namespace
} // namespace zorbix
