#include "test_support.h"

#include "system/disk_file.h"
#include "system/disk_file_testing.h"

#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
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

// A path of exactly `length` bytes, in folders nested inside dir that are made here; its
// last name is long too, as a universe's name may be.
std::string PathOfLength(const std::string& dir, std::size_t length) {
    std::string path = dir;
    const std::size_t lastName = 120;
    while (path.size() + 1 + 250 + 1 + lastName < length) {
        path += "/" + std::string(250, 'd');
        fs::create_directory(path);
    }
    const std::size_t rest = length - path.size() - 1 - 1 - lastName;
    path += "/" + std::string(rest, 'e');
    fs::create_directory(path);
    path += "/" + std::string(lastName - 4, 'u') + ".Unv";
    return path;
}

std::set<std::string> FolderContent(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Writes a new file in place of target and says why when it could not.
std::string Save(const std::string& target, std::string_view content, bool keepExisting) {
    DiskFile file;
    std::string reason;
    if (!CreateReplacement(file, target, reason, keepExisting)) {
        return "create: " + reason;
    }
    if (!WriteBlock(file, Bytes(content).data(), content.size(), reason)) {
        DiscardReplacement(file);
        return "write: " + reason;
    }
    if (!CommitReplacement(file, reason)) {
        return "commit: " + reason;
    }
    return "";
}

// Saves as on a file system with unnamed new files and as on one without: the new file's
// name is hidden beside its target then.
class DiskFileSaveTest : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        UseUnnamedFiles(GetParam());
    }
    void TearDown() override {
        UseUnnamedFiles(true);
    }
};

// A whole path just inside the system's limit: the new file's name beside the target is
// given relative to its folder, so a save and a rescue work as they do anywhere else.
TEST_P(DiskFileSaveTest, ATargetWhosePathIsNearTheLimitIsSavedAndRescued) {
    const std::string target = PathOfLength(test::MakeTempDir(), PATH_MAX - 6);
    ASSERT_EQ(target.size(), static_cast<std::size_t>(PATH_MAX - 6));
    const std::string folder = target.substr(0, target.rfind('/'));
    test::WriteFile(target, "earlier");
    ASSERT_EQ(test::ReadFile(target), "earlier");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);

    EXPECT_EQ(Save(target, "renewed", false), "");
    EXPECT_EQ(test::ReadFile(target), "renewed");
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u); // the replaced file's mode

    // A rescue beside it never replaces a file, not even here.
    const std::string rescue = target + ".save";
    EXPECT_EQ(Save(rescue, "rescued", true), "");
    EXPECT_EQ(test::ReadFile(rescue), "rescued");
    EXPECT_EQ(Save(rescue, "again", true), std::string("commit: ") + std::strerror(EEXIST));
    EXPECT_EQ(test::ReadFile(rescue), "rescued");

    const std::string base = target.substr(folder.size() + 1);
    EXPECT_EQ(FolderContent(folder), (std::set<std::string>{base, base + ".save"}));
}

TEST_P(DiskFileSaveTest, ADiscardedOrRefusedSaveLeavesNothingBehind) {
    const std::string dir = test::MakeTempDir();
    const std::string target = dir + "/game.Unv";
    test::WriteFile(target, "earlier");
    DiskFile file;
    std::string reason;
    ASSERT_TRUE(CreateReplacement(file, target, reason)) << reason;
    ASSERT_TRUE(WriteBlock(file, Bytes("half").data(), 4, reason)) << reason;
    DiscardReplacement(file);
    EXPECT_EQ(test::ReadFile(target), "earlier");
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"game.Unv"}));

    struct Case {
        std::string target;
        std::string reason;
    };
    const Case cases[] = {
        {dir, std::string("create: ") + std::strerror(EISDIR)},
        {dir + "/missing/game.Unv", std::string("create: ") + std::strerror(ENOENT)},
        {dir + "/game.Unv/inside", std::string("create: ") + std::strerror(ENOTDIR)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Save(c.target, "x", false), c.reason);
    }
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"game.Unv"}));
}

INSTANTIATE_TEST_SUITE_P(NewFiles, DiskFileSaveTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return param.param ? "Unnamed" : "HiddenName";
                         });

} // namespace
} // namespace zorbix
