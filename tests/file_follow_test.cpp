#include "test_support.h"

#include "system/file_follow.h"
#include "system/file_follow_testing.h"

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

// What the follow handed on: the bytes of each file by its id, every piece apart, and the
// news in order as "what name [reason]".
struct Heard {
    std::map<int, std::string> bytes;
    std::map<int, std::vector<std::string>> pieces;
    std::map<std::string, int> idOf;
    std::vector<std::string> news;
};

Heard heard;

const char* NewsName(FollowNews what) {
    switch (what) {
    case FollowNews::Found:
        return "found";
    case FollowNews::Truncated:
        return "truncated";
    case FollowNews::Replaced:
        return "replaced";
    case FollowNews::Removed:
        return "removed";
    case FollowNews::Unreadable:
        return "unreadable";
    case FollowNews::LookingOnce:
        return "looking";
    }
    return "?";
}

void HeardLines(int id, std::string_view bytes) {
    heard.bytes[id].append(bytes);
    heard.pieces[id].emplace_back(bytes);
}

void HeardNews(FollowNews what, int id, const std::string& name, const std::string& reason) {
    std::string line = NewsName(what);
    if (!name.empty()) {
        line += " " + name;
        heard.idOf[name] = id;
    }
    if (!reason.empty()) {
        line += " [" + reason + "]";
    }
    heard.news.push_back(line);
    if (what == FollowNews::Truncated || what == FollowNews::Replaced) {
        heard.bytes[id].clear(); // read again from the start
    }
}

class FileFollowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        heard = Heard();
        dir = test::MakeTempDir() + "/";
    }
    void TearDown() override {
        StopFollowing();
        RefuseFileNotification("");
    }
    void Start(const std::string& pattern) {
        std::string reason;
        ASSERT_TRUE(StartFollowing(dir, pattern, {HeardLines, HeardNews}, reason)) << reason;
    }
    // Appends in one write, as a program that captures a session does.
    void Append(const std::string& name, std::string_view bytes) const {
        int handle = open((dir + name).c_str(), O_WRONLY | O_APPEND | O_CREAT, 0644);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(write(handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(handle);
    }
    // Lets the follow take in everything: the kernel has queued the notification by the time
    // a write returns, so what is there is read when nothing more waits.
    static void Settle() {
        for (;;) {
            int wait = FollowWaitMilliseconds();
            pollfd ready{FollowDescriptor(), POLLIN, 0};
            int got = poll(&ready, ready.fd >= 0 ? 1 : 0, wait < 0 ? 0 : wait);
            if (got <= 0 && wait != 0 && !(ready.fd < 0 && wait >= 0)) {
                return;
            }
            FollowFiles();
            if (ready.fd < 0 && wait > 0) {
                return; // one look while looking once a second
            }
        }
    }
    std::string Bytes(const std::string& name) {
        return heard.bytes[heard.idOf[name]];
    }
    std::vector<std::string> News() {
        std::vector<std::string> news;
        news.swap(heard.news);
        return news;
    }
    std::string dir;
};

using Lines = std::vector<std::string>;

// The bytes are handed on as they come, wherever a write ends (the line reader makes lines
// of them; the follow once held a line back until its end, with a limit of its own).
TEST_F(FileFollowTest, TheBytesAreHandedOnAsTheyComeWhereverAWriteEnds) {
    const std::vector<std::string> writes = {"Sector  : 5\r\nPorts   : Al", "pha, 2\r",
                                             "\nWarps   : 6", "\r\n"};
    Append("game.log", "");
    Start("game.log");
    std::string written;
    for (std::size_t i = 0; i < writes.size(); ++i) {
        Append("game.log", writes[i]);
        written += writes[i];
        Settle();
        EXPECT_EQ(Bytes("game.log"), written) << "after write " << i;
    }
    EXPECT_EQ(heard.pieces[heard.idOf["game.log"]], writes);
}

TEST_F(FileFollowTest, FilesAlreadyThereAreReadToTheirEndInNameOrder) {
    Append("b.log", "two\nthr");
    Append("A.LOG", "one\n");
    Append(".hidden.log", "no\n");
    Append("other.txt", "no\n");
    fs::create_directory(dir + "dir.log");
    Start("*.log");
    EXPECT_EQ(News(), (Lines{"found A.LOG", "found b.log"}));
    EXPECT_EQ(Bytes("A.LOG"), "one\n");
    EXPECT_EQ(Bytes("b.log"), "two\nthr"); // a line under way too, since bytes are handed on
    Append("b.log", "ee\n");
    Settle();
    EXPECT_EQ(Bytes("b.log"), "two\nthree\n");
    EXPECT_EQ(News(), Lines{});
}

// A file cut shorter than what was read is read again from its start, whatever comes in
// it before the follow looks; a file of the size read is not cut, however new its time of
// change (it runs ahead of the size while a capture writes a byte at a time).
TEST_F(FileFollowTest, AFileThatShrinksIsReadAgainFromItsStart) {
    Append("game.log", "one\ntwo\n");
    Start("game.log");
    News();
    ASSERT_EQ(truncate((dir + "game.log").c_str(), 0), 0);
    Append("game.log", "new\n");
    Settle();
    EXPECT_EQ(News(), Lines{"truncated game.log"});
    EXPECT_EQ(Bytes("game.log"), "new\n");
    // Cut, looked at, then written again past its old length.
    ASSERT_EQ(truncate((dir + "game.log").c_str(), 0), 0);
    Settle();
    Append("game.log", "longer\n");
    Settle();
    EXPECT_EQ(News(), Lines{"truncated game.log"});
    EXPECT_EQ(Bytes("game.log"), "longer\n");
    // The same size with a later time of change, as a write under way shows it: not cut.
    // (A file cut and written again to its old size before the follow looked was read again
    // once; that sign also took writes under way for cuts.)
    const timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "game.log").c_str(), later, 0), 0);
    Settle();
    EXPECT_EQ(News(), Lines{});
    EXPECT_EQ(Bytes("game.log"), "longer\n");
    Append("game.log", "more\n");
    Settle();
    EXPECT_EQ(News(), Lines{});
    EXPECT_EQ(Bytes("game.log"), "longer\nmore\n");
}

TEST_F(FileFollowTest, RotationRemovalAndReturnFollowTheName) {
    Append("game.log", "old\npart");
    Start("game.log");
    News();

    // Renamed, the rest written to it under its new name, then a new file: what the old
    // file got before it lost the name counts, and its last line without a line end too.
    Append("game.log", "ial\n");
    fs::rename(dir + "game.log", dir + "game.log.1");
    Settle();
    EXPECT_EQ(News(), Lines{"removed game.log"});
    int oldId = heard.idOf["game.log"];
    EXPECT_EQ(heard.bytes[oldId], "old\npartial\n");
    Append("game.log", "fresh\n");
    Settle();
    EXPECT_EQ(News(), Lines{"found game.log"});
    EXPECT_NE(heard.idOf["game.log"], oldId);
    EXPECT_EQ(Bytes("game.log"), "fresh\n");

    // Replaced in one go (rename over it): read from the new file's start.
    test::WriteFile(dir + "next", "other\n");
    fs::rename(dir + "next", dir + "game.log");
    Settle();
    EXPECT_EQ(News(), Lines{"replaced game.log"});
    EXPECT_EQ(Bytes("game.log"), "other\n");

    // Removed and back.
    fs::remove(dir + "game.log");
    Settle();
    EXPECT_EQ(News(), Lines{"removed game.log"});
    Append("game.log", "again\n");
    Settle();
    EXPECT_EQ(News(), Lines{"found game.log"});
    EXPECT_EQ(Bytes("game.log"), "again\n");
}

TEST_F(FileFollowTest, ANewMatchingFileIsTakenUp) {
    Start("*.log");
    EXPECT_EQ(News(), Lines{});
    Append("late.log", "hello\n");
    Append("late.txt", "no\n");
    Append(".late.log", "no\n");
    Settle();
    EXPECT_EQ(News(), Lines{"found late.log"});
    EXPECT_EQ(Bytes("late.log"), "hello\n");
    // Made elsewhere and moved in.
    std::string other = test::MakeTempDir();
    test::WriteFile(other + "/moved.log", "moved\n");
    fs::rename(other + "/moved.log", dir + "moved.log");
    Settle();
    EXPECT_EQ(News(), Lines{"found moved.log"});
    EXPECT_EQ(Bytes("moved.log"), "moved\n");
}

TEST_F(FileFollowTest, ALinkedFileIsFollowedThroughItsLink) {
    std::string other = test::MakeTempDir();
    test::WriteFile(other + "/real", "one\n");
    fs::create_symlink(other + "/real", dir + "game.log");
    Start("game.log");
    int handle = open((other + "/real").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(write(handle, "two\n", 4), 4);
    close(handle);
    Settle();
    EXPECT_EQ(Bytes("game.log"), "one\ntwo\n");
}

// Nothing of a line is held back, however long it grows: what is read is handed on in pieces
// no larger than a block, and a file that goes in the middle of a line ends it.
TEST_F(FileFollowTest, ALineLongerThanAnyBufferIsHandedOnWholeInPieces) {
    Start("game.log");
    std::string head = "Sector  : 9";
    Append("game.log", head);
    const std::string chunk(1 << 20, 'x');
    for (int i = 0; i < 8; ++i) {
        Append("game.log", chunk);
        Settle();
    }
    Append("game.log", "\nWarps   : 1");
    Settle();
    const int id = heard.idOf["game.log"];
    EXPECT_EQ(Bytes("game.log").size(), head.size() + 8 * chunk.size() + 12);
    for (const std::string& piece : heard.pieces[id]) {
        EXPECT_LE(piece.size(), 64U * 1024);
    }
    fs::remove(dir + "game.log");
    Settle();
    EXPECT_EQ(News(), (Lines{"found game.log", "removed game.log"}));
    EXPECT_EQ(heard.bytes[id].substr(heard.bytes[id].size() - 13), "\nWarps   : 1\n");
}

TEST_F(FileFollowTest, MuchGrowthIsReadInTurnsThatLetTheWaitComeRound) {
    Start("game.log");
    std::string line(99, 'y');
    line.push_back('\n');
    std::string big;
    for (int i = 0; i < 100000; ++i) { // 10 MB
        big += line;
    }
    Append("game.log", big);
    pollfd ready{FollowDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&ready, 1, 1000), 1);
    FollowFiles();
    EXPECT_LT(Bytes("game.log").size(), big.size());
    EXPECT_EQ(FollowWaitMilliseconds(), 0); // more to read at once
    Settle();
    EXPECT_EQ(Bytes("game.log"), big);
}

TEST_F(FileFollowTest, AFileThatCannotBeReadGetsItsLineOnceAndIsLetGo) {
    struct Case {
        const char* name;
        void (*spoil)(const std::string& path);
        const char* news;
    };
    const Case cases[] = {
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "unreadable game.log [not a regular file]"},
        {"a directory", [](const std::string& path) { fs::create_directory(path); },
         "unreadable game.log [not a regular file]"},
        {"a device", [](const std::string& path) { fs::create_symlink("/dev/null", path); },
         "unreadable game.log [not a regular file]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        heard = Heard();
        StopFollowing();
        fs::remove_all(dir + "game.log");
        fs::remove(dir + "other.log");
        Append("game.log", "one\n");
        Append("other.log", "a\n");
        Start("*.log");
        News();
        fs::remove(dir + "game.log");
        c.spoil(dir + "game.log");
        Append("other.log", "b\n");
        Settle();
        Append("other.log", "c\n");
        Settle();
        EXPECT_EQ(News(), Lines{c.news});
        EXPECT_EQ(Bytes("other.log"), "a\nb\nc\n"); // the others go on
        // A regular file back under the name is taken up.
        fs::remove_all(dir + "game.log");
        Append("game.log", "back\n");
        Settle();
        EXPECT_EQ(News(), Lines{"found game.log"});
        EXPECT_EQ(Bytes("game.log"), "back\n");
    }
}

TEST_F(FileFollowTest, AFileMadeUnreadableIsLetGo) {
    Append("game.log", "one\n");
    Start("game.log");
    News();
    // Still written to, but no longer readable. The tests may run as root, who reads any
    // file: then look at it as nobody.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_EQ(chmod((dir + "game.log").c_str(), 0222), 0);
    uid_t user = geteuid();
    if (user == 0 && seteuid(65534) != 0) {
        GTEST_SKIP() << "cannot make a file unreadable";
    }
    Append("game.log", "two\n");
    Settle();
    Append("game.log", "three\n");
    Settle();
    if (user == 0) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_EQ(News(), Lines{"unreadable game.log [Permission denied]"});
    EXPECT_EQ(Bytes("game.log"), "one\n");
}

TEST_F(FileFollowTest, AReadErrorLetsTheFileGo) {
    // The kernel's view of our own memory is a regular file whose reading fails at once.
    fs::create_symlink("/proc/self/mem", dir + "broken.log");
    Append("fine.log", "one\n");
    Start("*.log");
    // Found, as an import would start it, then let go at its first read.
    EXPECT_EQ(News(), (Lines{"found broken.log", "unreadable broken.log [Input/output error]",
                             "found fine.log"}));
    Append("fine.log", "two\n");
    Settle();
    EXPECT_EQ(News(), Lines{});
    EXPECT_EQ(Bytes("fine.log"), "one\ntwo\n");
}

// Looked at once a second, a file whose reading failed is not taken up again each second
// while it stays as it was.
TEST_F(FileFollowTest, AReadErrorIsToldOnceWhileTheFilesAreLookedAtOnceASecond) {
    RefuseFileNotification("the system's limit of inotify watches is reached");
    fs::create_symlink("/proc/self/mem", dir + "broken.log");
    Append("fine.log", "one\n");
    Start("*.log");
    EXPECT_EQ(News(), (Lines{"looking [the system's limit of inotify watches is reached]",
                             "found broken.log", "unreadable broken.log [Input/output error]",
                             "found fine.log"}));
    Append("fine.log", "two\n");
    const auto lookedThrice = std::chrono::steady_clock::now() + std::chrono::milliseconds(3300);
    while (std::chrono::steady_clock::now() < lookedThrice) {
        Settle();
    }
    EXPECT_EQ(News(), Lines{});
    EXPECT_EQ(Bytes("fine.log"), "one\ntwo\n");
}

TEST_F(FileFollowTest, TheFolderRemovedIsLookedForOnceASecond) {
    Append("game.log", "one\n");
    Start("game.log");
    News();
    fs::remove_all(dir);
    Settle();
    EXPECT_EQ(News(), (Lines{"removed game.log", "looking [the folder " + dir + " is gone]"}));
    EXPECT_EQ(FollowDescriptor(), -1);
    fs::create_directory(dir);
    Append("game.log", "back\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Bytes("game.log") != "back\n" && std::chrono::steady_clock::now() < deadline) {
        Settle();
    }
    EXPECT_EQ(Bytes("game.log"), "back\n");
    EXPECT_EQ(News(), Lines{"found game.log"});
    EXPECT_GE(FollowDescriptor(), 0); // notified again
}

TEST_F(FileFollowTest, WithoutNotificationTheFilesAreLookedAtOnceASecond) {
    RefuseFileNotification("the system's limit of inotify watches is reached");
    Append("game.log", "one\n");
    Start("*.log");
    EXPECT_EQ(News(), (Lines{"looking [the system's limit of inotify watches is reached]",
                             "found game.log"}));
    EXPECT_EQ(FollowDescriptor(), -1);
    int wait = FollowWaitMilliseconds();
    EXPECT_GT(wait, 0);
    EXPECT_LE(wait, 1000);
    Append("game.log", "two\n");
    Append("new.log", "three\n");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Bytes("new.log").empty() && std::chrono::steady_clock::now() < deadline) {
        Settle();
    }
    EXPECT_EQ(Bytes("game.log"), "one\ntwo\n");
    EXPECT_EQ(Bytes("new.log"), "three\n");
    EXPECT_EQ(News(), Lines{"found new.log"}); // the looking line came once
}

} // namespace
} // namespace zorbix
