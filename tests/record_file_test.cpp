/*
 * Checks the bytes that the record file calls leave on disk and the values they read back. No
 * handle is passed: OpenRead or OpenWrite picks the file, the Read and Write calls move through it
 * in order, and Close ends it. Contents are prepared and compared with separate test helpers, so a
 * mistake shared by writer and reader still shows. Output() hands over what the console got since
 * it was last asked, so an empty result later in a test means nothing new was said.
 */
#include "test_support.h"

#include "terminal/terminal_testing.h"
#include "universe/record_file.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

std::string AsText(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

class RecordFileTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir = test::MakeTempDir();
    }

    std::string PathOf(const std::string& name) const {
        return dir + "/" + name;
    }

    // Sizes of the files in the folder other than the named one, that is of the new file
    // being written beside its target. The new file may have no name yet, so the files
    // this process holds open are looked at as well as the folder's entries.
    std::vector<std::uintmax_t> SizesBeside(const std::string& name) const {
        std::vector<std::uintmax_t> sizes;
        fs::path target = PathOf(name);
        // The closing slash keeps a folder whose name merely begins the same from matching:
        // "/tmp/a/" is no prefix of "/tmp/ab/x".
        std::string folder = target.parent_path().string() + "/";
        for (const fs::directory_entry& entry : fs::directory_iterator(target.parent_path())) {
            if (entry.path() != target) {
                sizes.push_back(entry.file_size());
            }
        }
        for (const fs::directory_entry& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            std::string opened = fs::read_symlink(entry.path(), error).string();
            if (!error && opened.starts_with(folder) && opened.ends_with(" (deleted)")) {
                // The size is taken through the descriptor's entry, since the link's text names no
                // path that exists.
                sizes.push_back(fs::file_size(entry.path()));
            }
        }
        return sizes;
    }

    Bytes Written(const std::string& name, const std::vector<std::int16_t>& words) {
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(OpenWrite(PathOf(name)));
        for (std::int16_t word : words) {
            WriteWord(word);
        }
        EXPECT_TRUE(Close());
        std::string content = test::ReadFile(PathOf(name));
        return Bytes(content.begin(), content.end());
    }

    std::string dir;
};

TEST_F(RecordFileTest, BytesReachTheDiskInWholeBlocksAndTheRestAtClose) {
    struct Case {
        int count;
        std::uintmax_t onDiskBeforeClose;
    };
    // Of 513 bytes the first 512 go to disk as a block and the last one waits for Close. At
    // exactly 512 the block goes out at once, without waiting for one byte more.
    const Case cases[] = {{0, 0}, {1, 0}, {511, 0}, {512, 512}, {513, 512}, {1025, 1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        std::string name = std::to_string(c.count) + "/blocks";
        // A folder for each count keeps the files of earlier cases out of SizesBeside.
        fs::create_directory(PathOf(std::to_string(c.count)));
        ASSERT_TRUE(OpenWrite(PathOf(name)));
        std::string expected;
        for (int index = 0; index < c.count; ++index) {
            // 251 does not divide 512, so the blocks differ: byte 512 is 10, not 0 again, and a
            // block repeated or out of order would show.
            WriteByte(static_cast<std::uint8_t>(index % 251));
            expected.push_back(static_cast<char>(index % 251));
        }
        // The list holds one size, so this also asks that there is just one new file, even for
        // count 0, where nothing has been written to it.
        EXPECT_EQ(SizesBeside(name), std::vector<std::uintmax_t>{c.onDiskBeforeClose});
        EXPECT_FALSE(fs::exists(PathOf(name))); // in place only once complete
        EXPECT_TRUE(Close());
        EXPECT_EQ(test::ReadFile(PathOf(name)), expected);
        EXPECT_TRUE(SizesBeside(name).empty());
    }
    EXPECT_EQ(Output(), "");
}

TEST_F(RecordFileTest, WordsAreBigEndianTwosComplement) {
    struct Case {
        std::int16_t value;
        Bytes bytes;
    };
    // 300 is 1 * 256 + 44, hence 01 2C; -28 is stored as 65536 - 28 = 65508, hence FF E4.
    const std::vector<Case> cases = {{1, {0x00, 0x01}},      {300, {0x01, 0x2C}},
                                     {-1, {0xFF, 0xFF}},     {-28, {0xFF, 0xE4}},
                                     {-32768, {0x80, 0x00}}, {32767, {0x7F, 0xFF}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(Written("word", {c.value}), c.bytes);
        ASSERT_TRUE(OpenRead(PathOf("word")));
        EXPECT_EQ(ReadWord(), c.value);
        EXPECT_TRUE(Close());
    }
}

TEST_F(RecordFileTest, StringsAndCharactersRoundTrip) {
    struct Case {
        std::string text;
        Bytes bytes;
    };
    const std::vector<Case> cases = {
        {"abc", {0x03, 0x61, 0x62, 0x63}},
        {"", {0x00}},
        {"\xE9\x80", {0x02, 0xE9, 0x80}}, // 8-bit characters pass unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(OpenWrite(PathOf("text")));
        WriteString(c.text);
        // The character directly behind the string shows that ReadString takes the length byte and
        // just that many characters; one too many or too few and ReadChar would miss it.
        WriteChar('\xFE');
        ASSERT_TRUE(Close());
        Bytes expected = c.bytes;
        expected.push_back(0xFE);
        EXPECT_EQ(test::ReadFile(PathOf("text")), AsText(expected));

        ASSERT_TRUE(OpenRead(PathOf("text")));
        EXPECT_EQ(ReadString(), c.text);
        EXPECT_EQ(ReadChar(), '\xFE');
        EXPECT_TRUE(Close());
    }
}

TEST_F(RecordFileTest, FileSizeLeavesTheReadPositionAlone) {
    test::WriteFile(PathOf("sized"), std::string("\x01\x02\x03\x04\x05", 5));
    ASSERT_TRUE(OpenRead(PathOf("sized")));
    EXPECT_EQ(ReadByte(), 1);
    // The whole size, not the 4 bytes left; the next word must still start at the second byte.
    EXPECT_EQ(FileSizeOf(), 5);
    EXPECT_EQ(ReadWord(), 0x0203);
    EXPECT_TRUE(Close());
}

TEST_F(RecordFileTest, AnEmptyFileIsRefusedWithItsName) {
    test::WriteFile(PathOf("empty"), "");
    EXPECT_FALSE(OpenRead(PathOf("empty")));
    EXPECT_EQ(Output(), "(1)Not enough data in file " + PathOf("empty") + "\n");
}

TEST_F(RecordFileTest, OpensThatFailSayNothing) {
    test::WriteFile(PathOf("plain"), "x");
    fs::create_directory(PathOf("folder"));
    for (const std::string& name : {std::string(), PathOf("missing"), PathOf("folder")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(OpenRead(name));
    }
    // "plain/under" has a file where its folder should be, and "missing/under" has no folder at
    // all.
    for (const std::string& name :
         {std::string(), PathOf("folder"), PathOf("plain/under"), PathOf("missing/under")}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(OpenWrite(name));
    }
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(test::ReadFile(PathOf("plain")), "x");
    EXPECT_TRUE(fs::is_empty(PathOf("folder")));
}

// Run in a fresh process each, so that the child's exit leaves the parent's folders alone.
// Running out of data no longer ends the run: the caller decides what a short file means.
TEST_F(RecordFileTest, ReadingPastTheEndIsReportedOnceAndGivesZeros) {
    // 3 ends inside a block, 512 exactly at the end of one.
    for (int size : {3, 512}) {
        SCOPED_TRACE(size);
        std::string data;
        for (int index = 0; index < size; ++index) {
            data.push_back(static_cast<char>(index * 7 % 256));
        }
        test::WriteFile(PathOf("data"), data);
        ASSERT_TRUE(OpenRead(PathOf("data")));
        for (int index = 0; index < size; ++index) {
            ASSERT_EQ(ReadByte(), static_cast<std::uint8_t>(data[index])) << index;
        }
        // Taking the last byte is not yet running out; the flag goes up with the first read beyond
        // it.
        EXPECT_FALSE(DataRanOut());
        EXPECT_EQ(Output(), "");
        EXPECT_EQ(ReadByte(), 0);
        EXPECT_TRUE(DataRanOut());
        EXPECT_EQ(ReadWord(), 0);
        EXPECT_EQ(ReadString(), "");
        EXPECT_EQ(Output(), "(2)Not enough data in file\n");
        EXPECT_TRUE(Close());
    }
}

TEST_F(RecordFileTest, AStringLongerThanTheRestGivesWhatRemained) {
    // The length says 5 but three characters follow. The literal is split because a hex escape
    // takes in every hex digit after it, and a, b and c are such digits.
    test::WriteFile(PathOf("cut"), "\x05"
                                   "abc");
    ASSERT_TRUE(OpenRead(PathOf("cut")));
    EXPECT_EQ(ReadString(), "abc");
    EXPECT_TRUE(DataRanOut());
    EXPECT_EQ(Output(), "(2)Not enough data in file\n");
    EXPECT_TRUE(Close());

    // The next file starts afresh.
    test::WriteFile(PathOf("whole"), "\x02"
                                     "ab");
    ASSERT_TRUE(OpenRead(PathOf("whole")));
    EXPECT_EQ(ReadString(), "ab");
    EXPECT_FALSE(DataRanOut());
    EXPECT_TRUE(Close());
    EXPECT_EQ(Output(), "");
}

// A read error no longer ends the run here: it is reported and the caller decides.
TEST_F(RecordFileTest, AReadErrorIsReportedAndStopsTheReading) {
    // The process's own memory file cannot be read at address 0: the read fails with EIO.
    EXPECT_FALSE(OpenRead("/proc/self/mem"));
    // The open itself was refused, so a read is already tried inside OpenRead, and its failure can
    // still be asked about afterwards.
    EXPECT_TRUE(ReadFailed());
    EXPECT_FALSE(ReadInterrupted());
    EXPECT_EQ(Output(), "I/O error reading /proc/self/mem: Input/output error.\n");
    test::WriteFile(PathOf("ab"), "\x01\x02");
    ASSERT_TRUE(OpenRead(PathOf("ab")));
    EXPECT_FALSE(ReadFailed()); // a new file starts afresh
    EXPECT_EQ(ReadWord(), 0x0102);
    EXPECT_TRUE(Close());
}

} // namespace
} // namespace zorbix
