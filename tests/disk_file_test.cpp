#include "test_support.h"

#include "platform/disk_file.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

std::span<const std::uint8_t> Bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The universe file's magic, a counted string, and the PNG signature: the two kinds whose
// files a save replaces today.
constexpr std::string_view UniverseMagic = "\x06Zorbix";
constexpr std::string_view PngMagic("\x89PNG\r\n\x1a\n", 8);

TEST(DiskFileTest, AFileIsReplacedOnlyWhenEmptyOrOfItsKind) {
    const std::string dir = test::MakeTempDir();
    struct Case {
        const char* what;
        std::string_view magic;
        std::optional<std::string> content; // nullopt: nothing there
        ReplaceVerdict verdict;
    };
    const Case cases[] = {
        {"nothing there", UniverseMagic, std::nullopt, ReplaceVerdict::Replaceable},
        {"empty", UniverseMagic, "", ReplaceVerdict::Replaceable},
        {"the magic alone", UniverseMagic, "\x06Zorbix", ReplaceVerdict::Replaceable},
        {"a universe of any version", UniverseMagic, std::string("\x06Zorbix\x09\x01\0\0", 11),
         ReplaceVerdict::Replaceable},
        {"the magic cut short", UniverseMagic, "\x06Zorb", ReplaceVerdict::OtherKind},
        {"the name uncounted", UniverseMagic, "Zorbix notes", ReplaceVerdict::OtherKind},
        {"a text", UniverseMagic, "# my notes on the game\n", ReplaceVerdict::OtherKind},
        {"a PNG picture", PngMagic, std::string(PngMagic) + "IHDR", ReplaceVerdict::Replaceable},
        {"a universe in place of a picture", PngMagic, "\x06Zorbix\x05\x01",
         ReplaceVerdict::OtherKind},
        {"one byte of a picture", PngMagic, "\x89", ReplaceVerdict::OtherKind},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir + "/file" + std::to_string(++serial);
        if (c.content) {
            test::WriteFile(path, *c.content);
        }
        EXPECT_EQ(CheckReplaceable(path, Bytes(c.magic)), c.verdict);
        if (c.content) {
            EXPECT_EQ(test::ReadFile(path), *c.content); // only looked at
        }
    }
}

TEST(DiskFileTest, WhatCannotBeReadAsAFileIsUnreadableAndADanglingLinkIsNothing) {
    const std::string dir = test::MakeTempDir();
    const std::string pipe = dir + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0); // no writer: a wait at its open would be for ever
    const std::string dangling = dir + "/dangling";
    fs::create_symlink(dir + "/nowhere", dangling);
    const std::string linked = dir + "/linked";
    test::WriteFile(dir + "/text", "words\n");
    fs::create_symlink(dir + "/text", linked);
    EXPECT_EQ(CheckReplaceable(dir, Bytes(UniverseMagic)), ReplaceVerdict::Unreadable);
    EXPECT_EQ(CheckReplaceable(pipe, Bytes(UniverseMagic)), ReplaceVerdict::Unreadable);
    EXPECT_EQ(CheckReplaceable(dangling, Bytes(UniverseMagic)), ReplaceVerdict::Replaceable);
    EXPECT_EQ(CheckReplaceable(linked, Bytes(UniverseMagic)), ReplaceVerdict::OtherKind);
    if (geteuid() != 0) { // the superuser reads every file
        const std::string locked = dir + "/locked";
        test::WriteFile(locked, "\x06Zorbix");
        ASSERT_EQ(chmod(locked.c_str(), 0), 0);
        EXPECT_EQ(CheckReplaceable(locked, Bytes(UniverseMagic)), ReplaceVerdict::Unreadable);
    }
}

// The form for kinds that a fixed signature does not tell, such as a text document: the
// test sees the file's first bytes, no more than it asked for, and fewer in a short file.
TEST(DiskFileTest, AKindMayBeToldByATestOfTheFirstBytes) {
    const std::string dir = test::MakeTempDir();
    std::vector<std::string> seen;
    auto isOwnKind = [&seen](std::span<const std::uint8_t> head) {
        seen.emplace_back(head.begin(), head.end());
        return seen.back().find("<svg") != std::string::npos;
    };
    struct Case {
        std::string content;
        ReplaceVerdict verdict;
        std::string seen; // what the test was given; empty when it was not asked
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\">",
         ReplaceVerdict::Replaceable, "<?xml version=\"1.0\"?>\n<svg x"},
        {"<svg>", ReplaceVerdict::Replaceable, "<svg>"},
        {"{\"format\": \"zorbix-universe\"}", ReplaceVerdict::OtherKind,
         "{\"format\": \"zorbix-universe\""},
        {"", ReplaceVerdict::Replaceable, ""},
    };
    int serial = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.content);
        const std::string path = dir + "/picture" + std::to_string(++serial);
        test::WriteFile(path, c.content);
        seen.clear();
        EXPECT_EQ(CheckReplaceable(path, 28, isOwnKind), c.verdict);
        EXPECT_EQ(seen,
                  c.seen.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.seen});
    }
}

} // namespace
} // namespace zorbix
