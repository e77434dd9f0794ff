/*
 * Checks that WritePngPicture either leaves a complete new picture at the path or leaves the
 * folder as it was. The tests write small pixel arrays into a fresh temporary folder, read the
 * result back with ReadPng, and compare both the file's bytes and the folder's list of names.
 * Refusals are provoked by a file size limit, impossible paths, contents that are not PNG and a
 * library that cannot be found. The library name set by UsePngLibrary is shared by all the tests,
 * so the fixture puts it back after each one.
 */
#include "test_support.h"

#include "graphics/graphics.h"
#include "graphics/picture_file.h"
#include "graphics/picture_file_testing.h"

#include <gmock/gmock.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

// Comparing the whole set of names also shows a temporary file left behind under a name the test
// could not predict. A set is used because a directory iterator gives its entries in no particular
// order. Subfolders appear by name only and are not entered.
std::set<std::string> FolderContent(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Every colour number in turn along the rows, so that neighbours always differ; the odd
// width leaves half a byte over at each row's end of a four-bit image.
// How every PNG file begins.
constexpr std::string_view PngSignature("\x89PNG\r\n\x1a\n", 8);

// Since 7 and 16 share no factor, sixteen pixels in a row take each number from 0 to 15 once. Row
// 0 starts 0, 7, 14, 5 and row 1 starts 3, 10, 1, 8, so swapped or shifted rows would not compare
// equal.
std::vector<std::uint8_t> Stripes(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 3) % 16));
        }
    }
    return pixels;
}

class PictureFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::MakeTempDir();
    }
    // Runs even when a failed ASSERT has left the test early, so a test that names an absent
    // library cannot spoil the ones after it.
    void TearDown() override {
        UsePngLibrary("libpng16.so.16");
    }
    std::string dir;
};

TEST_F(PictureFileTest, WritesAPaletteImageOfTheStandardColoursThatReadsBackPixelForPixel) {
    const std::vector<std::uint8_t> pixels = Stripes(37, 5);
    std::string reason;
    ASSERT_TRUE(WritePngPicture(dir + "/p.png", pixels, 37, 5, reason)) << reason;

    test::PngPicture picture = test::ReadPng(dir + "/p.png");
    ASSERT_EQ(picture.problem, "");
    EXPECT_EQ(picture.width, 37);
    EXPECT_EQ(picture.height, 5);
    EXPECT_TRUE(picture.palette);
    EXPECT_EQ(picture.bitDepth, 4); // sixteen colours need no more
    EXPECT_EQ(picture.colours,
              std::vector<std::uint32_t>(StandardColours.begin(), StandardColours.end()));
    EXPECT_EQ(picture.pixels, pixels);
    EXPECT_EQ(FolderContent(dir), std::set<std::string>{"p.png"});
}

TEST_F(PictureFileTest, AnExistingFileIsReplacedWholeOnlyWhenThePictureIsWritten) {
    const std::string path = dir + "/p.png";
    // An earlier picture: only an empty file or a PNG picture gives way to a new one.
    const std::string earlier = std::string(PngSignature) + std::string(20000, 'e');
    test::WriteFile(path, earlier);
    // Random-looking pixels compress badly, so the image is far larger than the limit.
    std::vector<std::uint8_t> noise(200 * 200);
    // The fixed seed gives the same noise on every run. Unsigned arithmetic wraps at 32 bits by
    // definition, and the colour comes from the upper bits because the low bits of such a
    // generator repeat after a few steps.
    std::uint32_t seed = 12345;
    for (std::uint8_t& pixel : noise) {
        seed = seed * 1103515245u + 12345u;
        pixel = static_cast<std::uint8_t>((seed >> 16) % 16);
    }

    // A process of its own is needed because the lowered hard limit could not be raised again
    // without privileges, and it would hold for the later tests too. At four bits each, the 40000
    // pixels come to about 20000 bytes, well over the limit of 4000.
    test::ChildResult child = test::InChild([&] {
        // By default this signal ends the process at the first write past the limit. Ignored, it
        // lets the write fail with EFBIG, which is the reason expected below.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4000, 4000};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string reason;
        // The brackets make the reason follow either word; without them it would be joined to
        // "refused: " alone.
        return (WritePngPicture(path, noise, 200, 200, reason) ? "written" : "refused: ") + reason;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_EQ(child.report, "refused: " + std::string(std::strerror(EFBIG)));
    EXPECT_EQ(test::ReadFile(path), earlier);
    EXPECT_EQ(FolderContent(dir), std::set<std::string>{"p.png"});

    // The same picture without the limit must succeed, which shows that the refusal came from the
    // limit and not from the pixels.
    std::string reason;
    ASSERT_TRUE(WritePngPicture(path, noise, 200, 200, reason)) << reason;
    test::PngPicture picture = test::ReadPng(path);
    ASSERT_EQ(picture.problem, "");
    EXPECT_EQ(picture.pixels, noise);
    EXPECT_EQ(FolderContent(dir), std::set<std::string>{"p.png"});
}

TEST_F(PictureFileTest, ATargetThatCannotBeWrittenLeavesNoFile) {
    fs::create_directory(dir + "/folder");
    struct Case {
        std::string path;
        std::string reason;
    };
    // An existing folder cannot be replaced by a file, and a missing parent folder is not created
    // on the way.
    const Case cases[] = {
        {dir + "/folder", std::strerror(EISDIR)},
        {dir + "/missing/p.png", std::strerror(ENOENT)},
    };
    const std::vector<std::uint8_t> pixels = Stripes(8, 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string reason;
        EXPECT_FALSE(WritePngPicture(c.path, pixels, 8, 8, reason));
        EXPECT_EQ(reason, c.reason);
    }
    EXPECT_EQ(FolderContent(dir), std::set<std::string>{"folder"});
    EXPECT_EQ(FolderContent(dir + "/folder"), std::set<std::string>{});
}

TEST_F(PictureFileTest, AFileThatIsNoPictureIsKept) {
    const std::vector<std::uint8_t> pixels = Stripes(8, 8);
    // The second content is only the first four of the eight signature bytes, so a file that
    // merely begins like a PNG is kept as well.
    for (const std::string& earlier :
         {std::string("\x06Zorbix\x05"), std::string("\x89PNG"), std::string("notes")}) {
        SCOPED_TRACE(testing::PrintToString(earlier));
        const std::string path = dir + "/p.png";
        test::WriteFile(path, earlier);
        std::string reason;
        EXPECT_FALSE(WritePngPicture(path, pixels, 8, 8, reason));
        EXPECT_EQ(reason, "not a PNG picture");
        EXPECT_EQ(test::ReadFile(path), earlier);
        EXPECT_EQ(FolderContent(dir), std::set<std::string>{"p.png"});
    }
    // An empty file holds nothing that could be lost, so it is replaced although it has no
    // signature.
    test::WriteFile(dir + "/p.png", "");
    std::string reason;
    EXPECT_TRUE(WritePngPicture(dir + "/p.png", pixels, 8, 8, reason)) << reason;
    EXPECT_EQ(test::ReadPng(dir + "/p.png").problem, "");
}

TEST_F(PictureFileTest, WithoutTheLibraryNothingIsWrittenAndTheReasonSaysSo) {
    const std::string path = dir + "/p.png";
    // An earlier picture, which a new one could replace.
    test::WriteFile(path, std::string(PngSignature) + "earlier");
    UsePngLibrary("libzorbix-absent-png.so.16");
    std::string reason;
    EXPECT_FALSE(WritePngPicture(path, Stripes(8, 8), 8, 8, reason));
    // The rest of the message depends on the system's loader, so only the fixed beginning and the
    // library's name are compared.
    EXPECT_THAT(reason, testing::StartsWith("PNG library not available: "));
    EXPECT_THAT(reason, testing::HasSubstr("libzorbix-absent-png.so.16"));
    EXPECT_EQ(test::ReadFile(path), std::string(PngSignature) + "earlier");
    EXPECT_EQ(FolderContent(dir), std::set<std::string>{"p.png"});

    // A failed load must not be remembered: once a usable name is set, the next call in the same
    // process writes the picture.
    UsePngLibrary("libpng16.so.16");
    EXPECT_TRUE(WritePngPicture(path, Stripes(8, 8), 8, 8, reason)) << reason;
}

} // namespace
} // namespace zorbix
