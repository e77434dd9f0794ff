#include "test_support.h"

#include "map/layout.h"
#include "platform/terminal.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

// Builds the bytes of a universe file by hand.
struct FileBytes {
    std::string bytes;

    FileBytes& Byte(int value) {
        bytes.push_back(static_cast<char>(value));
        return *this;
    }
    FileBytes& Word(int value) {
        auto bits = static_cast<std::uint16_t>(value);
        return Byte(bits >> 8).Byte(bits & 0xFF);
    }
    FileBytes& Text(const std::string& text) {
        Byte(static_cast<int>(text.size()));
        bytes += text;
        return *this;
    }
    // Bytes written as pairs of hexadecimal digits, blanks between them ignored.
    FileBytes& Hex(std::string_view digits) {
        std::string pair;
        for (char digit : digits) {
            if (digit != ' ') {
                pair.push_back(digit);
            }
            if (pair.size() == 2) {
                Byte(std::stoi(pair, nullptr, 16));
                pair.clear();
            }
        }
        return *this;
    }
};

FileBytes Header(int version) {
    return FileBytes().Text("Zorbix").Byte(version);
}

// The three placed sectors of the format's own example, saved with coordinates.
std::string ExampleFile() {
    return Header(5)
        .Hex("01")
        .Hex("00 01  01  09  00  00 00  00 00  01  00 02  00 03  00 00")
        .Hex("00 02  01  02  02 41 62  00  FF E4  00 08  02  00 01  00 00")
        .Hex("00 03  00  00 00  00 10  02  00 00")
        .Hex("00 00")
        .bytes;
}

void SetUpExampleUniverse() {
    Universe[1].scanned = 1;
    Universe[1].mapLevel = 1;
    AddWarp(Universe[1], 2);
    AddWarp(Universe[1], 3);
    Universe[2].scanned = 1;
    Universe[2].portClass = 2;
    Universe[2].portName = "Ab";
    Universe[2].mapLevel = 2;
    Universe[2].mapX = -28;
    Universe[2].mapY = 8;
    AddWarp(Universe[2], 1);
    Universe[3].mapLevel = 2;
    Universe[3].mapY = 16;
}

using test::Targets;

// One line per sector that holds anything, so that two states of the universe compare.
std::vector<std::string> Snapshot() {
    std::vector<std::string> lines;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& s = Universe[number];
        if (s.scanned == 0 && s.portClass == NoPort && s.portName.empty() && s.planetName.empty() &&
            s.warps == nullptr && s.mapLevel == 0 && s.mapX == 0 && s.mapY == 0) {
            continue;
        }
        std::string line = std::to_string(number) + ": " + std::to_string(s.scanned) + " " +
                           std::to_string(s.portClass) + " '" + s.portName + "' '" + s.planetName +
                           "' L" + std::to_string(s.mapLevel) + " (" + std::to_string(s.mapX) +
                           "," + std::to_string(s.mapY) + ") ->";
        for (SectorNumber target : Targets(s.warps)) {
            line += " " + std::to_string(target);
        }
        lines.push_back(line);
    }
    return lines;
}

std::set<std::string> FolderContent(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

void ShowConsoleAtExit() {
    std::atexit([] {
        std::string output = TakeConsoleOutput();
        std::fputs(output.c_str(), stderr);
    });
}

// Works in a temporary folder of its own, so that names without a folder part can be used.
class UniverseFileTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir = test::MakeTempDir();
        previousFolder = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        fs::current_path(previousFolder);
        ConsoleTest::TearDown();
    }

    std::string dir;
    fs::path previousFolder;
};

TEST_F(UniverseFileTest, SavesTheExampleByteForByte) {
    SetUpExampleUniverse();
    char choice = '3';
    SaveUniverse(choice, "example", true);
    EXPECT_EQ(Output(), "Writing Universe to example.Unv.\n");
    EXPECT_EQ(choice, '3');
    EXPECT_EQ(test::ReadFile("example.Unv"), ExampleFile());
}

TEST_F(UniverseFileTest, LoadsTheExampleIntoAFreshUniverse) {
    test::WriteFile("example.Unv", ExampleFile());
    EXPECT_FALSE(LoadUniverse("example", true));
    EXPECT_EQ(Output(), "Loading Universe from example.Unv.\n");
    EXPECT_EQ(Snapshot(), (std::vector<std::string>{
                              "1: 1 9 '' '' L1 (0,0) -> 2 3",
                              "2: 1 2 'Ab' '' L2 (-28,8) -> 1",
                              "3: 0 9 '' '' L2 (0,16) ->",
                          }));
}

TEST_F(UniverseFileTest, AUniverseWithNothingPlacedIsElevenBytesAndLoadsAsNothing) {
    Universe[5].scanned = 1; // known from a journal, but not on the map
    AddWarp(Universe[5], 6);
    char choice = '1';
    SaveUniverse(choice, "empty", true);
    EXPECT_EQ(test::ReadFile("empty.Unv"), Header(5).Byte(1).Word(0).bytes);
    EXPECT_EQ(test::ReadFile("empty.Unv").size(), 11u);

    std::vector<std::string> before = Snapshot();
    EXPECT_FALSE(LoadUniverse("empty", true));
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(Output(), "Writing Universe to empty.Unv.\nLoading Universe from empty.Unv.\n");
}

TEST_F(UniverseFileTest, ReadsEveryVersionAndAsksForALayoutWithoutCoordinates) {
    struct Case {
        const char* label;
        std::string bytes;
        bool recalcWanted;
        bool result;
        const char* sector4; // the entry merged into what memory held
    };
    // Each file holds sector 4: scanned, a class 3 port "Old", planet "Fenra" where the
    // version has planets, position (-5, 6) and level 3 where it has them, a warp to 5.
    auto entryStart = [](int version) {
        FileBytes bytes = Header(version);
        if (version >= 3) {
            bytes.Byte(version == 3 || version == 5 ? 1 : 0);
        }
        bytes.Word(4).Byte(1).Byte(3).Text("Old");
        if (version >= 2) {
            bytes.Text("Fenra");
        }
        return bytes;
    };
    auto finish = [](FileBytes bytes) { return bytes.Word(5).Word(0).Word(0).bytes; };
    const std::vector<Case> cases = {
        {"version0", finish(entryStart(0)), true, true, "4: 1 3 'Old' '' L9 (7,-7) -> 6 5"},
        {"version1", finish(entryStart(1)), true, true, "4: 1 3 'Old' '' L9 (7,-7) -> 6 5"},
        {"version2", finish(entryStart(2)), true, true, "4: 1 3 'Old' 'Fenra' L9 (7,-7) -> 6 5"},
        {"version3", finish(entryStart(3).Word(-5).Word(6)), true, false,
         "4: 1 3 'Old' 'Fenra' L9 (-5,6) -> 6 5"},
        {"version4", finish(entryStart(4)), true, true, "4: 1 3 'Old' 'Fenra' L9 (7,-7) -> 6 5"},
        {"version5", finish(entryStart(5).Word(-5).Word(6).Byte(3)), true, false,
         "4: 1 3 'Old' 'Fenra' L3 (-5,6) -> 6 5"},
        {"version5flag0",
         finish(Header(5).Byte(0).Word(4).Byte(1).Byte(3).Text("Old").Text("Fenra").Byte(3)), true,
         true, "4: 1 3 'Old' 'Fenra' L3 (7,-7) -> 6 5"},
        {"notWanted", finish(entryStart(2)), false, false, "4: 1 3 'Old' 'Fenra' L9 (7,-7) -> 6 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::ResetUniverse();
        InitUniverse();
        Universe[4].planetName = "Keep";
        Universe[4].mapLevel = 9;
        Universe[4].mapX = 7;
        Universe[4].mapY = -7;
        AddWarp(Universe[4], 6);
        test::WriteFile(std::string(c.label) + ".Unv", c.bytes);
        EXPECT_EQ(LoadUniverse(c.label, c.recalcWanted), c.result);
        EXPECT_EQ(Output(), "Loading Universe from " + std::string(c.label) + ".Unv.\n");
        EXPECT_EQ(Snapshot(), std::vector<std::string>{c.sector4});
    }
}

TEST_F(UniverseFileTest, FilesOfOtherKindsAreRefusedAndChangeNothing) {
    struct Case {
        const char* label;
        std::string bytes;
        const char* message;
    };
    std::vector<Case> cases = {
        {"version6", Header(6).Byte(1).Word(0).bytes,
         "Universe was not created by this program - 6"},
        {"version255", Header(255).Byte(1).Word(0).bytes,
         "Universe was not created by this program - 255"},
        {"otherMagic", FileBytes().Text("Zorbiy").Byte(5).Byte(1).Word(0).bytes,
         "Unknown file type."},
        {"lowerCase", FileBytes().Text("zorbix").Byte(5).Byte(1).Word(0).bytes,
         "Unknown file type."},
        {"shortMagic", FileBytes().Text("Zorb").Byte(5).Byte(1).Word(0).Word(0).bytes,
         "Unknown file type."},
        // '#' taken as a length fits inside the file
        {"text", "# notes on the game, not a universe at all, only text\n", "Unknown file type."},
    };
    std::string elevenBytes = Header(5).Byte(1).Word(0).bytes;
    for (std::size_t size = 1; size <= 8; ++size) {
        cases.push_back({"", elevenBytes.substr(0, size), "Unknown file type."});
    }
    SetUpExampleUniverse();
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        std::string name = *c.label != '\0' ? c.label : "bytes" + std::to_string(c.bytes.size());
        SCOPED_TRACE(name);
        test::WriteFile(name + ".Unv", c.bytes);
        EXPECT_FALSE(LoadUniverse(name, true));
        EXPECT_EQ(Output(),
                  "Loading Universe from " + name + ".Unv.\n" + std::string(c.message) + "\n");
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(UniverseFileTest, FilesThatCannotBeOpenedChangeNothing) {
    test::WriteFile("empty.Unv", "");
    fs::create_directory("folder.Unv");
    ASSERT_EQ(mkfifo("pipe.Unv", 0600), 0); // nobody writes to it: opening must not wait
    struct Case {
        const char* name;
        std::string output;
    };
    const Case cases[] = {
        {"missing", "Couldn't open Universe missing.Unv.\n"},
        {"folder", "Couldn't open Universe folder.Unv.\n"},
        {"pipe", "Couldn't open Universe pipe.Unv.\n"},
        {"empty", "(1)Not enough data in file empty.Unv\nCouldn't open Universe empty.Unv.\n"},
    };
    SetUpExampleUniverse();
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(LoadUniverse(c.name, true));
        EXPECT_EQ(Output(), c.output);
        EXPECT_EQ(Snapshot(), before);
    }
}

TEST_F(UniverseFileTest, BadValuesRefuseTheWholeFile) {
    // A sound entry first: a refused file must not leave even that one merged.
    auto good = [] {
        return Header(5)
            .Hex("01")
            .Word(7)
            .Hex("01 02")
            .Text("Port")
            .Hex("00  00 03  00 04  02")
            .Hex("00 08  00 00");
    };
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"sector1001", good().Word(1001).Byte(0).Word(0).Word(0).Byte(2).Word(0).Word(0).bytes},
        {"sectorNegative", good().Word(-1).Byte(0).Word(0).Word(0).Byte(2).Word(0).Word(0).bytes},
        {"target1001",
         good().Word(9).Byte(0).Word(0).Word(0).Byte(2).Word(1001).Word(0).Word(0).bytes},
        {"targetNegative",
         good().Word(9).Byte(0).Word(0).Word(0).Byte(2).Word(-5).Word(0).Word(0).bytes},
        {"class10", good()
                        .Word(9)
                        .Byte(1)
                        .Byte(10)
                        .Text("X")
                        .Text("")
                        .Word(0)
                        .Word(0)
                        .Byte(2)
                        .Word(0)
                        .Word(0)
                        .bytes},
        {"flag2", Header(5).Byte(2).Word(0).bytes},
        // the bad value comes before the data runs out, so it decides
        {"badThenShort", good().Word(1001).bytes},
    };
    Universe[7].planetName = "Before";
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = std::string(c.label) + ".Unv";
        test::WriteFile(name, c.bytes);
        EXPECT_FALSE(LoadUniverse(c.label, true));
        EXPECT_EQ(Output(),
                  "Loading Universe from " + name + ".\nBad data in Universe " + name + ".\n");
        EXPECT_EQ(Snapshot(), before);
    }
}

class UniverseFileDeathTest : public UniverseFileTest {
  protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        UniverseFileTest::SetUp();
    }
};

TEST_F(UniverseFileDeathTest, DataThatRunsOutEndsTheRun) {
    std::string example = ExampleFile();
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"noEndMarker", example.substr(0, example.size() - 2)},
        {"cutInAnEntry", example.substr(0, 35)},
        // 'h' taken as a length asks for more than the file holds
        {"text", "hello world\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteFile(std::string(c.label) + ".Unv", c.bytes);
        EXPECT_EXIT(
            {
                ShowConsoleAtExit();
                LoadUniverse(c.label, true);
            },
            ::testing::ExitedWithCode(1),
            "^Loading Universe from " + std::string(c.label) +
                "\\.Unv\\.\n\\(2\\)Not enough data in file\n$");
    }
}

TEST_F(UniverseFileTest, LoadingMergesIntoWhatIsKnown) {
    // From journals: sector 1 warps to 3; sector 3 was scanned with a port and a planet.
    AddWarp(Universe[1], 3);
    Universe[3].scanned = 1;
    Universe[3].portClass = 4;
    Universe[3].portName = "Port";
    Universe[3].planetName = "Moon";
    Universe[9].scanned = 1; // no entry in the file
    test::WriteFile("example.Unv", ExampleFile());
    EXPECT_FALSE(LoadUniverse("example", true));
    std::vector<std::string> expected = {
        "1: 1 9 '' '' L1 (0,0) -> 3 2",
        "2: 1 2 'Ab' '' L2 (-28,8) -> 1",
        "3: 0 4 'Port' 'Moon' L2 (0,16) ->", // unscanned by its entry, port and planet kept
        "9: 1 9 '' '' L0 (0,0) ->",
    };
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_FALSE(LoadUniverse("example", true));
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(UniverseFileTest, WhatIsSavedLoadsBackTheSame) {
    // Enough sectors and warps to span several blocks, with every kind of entry.
    for (SectorNumber number = 1; number <= MaxSector; number += 3) {
        SectorRecord& sector = Universe[number];
        // A loaded file may carry any nonzero scanned byte; ports and planets only with one.
        sector.scanned = number % 2 == 0 ? 0 : static_cast<std::uint8_t>(1 + number % 3);
        if (IsScanned(sector)) {
            sector.portClass = static_cast<PortClass>(number % 10);
            if (HasPort(sector)) {
                sector.portName = "Port " + std::to_string(number);
            }
            if (number % 4 == 1) {
                sector.planetName = "Planet \xE9" + std::to_string(number);
            }
        }
        sector.mapLevel = static_cast<std::uint8_t>(1 + number % 255);
        sector.mapX = static_cast<std::int16_t>(-576 + number);
        sector.mapY = static_cast<std::int16_t>(288 - number);
        for (int step = 1; step <= number % 7; ++step) {
            AddWarp(sector, static_cast<SectorNumber>((number + step * 131) % 1000 + 1));
        }
    }
    for (SectorNumber target = 1000; target >= 1; --target) {
        AddWarp(Universe[500], target); // one entry larger than a block
    }
    Universe[500].mapLevel = 3;
    std::vector<std::string> saved = Snapshot();
    char choice = '3';
    SaveUniverse(choice, "round", true);
    ASSERT_GT(test::ReadFile("round.Unv").size(), 3u * 512);
    test::ResetUniverse();
    InitUniverse();
    EXPECT_FALSE(LoadUniverse("round", true));
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_EQ(Output(), "Writing Universe to round.Unv.\nLoading Universe from round.Unv.\n");
}

TEST_F(UniverseFileTest, SavingWithoutCoordinatesAsksForALayoutWhenLoaded) {
    SetUpExampleUniverse();
    char choice = '3';
    SaveUniverse(choice, "plain", false);
    test::ResetUniverse();
    InitUniverse();
    EXPECT_TRUE(LoadUniverse("plain", true));
    EXPECT_EQ(Snapshot(), (std::vector<std::string>{
                              "1: 1 9 '' '' L1 (0,0) -> 2 3",
                              "2: 1 2 'Ab' '' L2 (0,0) -> 1",
                              "3: 0 9 '' '' L2 (0,0) ->",
                          }));
}

TEST_F(UniverseFileTest, TheDefaultExtensionIsAddedOnlyToNamesWithoutADot) {
    fs::create_directory("old.dir");
    struct Case {
        const char* given;
        const char* used;
    };
    const Case cases[] = {
        {"abc", "abc.Unv"}, {"abc.dat", "abc.dat"}, {"old.dir/abc", "old.dir/abc"}};
    SetUpExampleUniverse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        char choice = '3';
        SaveUniverse(choice, c.given, true);
        EXPECT_EQ(test::ReadFile(c.used), ExampleFile());
        EXPECT_FALSE(LoadUniverse(c.given, true));
        EXPECT_EQ(Output(), "Writing Universe to " + std::string(c.used) +
                                ".\nLoading Universe from " + std::string(c.used) + ".\n");
    }
    EXPECT_EQ(FolderContent("."),
              (std::set<std::string>{"abc.Unv", "abc.dat", "old.dir", "old.dir/abc"}));
}

TEST_F(UniverseFileTest, ANameLongerThan255CharactersIsUsedWhole) {
    std::string folder;
    for (int depth = 0; depth < 30; ++depth) {
        folder += "folder-" + std::to_string(depth) + "/";
    }
    fs::create_directories(folder);
    std::string name = folder + "universe";
    ASSERT_GT(name.size(), 255u);
    SetUpExampleUniverse();
    char choice = '3';
    SaveUniverse(choice, name, true);
    EXPECT_EQ(Output(), "Writing Universe to " + name + ".Unv.\n");
    EXPECT_EQ(test::ReadFile(name + ".Unv"), ExampleFile());
}

TEST_F(UniverseFileTest, ATargetThatCannotBeWrittenFailsBeforeWriting) {
    test::WriteFile("plain", "not a folder");
    fs::create_directory("folder.Unv");
    ASSERT_EQ(mkfifo("pipe.Unv", 0600), 0); // would be replaced by a plain file
    const char* names[] = {"folder", "pipe", "plain/abc", "nowhere/abc"};
    SetUpExampleUniverse();
    std::set<std::string> content = FolderContent(".");
    for (const char* name : names) {
        SCOPED_TRACE(name);
        char choice = '1';
        SaveUniverse(choice, name, true);
        EXPECT_EQ(Output(), "Couldn't open Universe " + std::string(name) + ".Unv.\n");
        EXPECT_EQ(choice, '9');
        EXPECT_EQ(FolderContent("."), content);
    }
}

TEST_F(UniverseFileTest, SavingReplacesAnEarlierFileWholeAndKeepsItsPermissions) {
    test::WriteFile("real.Unv", std::string(3000, 'x'));
    fs::permissions("real.Unv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.Unv", "link.Unv");
    SetUpExampleUniverse();
    for (const char* name : {"real", "link"}) {
        SCOPED_TRACE(name);
        char choice = '3';
        SaveUniverse(choice, name, true);
        EXPECT_EQ(choice, '3');
        EXPECT_EQ(test::ReadFile("real.Unv"), ExampleFile());
        EXPECT_EQ(fs::status("real.Unv").permissions(),
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        EXPECT_TRUE(fs::is_symlink("link.Unv"));
        EXPECT_EQ(FolderContent("."), (std::set<std::string>{"link.Unv", "real.Unv"}));
        test::WriteFile("real.Unv", std::string(3000, 'x'));
    }
}

TEST_F(UniverseFileTest, AnInterruptedSaveKeepsTheEarlierFile) {
    SetUpExampleUniverse();
    char choice = '3';
    SaveUniverse(choice, "kept", true);
    std::string earlier = test::ReadFile("kept.Unv");
    ASSERT_EQ(earlier, ExampleFile());
    Output();
    for (SectorNumber number = 4; number <= MaxSector; ++number) {
        Universe[number].mapLevel = 3; // far more than the limit below lets through
        AddWarp(Universe[number], 1);
    }

    int channel[2];
    ASSERT_EQ(pipe(channel), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(channel[0]);
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{700, 700};
        setrlimit(RLIMIT_FSIZE, &limit);
        char status = '1';
        SaveUniverse(status, "kept", true);
        std::string report = std::string(1, status) + TakeConsoleOutput();
        ssize_t ignored = write(channel[1], report.data(), report.size());
        (void)ignored;
        _exit(0);
    }
    close(channel[1]);
    std::string report;
    char block[256];
    for (ssize_t got; (got = read(channel[0], block, sizeof block)) > 0;) {
        report.append(block, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    int waitStatus = 0;
    ASSERT_EQ(waitpid(child, &waitStatus, 0), child);
    EXPECT_TRUE(WIFEXITED(waitStatus) && WEXITSTATUS(waitStatus) == 0);

    EXPECT_EQ(report, "9Writing Universe to kept.Unv.\nCouldn't write Universe kept.Unv: " +
                          std::string(std::strerror(EFBIG)) + ".\n");
    EXPECT_EQ(test::ReadFile("kept.Unv"), earlier);
    EXPECT_EQ(FolderContent("."), std::set<std::string>{"kept.Unv"});
}

TEST_F(UniverseFileTest, TheSampleUniverseHoldsTheLayoutsOwnPositions) {
    std::string path = test::SamplePath("sample.Unv");
    EXPECT_FALSE(LoadUniverse(path, true));
    EXPECT_EQ(Output(), "Loading Universe from " + path + ".\n");
    std::vector<std::string> loaded = Snapshot();
    EXPECT_GE(loaded.size(), 10u);
    RecalculateMap();
    EXPECT_EQ(Snapshot(), loaded);
}

// Whole runs of the program, through its menus.
class UniverseFileRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::MakeTempDir();
        // The example universe as a version 2 file: no coordinates, so loading it asks for
        // a layout.
        test::WriteFile(dir + "/old.Unv", Header(2)
                                              .Hex("00 01  01  09  00  00 02  00 03  00 00")
                                              .Hex("00 02  01  02  02 41 62  00  00 01  00 00")
                                              .Hex("00 03  00  00 00")
                                              .Hex("00 00")
                                              .bytes);
    }

    std::string dir;
};

const std::string TopMenu = "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map > 1\n";
const std::string QuitChoice = "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 0\n";
const std::string Closing = "\n     Thank you for using Zorbix.\n";

TEST_F(UniverseFileRunTest, AFileWithoutCoordinatesIsLaidOutAndSavedWithThem) {
    test::RunResult first = test::RunZorbix({"old"}, "13new\n10", dir);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "Loading Universe from old.Unv.\n"
                            "Recalculating Map of Universe ...\n"
                            "\rLevel  2 ... \rLevel  3 ... Done.\n"
                            "\n" +
                                TopMenu + "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 3\n" +
                                "Enter Universe File Name(old):Writing Universe to new.Unv.\n" +
                                TopMenu + QuitChoice + Closing);
    EXPECT_EQ(test::ReadFile(dir + "/new.Unv"), ExampleFile());

    // Loaded again, the file carries its coordinates: no new layout, and the sector report
    // shows the position the layout gave.
    // Sector, DS, sector 2; then File, Quit.
    test::RunResult second = test::RunZorbix({"new"}, "312\n10", dir);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "Loading Universe from new.Unv.\n"
                             "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map > 3\n"
                             "1:DS 2:LSS 3:DAS > 1\n"
                             "Sector to display (1)? "
                             "Sector: 2 -28, 8\n"
                             "Ports: Ab, class 2\n"
                             "Warps lead to: 1\n"
                             "\n" +
                                 TopMenu + QuitChoice + Closing);
}

TEST_F(UniverseFileRunTest, AQuitWhoseSaveCannotBeOpenedGoesBackToTheMenu) {
    fs::create_directory(dir + "/folder.Unv");
    // Naming a journal, found or not, leaves changes to save.
    const std::string keys = "10y" + std::string("folder\n") + "10";
    test::RunResult run = test::RunZorbix({"old", "nothing"}, keys, dir);
    EXPECT_EQ(run.status, 0);
    std::size_t question = run.output.find("Save Universe? ");
    ASSERT_NE(question, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(question),
              "Save Universe? \n"
              "Enter Universe File Name(old):Couldn't open Universe folder.Unv.\n" +
                  TopMenu + QuitChoice + Closing);
    EXPECT_TRUE(fs::is_empty(dir + "/folder.Unv"));
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"folder.Unv", "old.Unv"}));
}

TEST_F(UniverseFileRunTest, AFileThatEndsTooEarlyEndsTheRunWithStatusOne) {
    std::string example = ExampleFile();
    test::WriteFile(dir + "/short.Unv", example.substr(0, example.size() - 2));
    test::RunResult run = test::RunZorbix({"short"}, "10", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Loading Universe from short.Unv.\n(2)Not enough data in file\n");
}

TEST(UniverseFileJourneyTest, WhatAJournalShowedIsStillKnownWhenTheSavedFileIsLoaded) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/trip.Zbx", test::TripJournal);
    // Sector 2 alone on level 2 takes the first slot of ring 1; the warp from 1 is one-way.
    const std::string report = "Sector to display (1)? Sector: 2 0, 16\n"
                               "Ports: Depot, class 3\n"
                               "Warps lead to: {3}, (1)\n"
                               "\n";
    // Sector, DS 2; File, SvUnv "trip"; File, Quit.
    test::RunResult first = test::RunZorbix({"", "trip"}, "312\n13trip\n10", dir);
    EXPECT_EQ(first.status, 0);
    EXPECT_NE(first.output.find(report), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Writing Universe to trip.Unv.\n"), std::string::npos);

    test::RunResult second = test::RunZorbix({"trip"}, "312\n10", dir);
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "Loading Universe from trip.Unv.\n"
                             "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map > 3\n"
                             "1:DS 2:LSS 3:DAS > 1\n" +
                                 report +
                                 "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map > 1\n"
                                 "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 0\n"
                                 "\n"
                                 "     Thank you for using Zorbix.\n");
}

} // namespace
} // namespace zorbix
