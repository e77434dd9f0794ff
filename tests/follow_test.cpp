#include "test_support.h"

#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "graphics/sixel_picture.h"
#include "graphics/window.h"
#include "graphics/window_testing.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"
#include "universe/universe.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A display of a sector with its warps, its lines ended as a capture on Linux ends them.
std::string Display(int sector, const std::string& warps, const std::string& port = "") {
    return test::DisplayOf(sector, warps, port);
}

// Appends in one write, as a program that captures a session does.
using test::AppendToFile;

// The program following a journal of a folder of its own, its standard input a pipe.
class FollowTest : public test::LiveRunTest {
  protected:
    void Start(const std::string& universe = "game.Unv", const std::string& journal = "game.log",
               std::vector<std::string> env = {}) {
        env.emplace_back("ZORBIX_MAP=none");
        run.Start({"--follow", universe, journal}, dir, env);
    }
    // The follow is under way once the layout of the first import has been told.
    void WaitUntilFollowing() {
        ASSERT_TRUE(WaitFor("Done.\n\n")) << run.Output();
    }
    void Append(const std::string& name, std::string_view bytes) const {
        AppendToFile(dir + "/" + name, bytes);
    }
    // What an import of the journal at once saves: the menu run loads it at start-up, saves
    // and quits.
    std::string ImportedAtOnce(const std::string& journalBytes,
                               const std::vector<std::string>& env = {}) const {
        std::string other = test::MakeTempDir();
        test::WriteFile(other + "/whole.log", journalBytes);
        test::RunResult result = test::RunProgram({"whole.Unv", "whole.log"}, "13\n10", other, env);
        EXPECT_EQ(result.status, 0) << result.output;
        return test::ReadFile(other + "/whole.Unv");
    }
    // Ends the follow with Enter and gives its status.
    int Enter() {
        run.Type("\n");
        return run.Finish();
    }
    std::string Universe() const {
        return test::ReadFile(dir + "/game.Unv");
    }
    // Waits until the universe file holds the bytes: a save says so before its file is
    // in place.
    bool UniverseBecomes(const std::string& bytes) const {
        auto giveUp = Clock::now() + std::chrono::seconds(10);
        while (Universe() != bytes && Clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return Universe() == bytes;
    }
};

TEST_F(FollowTest, EachChangingDisplayIsToldAndTheUniverseSavedOnceTheJournalPauses) {
    test::WriteFile(dir + "/game.log", "");
    Start();
    WaitUntilFollowing();
    // Taken after the first import, so that everything beyond it is told by the follow itself.
    std::size_t from = run.Output().size();
    // Cut inside a line, then inside the CR LF that ends the display.
    Append("game.log", "Sector  : 5\r\nPorts   : De");
    // The CR alone already ends the Warps line: the sector must be told before the LF below is
    // written. That LF then has to count as the rest of the same line end.
    Append("game.log", "pot, 3\r\nWarps   : 1 - 6\r");
    ASSERT_TRUE(WaitFor("Sector 5 scanned for the first time.\n", from)) << run.Output();
    Append("game.log", "\n");
    Append("game.log", Display(5, "1 - 6", "Depot, 3")); // nothing new: no line
    // The warps change from 1 and 6 to 7 while the sector stays known, hence "updated" and not
    // "scanned for the first time".
    Append("game.log", Display(5, "7", "Depot, 3"));
    ASSERT_TRUE(WaitFor("Sector 5 updated.\n", from)) << run.Output();
    ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n", from)) << run.Output();
    std::string told = run.Output().substr(from);
    // Comparing the whole text shows two things at once: the repeated display told nothing, and
    // one save covered both changes.
    EXPECT_EQ(told, "Sector 5 scanned for the first time.\nSector 5 updated.\n"
                    "Writing Universe to game.Unv.\n");
    const std::string journal = "Sector  : 5\r\nPorts   : Depot, 3\r\nWarps   : 1 - 6\r\n" +
                                Display(5, "1 - 6", "Depot, 3") + Display(5, "7", "Depot, 3");
    EXPECT_EQ(Universe(), ImportedAtOnce(journal));
    // Saved already: Enter has nothing more to save.
    from = run.Output().size();
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(run.Output().substr(from), "");
}

TEST_F(FollowTest, TheStartLoadsOrStartsTheUniverseAndImportsWhatTheJournalsHold) {
    test::WriteFile(dir + "/a.log", Display(1, "2 - 3"));
    test::WriteFile(dir + "/b.log", Display(2, "1"));
    Start("game", "*.log");
    WaitUntilFollowing();
    EXPECT_EQ(run.Output(), "Starting a new universe game.Unv.\n"
                            "Loading Journal from a.log.\n"
                            "Loading Journal from b.log.\n"
                            "Recalculating Map of Universe ...\n"
                            "\rLevel  2 ... \rLevel  3 ... Done.\n\n");
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(Display(1, "2 - 3") + Display(2, "1")));

    // Started again on the saved universe, with no journal there yet.
    fs::remove(dir + "/a.log");
    fs::remove(dir + "/b.log");
    const std::string saved = Universe();
    Start("game", "*.log");
    WaitUntilFollowing();
    // The import's line, then what the follow does about it.
    EXPECT_EQ(run.Output(), "Loading Universe from game.Unv.\n"
                            "Could not open Journal *.log.\n"
                            "Waiting for *.log to be written; Enter ends the follow.\n"
                            "Recalculating Map of Universe ...\n"
                            "\rLevel  2 ... \rLevel  3 ... Done.\n\n");
    std::size_t from = run.Output().size();
    Append("late.log", Display(3, "1"));
    ASSERT_TRUE(WaitFor("Sector 3 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(run.Output().substr(from),
              "Loading Journal from late.log.\nSector 3 scanned for the first time.\n");
    EXPECT_EQ(Enter(), 0);
    EXPECT_NE(Universe(), saved);
}

// A save would replace what the file holds, so a universe the follow cannot load whole ends
// the run at once with the load's own line: only a missing file starts a new universe.
TEST_F(FollowTest, AUniverseFileThatCannotBeLoadedWholeEndsTheRunBeforeAnythingIsRead) {
    std::string later = test::ReadFile(test::SamplePath("sample.Unv"));
    later[7] = 9; // the version byte
    std::string badData = test::ReadFile(test::SamplePath("sample.Unv"));
    badData[9] = '\x07'; // the first sector number becomes 1793
    struct Case {
        const char* name;
        std::function<void(const std::string& path)> make;
        std::string said;
        int status;
    };
    auto write = [](std::string bytes) {
        return [bytes](const std::string& path) { test::WriteFile(path, bytes); };
    };
    const Case cases[] = {
        {"a first byte beyond the file", write("My notes.\n"),
         "Loading Universe from bad.Unv.\n(2)Not enough data in file\n", 1},
        {"a first byte within the file", write("My notes, " + std::string(100, '-') + "\n"),
         "Loading Universe from bad.Unv.\nUnknown file type.\n", 1},
        {"a later version", write(later),
         "Loading Universe from bad.Unv.\nUniverse was not created by this program - 9\n", 1},
        {"bad data", write(badData),
         "Loading Universe from bad.Unv.\nBad data in Universe bad.Unv.\n", 1},
        // No lock can be made beside the file the link names, in /proc.
        {"a file whose reading fails",
         [](const std::string& path) { fs::create_symlink("/proc/self/mem", path); },
         "Universe bad.Unv cannot be locked: No such file or directory.\n"
         "I/O error reading bad.Unv: Input/output error.\n",
         2},
        {"a folder", [](const std::string& path) { fs::create_directory(path); },
         "Couldn't open Universe bad.Unv.\n", 1},
        {"a FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); },
         "Couldn't open Universe bad.Unv.\n", 1},
        {"a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); },
         "Couldn't open Universe bad.Unv.\n", 1},
    };
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/bad.Unv";
        fs::remove_all(path);
        c.make(path);
        const bool regular = fs::is_regular_file(fs::symlink_status(path));
        const std::string before = regular ? test::ReadFile(path) : "";
        // Enter ends a follow that goes on nevertheless.
        test::RunResult refused =
            test::RunProgram({"--follow", "bad.Unv", "game.log"}, "\n", dir, {"ZORBIX_MAP=none"});
        EXPECT_EQ(refused.status, c.status);
        EXPECT_EQ(refused.output, c.said);
        if (regular) {
            EXPECT_EQ(test::ReadFile(path), before);
        }
        EXPECT_FALSE(fs::exists(dir + "/.bad.Unv.lock"));
    }
    // A link to no file yet is a universe not yet saved.
    fs::remove_all(dir + "/bad.Unv");
    fs::create_symlink("later.Unv", dir + "/bad.Unv");
    test::RunResult started =
        test::RunProgram({"--follow", "bad.Unv", "game.log"}, "\n", dir, {"ZORBIX_MAP=none"});
    EXPECT_EQ(started.status, 0);
    EXPECT_EQ(started.output.substr(0, started.output.find('\n') + 1),
              "Starting a new universe bad.Unv.\n");
    EXPECT_TRUE(fs::is_symlink(dir + "/bad.Unv"));
    EXPECT_EQ(test::ReadFile(dir + "/later.Unv"), ImportedAtOnce(Display(1, "2")));
}

#if !defined(__SANITIZE_ADDRESS__)
// A universe too big for the memory a player's limit leaves: refused, not replaced.
TEST_F(FollowTest, AUniverseThatDoesNotFitInMemoryIsNotReplaced) {
    // Every sector warps to every other: some 2 MB on file, many times that once merged.
    std::string file = std::string("\x06Zorbix\x05\x00", 9);
    auto word = [&file](int value) {
        file.push_back(static_cast<char>(value >> 8));
        file.push_back(static_cast<char>(value & 0xFF));
    };
    for (int sector = 1; sector <= MaxSector; ++sector) {
        word(sector);
        file.append(2, '\0'); // not scanned, level 0
        for (int target = 1; target <= MaxSector; ++target) {
            if (target != sector) {
                word(target);
            }
        }
        word(0);
    }
    word(0);
    test::WriteFile(dir + "/full.Unv", file);
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    test::ShellResult refused = test::RunShell(
        "cd '" + dir + "' && ulimit -v 20000 && echo | ZORBIX_MAP=none DISPLAY= exec '" +
        ZORBIX_BINARY + "' --follow full.Unv game.log 2>&1");
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "Loading Universe from full.Unv.\n"
                              "Not enough memory to load Universe full.Unv.\n");
    EXPECT_EQ(test::ReadFile(dir + "/full.Unv"), file);
}
#endif

TEST_F(FollowTest, ASecondFollowerOfTheSameUniverseRefusesToStart) {
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    Start();
    WaitUntilFollowing();
    // The second run names the same universe in another spelling, game for game.Unv, and a
    // different journal. So it is the universe, not the journal, that only one follower may hold.
    test::RunResult second =
        test::RunProgram({"--follow", "game", "other.log"}, "", dir, {"ZORBIX_MAP=none"});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.output, "Universe game.Unv is already followed by process " +
                                 std::to_string(run.Pid()) + ".\n");
    // The first goes on.
    std::size_t from = run.Output().size();
    Append("game.log", Display(2, "1"));
    EXPECT_TRUE(WaitFor("Sector 2 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(Enter(), 0);
    // Once it has ended another may follow.
    test::RunResult third =
        test::RunProgram({"--follow", "game", "game.log"}, "\n", dir, {"ZORBIX_MAP=none"});
    EXPECT_EQ(third.status, 0) << third.output;
}

TEST_F(FollowTest, TruncationRotationRemovalAndReturnAreFollowedByName) {
    Append("game.log", Display(1, "2"));
    Start();
    WaitUntilFollowing();
    std::size_t from = run.Output().size();

    // Cut, and written again once the follow has seen it shorter: a file cut and written
    // past its old length before the follow looks is no longer taken for a cut one.
    ASSERT_EQ(truncate((dir + "/game.log").c_str(), 0), 0);
    ASSERT_TRUE(WaitFor("was truncated", from)) << run.Output();
    Append("game.log", Display(2, "1 - 3"));
    ASSERT_TRUE(WaitFor("Sector 2 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(run.Output().substr(from),
              "Journal game.log was truncated; reading it from its start.\n"
              "Sector 2 scanned for the first time.\n");

    // Rotated: renamed, then a new file under the name.
    from = run.Output().size();
    fs::rename(dir + "/game.log", dir + "/game.log.1");
    Append("game.log", Display(3, "1"));
    ASSERT_TRUE(WaitFor("Sector 3 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(run.Output().substr(from),
              "Loading Journal from game.log.\nSector 3 scanned for the first time.\n");

    // Removed, then back.
    fs::remove(dir + "/game.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    from = run.Output().size();
    Append("game.log", Display(4, "1"));
    ASSERT_TRUE(WaitFor("Sector 4 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(run.Output().substr(from),
              "Loading Journal from game.log.\nSector 4 scanned for the first time.\n");
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(Display(1, "2") + Display(2, "1 - 3") + Display(3, "1") +
                                         Display(4, "1")));
}

TEST_F(FollowTest, TheEndOfAPipedInputDoesNotEndTheFollow) {
    Start();
    WaitUntilFollowing();
    std::size_t from = run.Output().size();
    // The follow ends on an Enter that is read, not on the end of its input. From here on only a
    // signal can end this run.
    run.CloseInput();
    Append("game.log", Display(1, "2"));
    ASSERT_TRUE(WaitFor("Sector 1 scanned for the first time.\n", from)) << run.Output();
    EXPECT_FALSE(run.Ended());
    kill(run.Pid(), SIGTERM);
    // The status follows the shell's way of telling a signal: SIGTERM is 15, so 143. The display
    // must have been saved by then without any Enter.
    EXPECT_EQ(run.Finish(), 128 + SIGTERM);
    EXPECT_EQ(Universe(), ImportedAtOnce(Display(1, "2")));
}

// A random journal as a game capture gives it: displays of a few dozen sectors that are
// visited again and again, ports renamed now and then, prompts and screens between them,
// terminal colour codes, and lines ended by CR LF, LF or CR.
std::string RandomJournal(std::mt19937& random, int displays) {
    // Gives 0 to count - 1; count must be above zero. The cast keeps the remainder unsigned, so
    // the result cannot be negative.
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const char* const ends[] = {"\r\n", "\n", "\r"};
    const char* const ports[] = {"Depot, 3", "Haven, 1", "Forge, 7", "None", "Depot Two, 2"};
    // The empty entry makes a blank line. Ended by LF right after a display that ended in CR, it
    // joins with that CR into one CR LF, which the readers have to take alike.
    const char* const noise[] = {
        "Command [TL=00:00:00]:[5] (?=Help)? : ", "\x1b[1;33mWarping to Sector 12\x1b[0m", "",
        "  Traders : none here", "<Computer activated>"};
    std::string text;
    for (int i = 0; i < displays; ++i) {
        // Chosen once for each display, so the kinds of line end change between displays but not
        // within one.
        const std::string end = ends[pick(3)];
        for (int n = pick(3); n > 0; --n) {
            text += std::string(noise[pick(5)]) + end;
        }
        // Sectors run from 1 to 40, and the colour codes sit inside the label, before the colon,
        // where a plain comparison of the label would fail.
        text += "\x1b[32mSector  \x1b[0m: " + std::to_string(1 + pick(40)) + end;
        if (pick(4) != 0) {
            text += std::string("Ports   : ") + ports[pick(5)] + end;
        }
        if (pick(3) == 0) {
            text += "Planets : World " + std::to_string(pick(3)) + end;
        }
        // One display in ten on average carries a label that is not among the usual ones, in the
        // middle of the display.
        if (pick(10) == 0) {
            text += "Oddity  : unknown label" + end;
        }
        text += "Warps   : ";
        // One to four warps, counted down so that the last, at w = 1, gets no dash: three give "a
        // - b - c". The same sector may come up twice.
        for (int w = 1 + pick(4); w > 0; --w) {
            text += std::to_string(1 + pick(40)) + (w > 1 ? " - " : "");
        }
        text += end;
    }
    // Completes a CR LF where the last display ended in CR, and adds a blank line otherwise.
    return text + "\n";
}

// Writes the journal in pieces cut at random places, inside lines and inside CR LF alike,
// pausing now and then so that the follow reads it a piece at a time.
void WriteInPieces(const std::string& path, const std::string& bytes, std::mt19937& random) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t length = 1 + random() % 40;
        AppendToFile(path, std::string_view(bytes).substr(at, length));
        at += length;
        if (random() % 8 == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
        }
    }
}

TEST_F(FollowTest, AJournalWrittenWhileFollowedGivesTheUniverseOfAnImportAtOnce) {
    constexpr int Journals = 25;
    // The seed is fixed, so each run of the test sees the same journals. One generator serves them
    // all, so an added or removed draw changes every journal after it.
    std::mt19937 random(20261225);
    for (int round = 0; round < Journals; ++round) {
        SCOPED_TRACE("journal " + std::to_string(round));
        // Without this the next follow would load the universe of the round before and start from
        // its sectors.
        fs::remove(dir + "/game.Unv");
        fs::remove(dir + "/game.log");
        const std::string journal = RandomJournal(random, 20 + static_cast<int>(random() % 60));
        // Part of it is there before the follow starts.
        std::size_t before = random() % (journal.size() / 2);
        // The cut lies in the first half, possibly inside a line, so at least half of the journal
        // is written while the program follows. The follow has to carry on from a display that the
        // first import saw only in part.
        test::WriteFile(dir + "/game.log", journal.substr(0, before));
        Start();
        WaitUntilFollowing();
        WriteInPieces(dir + "/game.log", journal.substr(before), random);
        // Enter comes straight after the last piece, so the follow must still read what the
        // journal holds before it saves and ends.
        EXPECT_EQ(Enter(), 0);
        EXPECT_EQ(Universe(), ImportedAtOnce(journal));
    }
}

// A random journal whose names and lines try the reading itself: names in UTF-8 (an emoji,
// Cyrillic letters whose second byte is 0x80 to 0x9F, a C1 control written as UTF-8), bytes
// 128 to 159 alone, escape sequences inside labels and names, a display line after 100 kB of
// escape codes on the same line, and lines longer than 255 characters.
std::string JournalThatTriesTheReading(std::mt19937& random, int displays) {
    auto pick = [&](int count) {
        return static_cast<int>(random() % static_cast<unsigned>(count));
    };
    const char* const ends[] = {"\r\n", "\n", "\r"};
    const std::string names[] = {"Rocket \xf0\x9f\x9a\x80 Dock",
                                 "\xd0\x9f\xd1\x80\xd0\xb8\xd1\x81\xd1\x82\xd0\xb0\xd0\xbd\xd1\x8c",
                                 "X\xc2\x9d"
                                 "0;PWNED\xc2\x9c",
                                 "Caf\xc3\xa9 \x9b"
                                 "1m",
                                 "Mag\x1b[1mic\x1b[0m",
                                 "\xd0\x9f" + std::string(30, 'z')};
    std::string codes;
    while (codes.size() < 100 * 1024) {
        codes += "\x1b[0m\x1b]0;t\x07";
    }
    std::string text;
    for (int i = 0; i < displays; ++i) {
        const std::string end = ends[pick(3)];
        if (pick(8) == 0) {
            text += codes; // the Sector line's own start
        }
        text += "Sector \x1b[1C: " + std::to_string(1 + pick(30)) + end;
        if (pick(4) != 0) {
            text += "Ports   : " + names[pick(6)] + ", " + std::to_string(pick(9)) + end;
        }
        if (pick(3) == 0) {
            text += "Planets : " + names[pick(6)] + end;
        }
        if (pick(6) == 0) {
            text += "Beacon  : " + std::string(400, 'b') + end;
        }
        text += "Warps   : " + std::to_string(1 + pick(30)) + " - " + std::to_string(1 + pick(30)) +
                end;
    }
    return text + "\n";
}

// The follow reads with the import's own settings: the character set of the locale, the
// limits of a line and its cleaning, whatever pieces the journal is written in.
TEST_F(FollowTest, AFollowReadsAsAnImportAtOnceInEitherLocale) {
    std::mt19937 random(20270104);
    for (const char* locale : {"C", "C.UTF-8"}) {
        const std::vector<std::string> env = {std::string("LANG=") + locale, "LC_ALL", "LC_CTYPE"};
        for (int round = 0; round < 4; ++round) {
            SCOPED_TRACE(std::string(locale) + ", journal " + std::to_string(round));
            fs::remove(dir + "/game.Unv");
            fs::remove(dir + "/game.log");
            const std::string journal = JournalThatTriesTheReading(random, 30);
            test::WriteFile(dir + "/game.log", "");
            Start("game.Unv", "game.log", env);
            WaitUntilFollowing();
            // Pieces of a few bytes, which end inside a CR LF now and then, and of up to 4 kB.
            for (std::size_t at = 0; at < journal.size();) {
                std::size_t length = 1 + random() % (random() % 2 == 0 ? 8 : 4096);
                Append("game.log", std::string_view(journal).substr(at, length));
                at += length;
            }
            EXPECT_EQ(Enter(), 0);
            EXPECT_EQ(Universe(), ImportedAtOnce(journal, env));
        }
    }
}

TEST_F(FollowTest, ASignalAtAnyMomentLeavesEveryDisplayWrittenBeforeItSaved) {
    std::mt19937 random(1225);
    const int signals[] = {SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP, SIGINT};
    for (int signalNumber : signals) {
        SCOPED_TRACE(strsignal(signalNumber));
        fs::remove(dir + "/game.Unv");
        fs::remove(dir + "/game.log");
        for (const auto& entry : fs::directory_iterator(dir)) {
            fs::remove(entry.path()); // rescue files of an earlier round
        }
        Start();
        WaitUntilFollowing();
        const std::string journal = RandomJournal(random, 60);
        // Whole lines, one write each, with pauses, some longer than the save's.
        std::string written;
        // The loop below stops at the first line end at or after this place. The signal may
        // therefore find a display begun but not finished, and the import at once sees the same
        // unfinished display.
        std::size_t stopAt = random() % journal.size();
        std::size_t at = 0;
        while (at < stopAt) {
            // Finds the end of the line, then the first byte after the line end characters. Blank
            // lines thus go along with the line before them.
            std::size_t end = journal.find_first_of("\r\n", at);
            end = journal.find_first_not_of("\r\n", end);
            // After the last line the search gives npos, the largest size_t, which is cut to the
            // journal's length here.
            end = std::min(end, journal.size());
            Append("game.log", journal.substr(at, end - at));
            // Kept beside the file, so that the expected import covers exactly the bytes written
            // before the signal.
            written += journal.substr(at, end - at);
            at = end;
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
            if (random() % 40 == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
            }
        }
        // Sent without waiting for any output, so lines may be in the file that the follow has not
        // read yet. They have to be in what is saved all the same.
        kill(run.Pid(), signalNumber);
        EXPECT_EQ(run.Finish(), 128 + signalNumber);
        // A save under way when the signal came leaves the rescue file the newest.
        std::string saved = fs::exists(dir + "/game.Unv.save")
                                ? test::ReadFile(dir + "/game.Unv.save")
                                : Universe();
        EXPECT_EQ(saved, ImportedAtOnce(written)) << run.Output();
    }
}

TEST_F(FollowTest, FilesThatCannotBeReadAreSaidOnceAndTheFollowGoesOn) {
    // All four names begin as plain journals, so that the first import reads them without
    // complaint and the follow knows them.
    Append("game.log", Display(1, "2"));
    Append("fifo.log", Display(2, "1"));
    Append("dir.log", Display(3, "1"));
    Append("device.log", Display(4, "1"));
    Start("game", "*.log");
    WaitUntilFollowing();
    std::size_t from = run.Output().size();
    // Stopped meanwhile, the follow finds each name holding something new, not first gone.
    kill(run.Pid(), SIGSTOP);
    fs::remove(dir + "/fifo.log");
    // Opening a pipe for reading normally blocks until something opens it for writing, and here
    // nothing does. A follow that simply opened it would hang.
    ASSERT_EQ(mkfifo((dir + "/fifo.log").c_str(), 0644), 0);
    fs::remove(dir + "/dir.log");
    fs::create_directory(dir + "/dir.log");
    fs::remove(dir + "/device.log");
    // /dev/zero never comes to an end, so reading it to its end would not finish.
    fs::create_symlink("/dev/zero", dir + "/device.log");
    kill(run.Pid(), SIGCONT);
    Append("game.log", Display(5, "1"));
    ASSERT_TRUE(WaitFor("Sector 5 scanned for the first time.\n", from)) << run.Output();
    // A second display makes the follow go round once more, which gives a repeated message the
    // chance to appear before the output is taken.
    Append("game.log", Display(6, "1"));
    ASSERT_TRUE(WaitFor("Sector 6 scanned for the first time.\n", from)) << run.Output();
    std::string told = run.Output().substr(from);
    for (const char* name : {"fifo.log", "dir.log", "device.log"}) {
        const std::string line =
            "Journal " + std::string(name) + " could not be read to its end: not a regular file.\n";
        EXPECT_NE(told.find(line), std::string::npos) << told;
        // The first and the last place of the line are the same when it occurs once. They are also
        // the same when it is missing, which the check above rules out.
        EXPECT_EQ(told.find(line), told.rfind(line)) << "said twice: " << told;
    }
    EXPECT_EQ(Enter(), 0);
}

TEST_F(FollowTest, HostileBytesAndEndlessLinesAreReadAsAnImportReadsThem) {
    Start();
    WaitUntilFollowing();
    // The literal is split because a hex escape takes in every hex digit that follows: \x1b before
    // c, or \x9b before 31, would otherwise be read as one longer number.
    std::string hostile = "\x1b]0;owned\x07\x1b"
                          "c\x1b[2J\x1bP+q\x1b\\\x9b"
                          "31m";
    std::string journal = "Sector  : 7\r\nPorts   : " + hostile + "Evil\x01\x7f, 2\r\n" +
                          "Planets : \x1b]52;c;cGF3bmVk\x07Rock\r\nWarps   : 1\r\n";
    std::string junk(300000, '\0');
    std::mt19937 random(7);
    for (char& c : junk) {
        // The cast keeps the low eight bits, so line ends and escape bytes turn up in the junk as
        // well.
        c = static_cast<char>(random());
        c = c == '\x1a' ? 'z' : c; // a Ctrl-Z would end the journal there
    }
    // The long line is 3 << 20, or 3145728, bytes without an end. Sector 8 after it shows that
    // reading finds its way back to whole lines.
    journal += junk + "\n" + std::string(3 << 20, 'x') + "\n" + Display(8, "7");
    std::size_t from = run.Output().size();
    Append("game.log", journal);
    ASSERT_TRUE(WaitFor("Sector 8 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(Enter(), 0);
    std::string output = run.Output();
    // With no map shown, the run writes no escape or bell of its own, so a single one in the
    // output would have come from the journal.
    EXPECT_EQ(output.find('\x1b'), std::string::npos);
    EXPECT_EQ(output.find('\x07'), std::string::npos);
    EXPECT_EQ(Universe(), ImportedAtOnce(journal));
}

TEST_F(FollowTest, TheFolderRemovedIsLookedForOnceASecond) {
    fs::create_directory(dir + "/logs");
    Append("logs/game.log", Display(1, "2"));
    Start("game", "logs/game.log");
    WaitUntilFollowing();
    std::size_t from = run.Output().size();
    fs::remove_all(dir + "/logs");
    ASSERT_TRUE(WaitFor("Following by looking once a second: the folder logs/ is gone.\n", from))
        << run.Output();
    // Put back only after the message has come, so that the follow is sure to have seen the folder
    // gone.
    fs::create_directory(dir + "/logs");
    Append("logs/game.log", Display(2, "1"));
    ASSERT_TRUE(WaitFor("Sector 2 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(run.Output().substr(from),
              "Following by looking once a second: the folder logs/ is gone.\n"
              "Loading Journal from logs/game.log.\n"
              "Sector 2 scanned for the first time.\n");
    EXPECT_EQ(Enter(), 0);
}

TEST_F(FollowTest, AFullDiskAtASaveIsSaidAndTheSaveTriedAgainAtTheNextChange) {
    // A universe of some 6 kB: a hundred sectors of twenty warps each.
    std::string journal;
    for (int sector = 1; sector <= 100; ++sector) {
        std::string warps;
        for (int w = 1; w <= 20; ++w) {
            // Twenty different warps in steps of 7: sector 1 gets 9, 16 and so on up to 142. The
            // largest number is 241, for sector 100, so the remainder never cuts in. The last warp
            // is followed by a dash too.
            warps += std::to_string((sector + w * 7) % 1000 + 1) + " - ";
        }
        journal += Display(sector, warps);
    }
    test::WriteFile(dir + "/game.log", journal);
    Start();
    WaitUntilFollowing();
    // Files may grow no larger than 4 kB from now on (the console's output file too, which
    // stays well below): the save of the import fails.
    rlimit tiny{4096, RLIM_INFINITY};
    // Set before the delayed save of the first import comes round. Only the soft limit is lowered,
    // because a process without privileges cannot raise its hard limit again, and it is lifted
    // below.
    ASSERT_EQ(prlimit(run.Pid(), RLIMIT_FSIZE, &tiny, nullptr), 0);
    std::size_t from = run.Output().size();
    // A write beyond the limit raises SIGXFSZ, which ends a process by default. The message shows
    // that the run gets the error instead and goes on.
    ASSERT_TRUE(WaitFor("Couldn't write Universe game.Unv: File too large.\n", from))
        << run.Output();
    EXPECT_EQ(run.Output().substr(from), "Writing Universe to game.Unv.\n"
                                         "Couldn't write Universe game.Unv: File too large.\n");
    // The failed save leaves no partial file under the universe's name.
    EXPECT_FALSE(fs::exists(dir + "/game.Unv"));
    rlimit roomy{RLIM_INFINITY, RLIM_INFINITY};
    ASSERT_EQ(prlimit(run.Pid(), RLIMIT_FSIZE, &roomy, nullptr), 0);
    from = run.Output().size();
    Append("game.log", Display(101, "1"));
    ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n", from)) << run.Output();
    // The output starts with the new sector's line: the save is tried again because of that
    // change, not merely because there is room again.
    EXPECT_EQ(run.Output().substr(from), "Sector 101 scanned for the first time.\n"
                                         "Writing Universe to game.Unv.\n");
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(journal + Display(101, "1")));
}

// A menu run that saved the universe a follow keeps lost its whole import at the follow's
// next save. Now the menu run is told, its save to that file is refused, and its work can be
// saved under another name.
TEST_F(FollowTest, AMenuRunCannotSaveOverTheUniverseAFollowKeeps) {
    const std::string followed = Display(1, "2 - 3") + Display(2, "1");
    test::WriteFile(dir + "/game.log", followed);
    Start();
    WaitUntilFollowing();
    const std::string kept = ImportedAtOnce(followed);
    ASSERT_TRUE(UniverseBecomes(kept)) << run.Output();
    const std::string pid = std::to_string(run.Pid());

    const std::string imported = Display(3, "1 - 4") + Display(4, "3");
    test::WriteFile(dir + "/other.Zbx", imported);
    test::RunResult menu = test::RunProgram({"game.Unv", "other.Zbx"}, "13\n13mine.Unv\n10", dir);
    EXPECT_EQ(menu.status, 0);
    const std::string inUse = "Loading Universe from game.Unv.\nUniverse game.Unv is in use by "
                              "process " +
                              pid + "; saves to it are refused while it is.\n";
    EXPECT_EQ(menu.output.substr(0, inUse.size()), inUse) << menu.output;
    EXPECT_NE(menu.output.find("Enter Universe File Name(game.Unv):Couldn't write Universe "
                               "game.Unv: in use by process " +
                               pid + ".\n"),
              std::string::npos)
        << menu.output;
    EXPECT_NE(
        menu.output.find("Enter Universe File Name(game.Unv):Writing Universe to mine.Unv.\n"),
        std::string::npos)
        << menu.output;
    EXPECT_EQ(Universe(), kept);

    // The follow goes on and keeps its own work.
    std::size_t from = run.Output().size();
    Append("game.log", Display(5, "1"));
    ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n", from)) << run.Output();
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(followed + Display(5, "1")));
    // The menu run's work is in its own file, as the universe it loaded and its import.
    std::string other = test::MakeTempDir();
    test::WriteFile(other + "/game.Unv", kept);
    test::WriteFile(other + "/other.Zbx", imported);
    EXPECT_EQ(test::RunProgram({"game.Unv", "other.Zbx"}, "13mine.Unv\n10", other).status, 0);
    EXPECT_EQ(test::ReadFile(dir + "/mine.Unv"), test::ReadFile(other + "/mine.Unv"));
}

TEST_F(FollowTest, AFollowRefusesAUniverseAMenuRunKeepsByAnyOfItsNames) {
    test::WriteFile(dir + "/game.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    fs::create_symlink("game.Unv", dir + "/link.Unv");
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    test::LiveRun menu;
    menu.Start({"game"}, dir, {});
    ASSERT_TRUE(test::WaitForOutput(menu, test::TopMenu)) << menu.Output();
    for (const char* name : {"game", "link.Unv"}) {
        SCOPED_TRACE(name);
        test::RunResult follow =
            test::RunProgram({"--follow", name, "game.log"}, "\n", dir, {"ZORBIX_MAP=none"});
        EXPECT_EQ(follow.status, 1);
        EXPECT_EQ(follow.output, "Universe " +
                                     std::string(name == std::string("game") ? "game.Unv" : name) +
                                     " is in use by process " + std::to_string(menu.Pid()) + ".\n");
    }
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), test::ReadFile(test::SamplePath("sample.Unv")));
    menu.Type("10");
    EXPECT_EQ(menu.Finish(), 0);
    // Once the menu run has ended the universe may be followed.
    test::RunResult follow =
        test::RunProgram({"--follow", "game", "game.log"}, "\n", dir, {"ZORBIX_MAP=none"});
    EXPECT_EQ(follow.status, 0) << follow.output;
}

// A follow that cannot lock its universe still follows, but says once that nothing guards
// the file.
TEST_F(FollowTest, AUniverseThatCannotBeLockedIsSaidOnceAndFollowed) {
    fs::create_directory(dir + "/.game.Unv.lock");
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    Start();
    WaitUntilFollowing();
    const std::string cannot = "Universe game.Unv cannot be locked: Is a directory.\n";
    const std::string start = cannot + "Starting a new universe game.Unv.\n";
    EXPECT_EQ(run.Output().substr(0, start.size()), start);
    for (int sector = 2; sector <= 3; ++sector) {
        std::size_t from = run.Output().size();
        Append("game.log", Display(sector, "1"));
        ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n", from)) << run.Output();
    }
    EXPECT_EQ(Enter(), 0);
    const std::string output = run.Output();
    EXPECT_EQ(output.find(cannot), output.rfind(cannot)) << output;
    EXPECT_EQ(Universe(), ImportedAtOnce(Display(1, "2") + Display(2, "1") + Display(3, "1")));
}

// A game that writes a line every half second never pauses for 2 s: it is saved 2 s after
// its first change all the same, and again 2 s after the first change after that save.
TEST_F(FollowTest, TheUniverseIsSavedTwoSecondsAfterAChangeWhileLinesKeepComing) {
    Start();
    WaitUntilFollowing();
    const std::size_t from = run.Output().size();
    const Clock::time_point first = Clock::now();
    std::string journal;
    std::optional<Clock::duration> firstSave;
    for (int i = 0; i < 12; ++i) {
        Append("game.log", Display(10 + i, "1"));
        journal += Display(10 + i, "1");
        const Clock::time_point next = first + std::chrono::milliseconds(500 * (i + 1));
        while (Clock::now() < next) {
            if (!firstSave && run.Output().find("Writing Universe", from) != std::string::npos) {
                firstSave = Clock::now() - first;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    const std::string during = run.Output().substr(from);
    ASSERT_TRUE(firstSave) << "no save while the lines kept coming: " << during;
    EXPECT_GE(*firstSave, std::chrono::milliseconds(1900));
    EXPECT_LE(*firstSave, std::chrono::milliseconds(3000));
    std::size_t saves = 0;
    for (std::size_t at = during.find("Writing Universe"); at != std::string::npos;
         at = during.find("Writing Universe", at + 1)) {
        ++saves;
    }
    EXPECT_GE(saves, 2u) << during;
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(journal));
}

// Unsaved work that a run left in a rescue file is named at the start, after the universe's
// own line.
TEST_F(FollowTest, TheStartSaysWhereAnEarlierRunLeftUnsavedWork) {
    test::WriteFile(dir + "/game.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    test::WriteFile(dir + "/game.Unv.save", test::ReadFile(test::SamplePath("sample.Unv")));
    const timespec older[2] = {{1735689600, 0}, {1735689600, 0}}; // 2025-01-01 00:00 UTC
    const timespec newer[2] = {{1767323045, 0}, {1767323045, 0}}; // 2026-01-02 03:04:05 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/game.Unv").c_str(), older, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/game.Unv.save").c_str(), newer, 0), 0);
    test::WriteFile(dir + "/game.log", "");
    Start("game", "game.log", {"TZ=UTC"});
    WaitUntilFollowing();
    const std::string start = "Loading Universe from game.Unv.\n"
                              "Unsaved work of an earlier run is in game.Unv.save "
                              "(2026-01-02 03:04); File, LdUnv loads it.\n"
                              "Loading Journal from game.log.\n";
    EXPECT_EQ(run.Output().substr(0, start.size()), start);
    EXPECT_EQ(Enter(), 0);
}

// Started with "&" from a shell with job control, the follow is not the terminal's job in
// front: it must neither set the terminal's modes nor read it, or the terminal stops it.
TEST_F(FollowTest, AFollowInTheBackgroundOfItsTerminalIsNotStopped) {
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    test::PtyRun shell({}, test::PtyStart::InAShell, dir, {"ZORBIX_MAP=none"});
    shell.WaitFor(test::ShellPrompt);
    shell.Type(std::string("'") + ZORBIX_BINARY +
               "' --follow game game.log & printf '\\n[%s]\\n' \"$!\"\r");
    shell.WaitFor("\r\n[");
    const std::string pid = shell.WaitFor("]");
    ASSERT_FALSE(pid.empty());
    shell.WaitFor("Done.\r\n");
    Append("game.log", Display(2, "1"));
    shell.WaitFor("Sector 2 scanned for the first time.\r\n");
    std::string state = test::ReadFile("/proc/" + pid + "/stat");
    state = state.substr(state.rfind(')') + 2, 1);
    EXPECT_NE(state, "T") << "stopped";
    shell.Type("kill " + pid + "; wait " + pid + "; echo \"[ended $?]\"\r");
    shell.WaitFor("[ended " + std::to_string(128 + SIGTERM) + "]");
    shell.Type("exit\r");
    EXPECT_EQ(shell.Finish(), 0);
    EXPECT_EQ(Universe(), ImportedAtOnce(Display(1, "2") + Display(2, "1")));
}

// A journal written one byte at a time is read once: the file's time of change runs ahead
// of its size, so a size that has not grown yet is no sign of a file cut and written anew.
// Only such a sign reads a journal again from its start, and it always says so.
TEST_F(FollowTest, AJournalWrittenOneByteAtATimeIsNeverTakenForATruncatedOne) {
    std::string journal;
    for (int copy = 0; copy < 4; ++copy) {
        journal += test::ReadFile(test::SamplePath("sample.Zbx"));
    }
    test::WriteFile(dir + "/game.log", "");
    Start();
    WaitUntilFollowing();
    int handle = open((dir + "/game.log").c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(handle, 0);
    for (char byte : journal) {
        ASSERT_EQ(write(handle, &byte, 1), 1);
    }
    close(handle);
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(run.Output().find("was truncated"), std::string::npos) << run.Output();
    EXPECT_EQ(Universe(), ImportedAtOnce(journal));
}

// A hundred journals under a limit of 64 open files: the files that do not grow let their
// descriptors go, so the newest display is read and the universe saved.
TEST_F(FollowTest, ManyJournalsNeverKeepTheSaveFromItsFiles) {
    std::string journal;
    for (int i = 0; i < 100; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "j%03d.log", i);
        test::WriteFile(dir + "/" + name, Display(i + 1, std::to_string(i + 2)));
        journal += Display(i + 1, std::to_string(i + 2));
    }
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
    rlimit few{64, before.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    Start("game", "*.log");
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
    WaitUntilFollowing();
    ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n")) << run.Output();
    int sector = 200;
    for (const char* name : {"j099.log", "j000.log", "j050.log"}) {
        SCOPED_TRACE(name);
        std::size_t from = run.Output().size();
        ++sector;
        Append(name, Display(sector, "1"));
        journal += Display(sector, "1");
        ASSERT_TRUE(WaitFor("Sector " + std::to_string(sector) +
                                " scanned for the first time.\n"
                                "Writing Universe to game.Unv.\n",
                            from))
            << run.Output().substr(from);
    }
    EXPECT_EQ(Enter(), 0);
    EXPECT_EQ(run.Output().find("could not"), std::string::npos) << run.Output();
    EXPECT_EQ(Universe(), ImportedAtOnce(journal));
}

// A journal that cannot be opened says why: "does not exist" hid a limit of open files, or,
// here, a permission. The tests may run as root, who reads any file: then the follow runs
// as nobody.
TEST_F(FollowTest, AJournalThatCannotBeOpenedSaysWhy) {
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    test::WriteFile(dir + "/secret.log", Display(2, "1"));
    ASSERT_EQ(chmod((dir + "/secret.log").c_str(), 0), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string asNobody =
        geteuid() == 0 ? "setpriv --reuid=65534 --regid=65534 --clear-groups " : "";
    test::ShellResult follow =
        test::RunShell("cd '" + dir + "' && echo | " + asNobody + "env ZORBIX_MAP=none DISPLAY= '" +
                       ZORBIX_BINARY + "' --follow game '*.log' 2>&1");
    EXPECT_EQ(follow.status, 0);
    const std::string start = "Starting a new universe game.Unv.\n"
                              "Loading Journal from game.log.\n"
                              "Journal secret.log could not be read to its end: Permission "
                              "denied.\n"
                              "Recalculating Map of Universe ...\n";
    EXPECT_EQ(follow.output.substr(0, start.size()), start);
}

// Enter asks for an end as planned; when the universe file does not take the work, the
// rescue file does, and the status says that the follow did not end as asked. Nothing was
// interrupted.
TEST_F(FollowTest, EnterAfterAnEndSaveThatFailedLeavesTheRescueFileAndAFailingStatus) {
    test::WriteFile(dir + "/game.log", Display(1, "2"));
    Start();
    WaitUntilFollowing();
    ASSERT_TRUE(UniverseBecomes(ImportedAtOnce(Display(1, "2")))) << run.Output();
    test::WriteFile(dir + "/game.Unv", "My notes, not a universe.\n");
    std::size_t from = run.Output().size();
    Append("game.log", Display(2, "1"));
    ASSERT_TRUE(WaitFor("Sector 2 scanned for the first time.\n", from)) << run.Output();
    EXPECT_EQ(Enter(), 1);
    const std::string end = "Couldn't write Universe game.Unv: not a universe file.\n"
                            "Universe saved to game.Unv.save.\n";
    const std::string output = run.Output();
    ASSERT_GE(output.size(), end.size());
    EXPECT_EQ(output.substr(output.size() - end.size()), end);
    EXPECT_EQ(output.find("Interrupted"), std::string::npos) << output;
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv.save"),
              ImportedAtOnce(Display(1, "2") + Display(2, "1")));
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), "My notes, not a universe.\n");
}

// In a child that draws: the import's lines go nowhere.
void QuietConsole() {
    int nowhere = open("/dev/null", O_WRONLY);
    // Replaces the descriptor itself, so output is caught whichever way the library writes it.
    // Being in a child, the test's own console is untouched.
    dup2(nowhere, STDOUT_FILENO);
    close(nowhere);
}

// The screen of the map around the centre as the follow draws it for the journal, the
// centre, the sector of the last display, ringed; drawn in a child process on a screen in
// memory.
std::string MapScreenOf(const std::string& journalPath, SectorNumber centre) {
    test::ChildResult drawn = test::InChild([&] {
        QuietConsole();
        InitUniverse();
        LoadJournal(journalPath);
        RecalculateMap(false);
        UseTestScreen(TestScreen{});
        if (!OpenGraphics()) {
            return std::string();
        }
        RedrawMap(centre, centre);
        std::span<const std::uint8_t> pixels = ScreenPixels();
        return std::string(pixels.begin(), pixels.end());
    });
    EXPECT_EQ(drawn.status, 0);
    EXPECT_EQ(drawn.report.size(), 640u * 480u);
    return drawn.report;
}

TEST_F(FollowTest, ASixelTerminalShowsTheMapAroundTheSectorOfTheLastDisplay) {
    const std::string SixelTerminal = "\x1b[?62;4;22c";
    const std::string ImageEnd = "\x1b\\";
    const std::string start = Display(1, "2 - 3") + Display(2, "1 - 4") + Display(3, "1");
    test::WriteFile(dir + "/game.log", start);
    test::PtyRun terminal(
        {"--follow", "game", "game.log"}, test::PtyStart::AsIs, dir,
        {"SDL_VIDEODRIVER", "ZORBIX_MAP=terminal", "ZORBIX_PRINTER=" + dir + "/printer"});
    terminal.SetWindowSize(50, 100, 1920, 1080); // room for the picture twice over
    terminal.WaitFor("\x1b[c");
    terminal.Type(SixelTerminal);
    terminal.WaitFor("\x1b[?2;1;0S\x1b[c");
    terminal.Type(SixelTerminal);
    terminal.WaitFor("\x1b[?1049h");
    // The picture, twice its size in 45 of the 50 rows of 21.6 pixels, leaves the rows below
    // it to the follow's lines, which scroll there alone; the cursor waits in them.
    terminal.WaitFor("\x1b[46;50r\x1b[46;1H");
    const std::string first = terminal.WaitFor(ImageEnd) + ImageEnd;
    EXPECT_TRUE(first.starts_with("\x1b"
                                  "7\x1b[H\x1bP"))
        << testing::PrintToString(first);
    auto sent = [](const std::string& screen) {
        return EncodeSixel(reinterpret_cast<const std::uint8_t*>(screen.data()), 640, 480, 2);
    };
    EXPECT_NE(first.find(sent(MapScreenOf(dir + "/game.log", 3))), std::string::npos)
        << "not the map around sector 3, the last display's";

    // A new sector far out: its line shows below the map, and the map moves to it.
    Append("game.log", Display(4, "2 - 5"));
    const std::string second = terminal.WaitFor(ImageEnd) + ImageEnd;
    EXPECT_NE(second.find(sent(MapScreenOf(dir + "/game.log", 4))), std::string::npos)
        << "not the map around sector 4";
    EXPECT_NE(second.find("Sector 4 scanned for the first time.\r\n"), std::string::npos)
        << testing::PrintToString(second.substr(0, 200));
    terminal.WaitFor("\x1b"
                     "8");

    // P prints the map shown; Enter ends, and the lines told meanwhile show on the
    // terminal's own screen. (The terminal is read a line at a time, for the questions.)
    terminal.Type("p\r");
    auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!fs::exists(dir + "/printer") && Clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(fs::exists(dir + "/printer"));
    terminal.Type("\r");
    terminal.WaitFor("\x1b[r\x1b[?25h\x1b[?1049l");
    terminal.WaitFor("Sector 4 scanned for the first time.\r\n");
    EXPECT_EQ(terminal.Finish(), 0);
    terminal.ExpectSettingsRestored();
}

// The terminal's map leaves the rows below it to the follow's lines wherever at least four
// are left, scaled down to leave them; a terminal too small for that gets the map alone, and
// the lines once its own screen is back.
TEST_F(FollowTest, TheTerminalsMapLeavesItsBottomRowsToTheFollowsLines) {
    const std::string SixelTerminal = "\x1b[?62;4;22c";
    const std::string ImageEnd = "\x1b\\";
    struct Case {
        const char* name;
        int rows, pixelWidth, pixelHeight;
        std::string textRows; // the sequence that gives the text its rows; empty: none
        int scale;
    };
    const Case cases[] = {
        {"twice the size would leave two rows of 20", 50, 1920, 1000, "\x1b[25;50r\x1b[25;1H", 1},
        {"twice the size leaves five rows of 21.6", 50, 1920, 1080, "\x1b[46;50r\x1b[46;1H", 2},
        {"the size itself leaves 16 rows of 20", 40, 1280, 800, "\x1b[25;40r\x1b[25;1H", 1},
        {"an 80 x 24 window", 24, 484, 316, "", 1},
    };
    const std::string line = "Sector 4 scanned for the first time.\r\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir + "/game.log", Display(1, "2 - 3") + Display(2, "1 - 4"));
        std::filesystem::remove(dir + "/game.Unv");
        test::PtyRun terminal({"--follow", "game", "game.log"}, test::PtyStart::AsIs, dir,
                              {"SDL_VIDEODRIVER", "ZORBIX_MAP=terminal"});
        terminal.SetWindowSize(c.rows, 100, c.pixelWidth, c.pixelHeight);
        terminal.WaitFor("\x1b[c");
        terminal.Type(SixelTerminal);
        terminal.WaitFor("\x1b[?2;1;0S\x1b[c");
        terminal.Type(SixelTerminal);
        terminal.WaitFor("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J");
        const std::string first = terminal.WaitFor(ImageEnd);
        // The picture goes to the top, the cursor back to the text's rows after it.
        const std::string picture = c.textRows.empty() ? "\x1b[H\x1bP"
                                                       : "\x1b"
                                                         "7\x1b[H\x1bP";
        EXPECT_TRUE(first.starts_with(c.textRows + picture))
            << testing::PrintToString(first.substr(0, 40));
        const std::string size =
            "\"1;1;" + std::to_string(640 * c.scale) + ";" + std::to_string(480 * c.scale);
        EXPECT_NE(first.find(size), std::string::npos);
        Append("game.log", Display(4, "2 - 5"));
        const std::string second = terminal.WaitFor(ImageEnd);
        EXPECT_EQ(second.find(line) != std::string::npos, !c.textRows.empty());
        terminal.Type("\r");
        const std::string left =
            c.textRows.empty() ? "\x1b[?25h\x1b[?1049l" : "\x1b[r\x1b[?25h\x1b[?1049l";
        EXPECT_EQ(terminal.WaitFor(left).find(line), std::string::npos);
        terminal.WaitFor(line); // on the terminal's own screen too
        EXPECT_EQ(terminal.Finish(), 0);
    }
}

TEST_F(FollowTest, AWindowFollowsThePlayerAndItsClosingEndsTheFollow) {
    test::WriteFile(dir + "/game.log", Display(1, "2 - 3") + Display(2, "1 - 4"));
    run.Start({"--follow", "game", "game.log"}, dir,
              {"SDL_VIDEODRIVER=dummy", "ZORBIX_MAP=window"});
    WaitUntilFollowing();
    std::size_t from = run.Output().size();
    Append("game.log", Display(4, "2 - 5"));
    ASSERT_TRUE(WaitFor("Sector 4 scanned for the first time.\n", from)) << run.Output();
    // Nothing about graphics may have been told beside the sector's line.
    if (run.Output().find("Graphics") != std::string::npos) {
        ADD_FAILURE() << run.Output();
    }
    EXPECT_EQ(Enter(), 0);
}

// Drawn again in the open window, the map holds what a first drawing around the new centre
// holds, title and ring included (the first drawing's ring gone).
TEST_F(FollowTest, TheWindowIsDrawnAgainCentredOnTheNewSector) {
    test::WriteFile(dir + "/game.log",
                    Display(1, "2 - 3") + Display(2, "1 - 4") + Display(4, "2 - 5"));
    const std::string expected = MapScreenOf(dir + "/game.log", 4);
    test::ChildResult shown = test::InChild([&] {
        QuietConsole();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        InitUniverse();
        LoadJournal(dir + "/game.log");
        RecalculateMap(false);
        UseScreenSink(WindowSink);
        if (!OpenGraphics(false)) {
            return std::string("no window");
        }
        RedrawMap(1, 1);
        SetWindowTitle("Zorbix map: sector 4");
        RedrawMap(4, 4);
        std::span<const std::uint8_t> pixels = ScreenPixels();
        std::string report = WindowIsOpen() ? WindowTitle() + "|" : "closed|";
        report.append(pixels.begin(), pixels.end());
        CloseGraphics();
        return report;
    });
    if (shown.report == "no window") {
        GTEST_SKIP() << "no SDL2 here";
    }
    EXPECT_EQ(shown.report.substr(0, shown.report.find('|')), "Zorbix map: sector 4");
    EXPECT_TRUE(shown.report.substr(shown.report.find('|') + 1) == expected)
        << "the window does not show the map around sector 4";
}

} // namespace
} // namespace zorbix
