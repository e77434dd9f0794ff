/*
 * Checks how a universe in memory becomes a file and comes back: against files built byte by byte,
 * by saving and loading in turn, and by driving the real program through its menus. FileBytes
 * builds the input, LoadUniverse, SaveUniverse and SaveRescueUniverse are put to work on it, and
 * Snapshot turns the global Universe array into text lines so that two states compare. The tests
 * that work inside this process share that array, the scripted console and the current folder,
 * which the fixture sets up before a test. Console text piles up until Output takes it, so a check
 * of the output covers what was written since the previous one.
 */
#include "test_support.h"

#include "map/layout.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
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
    // The methods below append here and return the object itself, so a file is written as one
    // chain that ends by reading this member.
    std::string bytes;

    // Keeps the low eight bits of the value, so 255 goes in as FF even where char is signed.
    FileBytes& Byte(int value) {
        bytes.push_back(static_cast<char>(value));
        return *this;
    }
    // Writes the high byte first, negative values as two's complement: -28 is FFE4 in sixteen bits
    // and goes out as FF, E4. The cast to unsigned comes before the shift, so that zeros and not
    // copies of the sign bit move in from the left.
    FileBytes& Word(int value) {
        auto bits = static_cast<std::uint16_t>(value);
        return Byte(bits >> 8).Byte(bits & 0xFF);
    }
    // Puts one length byte before the characters and no end mark after them: "Ab" is 02 41 62, an
    // empty name a single 00. The byte counts up to 255; a longer text would get a length that
    // does not match its characters.
    FileBytes& Text(const std::string& text) {
        Byte(static_cast<int>(text.size()));
        bytes += text;
        return *this;
    }
    // Bytes written as pairs of hexadecimal digits, blanks between them ignored.
    FileBytes& Hex(std::string_view digits) {
        // Digits gather here until there are two, so blanks may stand anywhere, even inside a
        // pair. A single digit left at the end is dropped without notice, so the digits have to
        // come in even number.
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

// Gives eight bytes: the length 06, the six letters of the magic and the version. From version 3
// on a flag byte follows, which the caller adds, because its value is part of what is tested.
FileBytes Header(int version) {
    return FileBytes().Text("Zorbix").Byte(version);
}

// The three placed sectors of the format's own example, saved with coordinates.
std::string ExampleFile() {
    // After the eight header bytes and the flag 01 for coordinates, an entry holds the sector
    // word, the scanned byte and, for a scanned sector, the class, the port name unless the class
    // is 9, and the planet name; then x, y, the level, and warp words up to a zero word. Sector 2
    // reads as scanned, class 2, "Ab", no planet, (-28, 8), level 2, a warp to 1. Sector 3 is
    // unscanned, so x follows its scanned byte directly. A zero in place of a sector number ends
    // the file.
    return Header(5)
        .Hex("01")
        .Hex("00 01  01  09  00  00 00  00 00  01  00 02  00 03  00 00")
        .Hex("00 02  01  02  02 41 62  00  FF E4  00 08  02  00 01  00 00")
        .Hex("00 03  00  00 00  00 10  02  00 00")
        .Hex("00 00")
        .bytes;
}

// The state in memory that ExampleFile describes, so the two have to change together. Fields not
// set here count as well: sector 1 stays at (0, 0) without a port and sector 3 stays unscanned, so
// this is meant for a fresh universe. The warps of sector 1 are added in the order of the file's
// words, since the byte comparison depends on it.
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
        // Leaves out a sector whose fields all hold their starting values, so an untouched
        // universe gives no lines, while a change in one of them, even mapX alone, brings the
        // sector in. A new field that is saved needs a place both here and in the line below, or
        // its loss on the way through a file would go unseen.
        if (s.scanned == 0 && s.portClass == NoPort && s.portName.empty() && s.planetName.empty() &&
            s.warps == nullptr && s.mapLevel == 0 && s.mapX == 0 && s.mapY == 0) {
            continue;
        }
        // Sector 2 of the example gives "2: 1 2 'Ab' '' L2 (-28,8) -> 1": scanned, class, port,
        // planet, level, position, warps. The quotes make an empty name visible.
        std::string line = std::to_string(number) + ": " + std::to_string(s.scanned) + " " +
                           std::to_string(s.portClass) + " '" + s.portName + "' '" + s.planetName +
                           "' L" + std::to_string(s.mapLevel) + " (" + std::to_string(s.mapX) +
                           "," + std::to_string(s.mapY) + ") ->";
        // The targets keep their list order, so the same warps in another order compare as
        // different.
        for (SectorNumber target : Targets(s.warps)) {
            line += " " + std::to_string(target);
        }
        lines.push_back(line);
    }
    return lines;
}

// Walks the subfolders too and gives paths relative to the folder. Comparing the whole set shows a
// helper file left behind by a save, whatever its name; as a set it does not depend on the order
// in which the system lists the entries.
std::set<std::string> FolderContent(const std::string& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        names.insert(entry.path().lexically_relative(folder).string());
    }
    return names;
}

// Works in a temporary folder of its own, so that names without a folder part can be used.
class UniverseFileTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        ConsoleTest::SetUp();
        dir = test::MakeTempDir();
        // The current folder belongs to the whole process, so the old one is noted before the
        // change; from then on a bare name such as "example" means a file in dir.
        previousFolder = fs::current_path();
        fs::current_path(dir);
    }
    void TearDown() override {
        // Leaves the temporary folder, so that a later test does not start inside one that is
        // going to be removed.
        fs::current_path(previousFolder);
        ConsoleTest::TearDown();
    }

    std::string dir;
    fs::path previousFolder;
};

TEST_F(UniverseFileTest, SavesTheExampleByteForByte) {
    SetUpExampleUniverse();
    // SaveUniverse reports through its first argument: a failure sets it to '9', a success leaves
    // it alone. The tests therefore preset another character and look at it afterwards.
    char choice = '3';
    SaveUniverse(choice, "example", true);
    EXPECT_EQ(Output(), "Writing Universe to example.Unv.\n");
    EXPECT_EQ(choice, '3');
    EXPECT_EQ(test::ReadFile("example.Unv"), ExampleFile());
}

TEST_F(UniverseFileTest, LoadsTheExampleIntoAFreshUniverse) {
    test::WriteFile("example.Unv", ExampleFile());
    // False means that no new layout is needed, here because the file carries coordinates. A
    // refused file gives false as well, so success has to be read from the output and the
    // snapshot.
    EXPECT_FALSE(LoadUniverse("example", true));
    EXPECT_EQ(Output(), "Loading Universe from example.Unv.\n");
    EXPECT_EQ(Snapshot(), (std::vector<std::string>{
                              "1: 1 9 '' '' L1 (0,0) -> 2 3",
                              "2: 1 2 'Ab' '' L2 (-28,8) -> 1",
                              "3: 0 9 '' '' L2 (0,16) ->",
                          }));
}

// A scanned sector with warps is kept now even when it is not on the map; only a position
// without a level, scan or warp is left out.
TEST_F(UniverseFileTest, AUniverseWithNothingToKeepIsElevenBytesAndLoadsAsNothing) {
    Universe[5].mapX = 12;
    Universe[5].mapY = -4;
    char choice = '1';
    SaveUniverse(choice, "empty", true);
    // Eight header bytes, the flag and the zero word that ends the sectors make the eleven.
    EXPECT_EQ(test::ReadFile("empty.Unv"), Header(5).Byte(1).Word(0).bytes);
    EXPECT_EQ(test::ReadFile("empty.Unv").size(), 11u);

    // Sector 5's position is still in memory, so an unchanged snapshot also shows that a load does
    // not reset sectors for which the file has no entry.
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
        // Builds the start of the entry as each version has it: the flag byte exists from version
        // 3 on (1 here for versions 3 and 5, 0 for version 4) and the planet name from version 2
        // on. The table adds position and level, which come after the planet and before the warps.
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
    // Closes the entry with a warp to 5 and a zero word, then the file with a second zero word.
    auto finish = [](FileBytes bytes) { return bytes.Word(5).Word(0).Word(0).bytes; };
    // The last column is read against what memory held before: planet "Keep", level 9, (7,-7) and
    // a warp to 6. A scanned entry replaces the planet even where the version has none, hence ''
    // for versions 0 and 1. Level 9 stays unless the version is 5, the position stays unless the
    // flag is 1, and 5 is added behind 6. The load gives true when the file lacks coordinates and
    // a layout was wanted.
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
        // The cases share one universe. Without a reset, sector 4 would still have its warp to 5
        // from the case before, and a warp that was not read would go unnoticed.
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
    // The magic has to match in its length byte and its letter case. Versions 6 and 255 have the
    // right magic and get a message of their own that ends in the number.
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
    // Cuts an otherwise sound file after 1 to 8 bytes. At 8 the magic and the version are complete
    // and just the flag is absent; that still counts as an unknown file and not as one that ended
    // early.
    for (std::size_t size = 1; size <= 8; ++size) {
        cases.push_back({"", elevenBytes.substr(0, size), "Unknown file type."});
    }
    SetUpExampleUniverse();
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        // The cut files have no label and are named by their length, from bytes1 to bytes8.
        std::string name = *c.label != '\0' ? c.label : "bytes" + std::to_string(c.bytes.size());
        SCOPED_TRACE(name);
        test::WriteFile(name + ".Unv", c.bytes);
        EXPECT_FALSE(LoadUniverse(name, true));
        // A load that needs no layout returns false too, so the refusal itself is read from
        // LastUniverseLoad.
        EXPECT_EQ(LastUniverseLoad(), UniverseLoad::Refused);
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
    // None of these outputs has the "Loading Universe" line. The empty file can be opened but
    // holds no data, and an extra line ahead of the common one tells it apart from a file that is
    // not there.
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
        // Sector 7: scanned, class 2, "Port", no planet, at (3, 4), level 2, with a warp to 8. The
        // zero word that would end the file is left off, so that a case can go on with its bad
        // entry.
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
    // Sectors and targets run from 1 to 1000, so 1001 is the first value too many; class 10 is one
    // past NoPort's 9, and flag 2 one past the two known values. Apart from the last case the
    // files are whole to their end marker, so the bad value is the one thing that can cause the
    // refusal.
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
    // The sound entry is for this sector and has an empty planet name. Merging it would wipe
    // "Before" and add a port, so a load that stopped halfway would show in the snapshot.
    Universe[7].planetName = "Before";
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = std::string(c.label) + ".Unv";
        test::WriteFile(name, c.bytes);
        EXPECT_FALSE(LoadUniverse(c.label, true));
        EXPECT_EQ(LastUniverseLoad(), UniverseLoad::Refused);
        EXPECT_EQ(Output(),
                  "Loading Universe from " + name + ".\nBad data in Universe " + name + ".\n");
        EXPECT_EQ(Snapshot(), before);
    }
}

// Loaded from the menu, a file that ends too early is refused like bad data; only the
// start-up ends the run for it (see the run tests below).
TEST_F(UniverseFileTest, DataThatRunsOutRefusesTheWholeFile) {
    std::string example = ExampleFile();
    struct Case {
        const char* label;
        std::string bytes;
    };
    const Case cases[] = {
        {"noEndMarker", example.substr(0, example.size() - 2)},
        {"halfEndMarker", example.substr(0, example.size() - 1)},
        {"cutInAnEntry", example.substr(0, 35)},
        {"cutInAName", example.substr(0, 36)}, // the port name's length byte asks for 2
        // 'h' taken as a length asks for more than the file holds
        {"text", "hello world\n"},
        // whole warp words up to the end of the first block, then nothing
        {"block", Header(5).Byte(0).Word(9).Byte(1).Byte(2).Text("Ab").Text("").Byte(2).bytes +
                      std::string(494, '\x01')},
    };
    // Header 8, flag 1, sector 2, scanned 1, class 1, "Ab" 3, empty planet 1 and level 1 make 18
    // bytes, and 494 more make 512. The filler reads as 247 warp words of 0101, which is sector
    // 257 and valid, so nothing is wrong with the data until it stops exactly at the end of the
    // block.
    ASSERT_EQ(cases[std::size(cases) - 1].bytes.size(), 512u);
    SetUpExampleUniverse();
    Universe[7].planetName = "Before";
    std::vector<std::string> before = Snapshot();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        test::WriteFile(std::string(c.label) + ".Unv", c.bytes);
        EXPECT_FALSE(LoadUniverse(c.label, true));
        // This outcome is kept apart from Refused because the start-up treats them differently: it
        // ends the run for a file that ended early, but goes on to the menu after one of an
        // unknown type.
        EXPECT_EQ(LastUniverseLoad(), UniverseLoad::EndedEarly);
        EXPECT_EQ(Output(), "Loading Universe from " + std::string(c.label) +
                                ".Unv.\n(2)Not enough data in file\n");
        EXPECT_EQ(Snapshot(), before);
    }
    // The next load starts afresh.
    test::WriteFile("example.Unv", example);
    EXPECT_FALSE(LoadUniverse("example", true));
    EXPECT_EQ(LastUniverseLoad(), UniverseLoad::Merged);
    EXPECT_EQ(Output(), "Loading Universe from example.Unv.\n");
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
    // Merging adds warps and takes none away: sector 1 keeps its 3 in front, gets 2 behind it, and
    // the file's own 3 is not entered a second time.
    std::vector<std::string> expected = {
        "1: 1 9 '' '' L1 (0,0) -> 3 2",
        "2: 1 2 'Ab' '' L2 (-28,8) -> 1",
        "3: 0 4 'Port' 'Moon' L2 (0,16) ->", // unscanned by its entry, port and planet kept
        "9: 1 9 '' '' L0 (0,0) ->",
    };
    EXPECT_EQ(Snapshot(), expected);
    // Loading the same file again must change nothing. Warps added without a look for duplicates
    // would turn sector 1's list into 3 2 2 3.
    EXPECT_FALSE(LoadUniverse("example", true));
    EXPECT_EQ(Snapshot(), expected);
}

TEST_F(UniverseFileTest, WhatIsSavedLoadsBackTheSame) {
    // Enough sectors and warps to span several blocks, with every kind of entry.
    for (SectorNumber number = 1; number <= MaxSector; number += 3) {
        // The numbers run 1, 4, 7 and so on up to 1000. The even ones become unscanned entries;
        // the odd ones get a scanned byte of 2, since number % 3 is 1 throughout.
        SectorRecord& sector = Universe[number];
        // A loaded file may carry any nonzero scanned byte; ports and planets only with one.
        sector.scanned = number % 2 == 0 ? 0 : static_cast<std::uint8_t>(1 + number % 3);
        // An unscanned entry has no place for a port or a planet, so they would be missing after
        // the load if they were set there. The class is 9, no port, for sectors such as 19.
        if (IsScanned(sector)) {
            sector.portClass = static_cast<PortClass>(number % 10);
            if (HasPort(sector)) {
                sector.portName = "Port " + std::to_string(number);
            }
            if (number % 4 == 1) {
                // The byte E9 lies above the control range 128 to 159, which is why it comes back
                // unchanged instead of as a question mark.
                sector.planetName = "Planet \xE9" + std::to_string(number);
            }
        }
        // The level stays between 2 and 254, so it fits its byte and is never the 0 of a sector
        // that is not placed. The positions run from (-575, 287) to (424, -712), so both signs
        // have to survive in x and in y.
        sector.mapLevel = static_cast<std::uint8_t>(1 + number % 255);
        sector.mapX = static_cast<std::int16_t>(-576 + number);
        sector.mapY = static_cast<std::int16_t>(288 - number);
        // Up to six targets, 131 apart and wrapped into 1 to 1000, so that they differ from one
        // another. Sector 4 gets 136, 267, 398 and 529.
        for (int step = 1; step <= number % 7; ++step) {
            AddWarp(sector, static_cast<SectorNumber>((number + step * 131) % 1000 + 1));
        }
    }
    // The loop above does not touch sector 500. Its thousand warp words take 2000 bytes against
    // blocks of 512, and their falling order shows whether the list comes back in its own order
    // and not sorted.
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

// A universe whose whole path is just inside the system's limit loads, and saves as well.
TEST_F(UniverseFileTest, AUniverseWhosePathIsNearTheLimitIsSavedLikeAnyOther) {
    // With a PATH_MAX of 4096 the path has 4090 characters, which leaves five before the closing
    // null. A helper file named by adding more than that to the target's path would not fit, and
    // the save has to succeed all the same.
    const std::size_t length = PATH_MAX - 6;
    std::string name = dir;
    // Adds folders of 251 characters, slash included, as long as more than 256 would still be left
    // afterwards: the room for a slash and a name of 255.
    while (name.size() + 251 + 1 + 255 < length) {
        name += "/" + std::string(250, 'd');
        fs::create_directory(name);
    }
    // Takes up everything but a slash and 120 characters, which the file name then fills with 116
    // letters and ".Unv". That name has a dot, so no extension is added and the length stays
    // exact.
    name += "/" + std::string(length - name.size() - 1 - 1 - 120, 'e'); // a last name of 120
    fs::create_directory(name);
    name += "/" + std::string(116, 'u') + ".Unv";
    ASSERT_EQ(name.size(), static_cast<std::size_t>(PATH_MAX - 6));
    SetUpExampleUniverse();
    std::vector<std::string> saved = Snapshot();
    char choice = '3';
    SaveUniverse(choice, name, true);
    EXPECT_EQ(choice, '3');
    SaveUniverse(choice, name, true); // over the file the first save wrote
    EXPECT_EQ(choice, '3');
    test::ResetUniverse();
    InitUniverse();
    EXPECT_FALSE(LoadUniverse(name, true));
    EXPECT_EQ(Snapshot(), saved);
    EXPECT_EQ(Output(), "Writing Universe to " + name + ".\nWriting Universe to " + name +
                            ".\nLoading Universe from " + name + ".\n");
}

TEST_F(UniverseFileTest, SavingWithoutCoordinatesAsksForALayoutWhenLoaded) {
    SetUpExampleUniverse();
    char choice = '3';
    // Saving with false leaves the coordinates out but keeps the levels. A layout is therefore
    // asked for at the load, and until one runs the sectors stand at the (0,0) of a fresh
    // universe, with levels 1 and 2 from the file.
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
    // A dot anywhere in the path counts, so the one in "old.dir" keeps "abc" without an extension.
    // Saving and loading have to follow the same rule, or a name typed for the one would not find
    // the file of the other.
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
    // Ten folder parts of 9 characters and twenty of 10 make 290, and "universe" brings the name
    // to 298. The total passes 255, the most that one length byte can count, while each part stays
    // short enough for the file system.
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
    // In turn: a folder in the target's place, a pipe, a plain file where a folder is needed, and
    // a folder that does not exist. Each gives the same message, with no "Writing Universe" line
    // before it, and leaves the folder's content as it was.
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

// The earlier file is an older universe file now: a save replaces nothing else.
TEST_F(UniverseFileTest, SavingReplacesAnEarlierFileWholeAndKeepsItsPermissions) {
    // 3008 bytes against the 54 of the new file, so overwriting it in place without shortening it
    // would leave a tail of x's.
    const std::string earlier = Header(3).bytes + std::string(3000, 'x');
    test::WriteFile("real.Unv", earlier);
    fs::permissions("real.Unv",
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("real.Unv", "link.Unv");
    SetUpExampleUniverse();
    // Saving under the link has to change the file it names. A rename straight onto link.Unv would
    // put a plain file in place of the link and leave real.Unv with its old bytes.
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
        // Puts the long file back, so that the second round has an earlier file to replace as
        // well.
        test::WriteFile("real.Unv", earlier);
    }
}

TEST_F(UniverseFileTest, AnInterruptedSaveKeepsTheEarlierFile) {
    SetUpExampleUniverse();
    char choice = '3';
    SaveUniverse(choice, "kept", true);
    std::string earlier = test::ReadFile("kept.Unv");
    ASSERT_EQ(earlier, ExampleFile());
    // Drops the line of the first save. The child starts as a copy of this process, and the line
    // would otherwise turn up in its report.
    Output();
    // Each of these 997 sectors takes 12 bytes (number, scanned, x, y, level, one warp and the end
    // of the warps), nearly 12 kB together.
    for (SectorNumber number = 4; number <= MaxSector; ++number) {
        Universe[number].mapLevel = 3; // far more than the limit below lets through
        AddWarp(Universe[number], 1);
    }

    test::ChildResult child = test::InChild([] {
        // The default action of this signal ends a process that writes past its file-size limit.
        // Ignored, it lets the write fail with EFBIG, which the save can report. Both settings are
        // made in a child because a lowered hard limit cannot be raised again without privilege.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{700, 700};
        setrlimit(RLIMIT_FSIZE, &limit);
        char status = '1';
        SaveUniverse(status, "kept", true);
        // The status goes in front as one character, '9' after a failure. The console text has to
        // be taken here, since the child's memory is gone once it ends.
        return std::string(1, status) + TakeConsoleOutput();
    });
    EXPECT_EQ(child.status, 0);
    const std::string& report = child.report;

    EXPECT_EQ(report, "9Writing Universe to kept.Unv.\nCouldn't write Universe kept.Unv: " +
                          std::string(std::strerror(EFBIG)) + ".\n");
    EXPECT_EQ(test::ReadFile("kept.Unv"), earlier);
    EXPECT_EQ(FolderContent("."), std::set<std::string>{"kept.Unv"});
}

TEST_F(UniverseFileTest, ASaveKeepsTheOwnerAndGroupAndWritesThroughADanglingLink) {
    test::WriteFile("owned.Unv", "\x06Zorbix" + std::string(100, 'x')); // an older universe
    // Only a privileged run may give a file to another user; otherwise the owner is ours.
    bool privileged = geteuid() == 0;
    // As root, the ids differ from those a newly made file would get, so a save that forgot to
    // hand the new file over would show. Otherwise the check confirms no more than the ids the
    // file had anyway.
    uid_t owner = privileged ? 1234 : geteuid();
    gid_t group = privileged ? 5678 : getegid();
    ASSERT_EQ(chown("owned.Unv", owner, group), 0);
    ASSERT_EQ(chmod("owned.Unv", 0640), 0);
    // A relative link is resolved from the folder it lies in, and its target does not exist when
    // the save starts. The save has to create sub/target.Unv and must not put a file in the link's
    // place.
    fs::create_symlink("sub/target.Unv", "dangling.Unv");
    fs::create_directory("sub");
    SetUpExampleUniverse();
    for (const char* name : {"owned", "dangling"}) {
        char choice = '3';
        SaveUniverse(choice, name, true);
        EXPECT_EQ(choice, '3') << name;
    }
    struct stat status {};
    ASSERT_EQ(stat("owned.Unv", &status), 0);
    EXPECT_EQ(status.st_uid, owner);
    EXPECT_EQ(status.st_gid, group);
    // The mask drops the file type, which st_mode holds together with the permission bits.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(test::ReadFile("owned.Unv"), ExampleFile());
    EXPECT_TRUE(fs::is_symlink("dangling.Unv"));
    EXPECT_EQ(test::ReadFile("sub/target.Unv"), ExampleFile());
    EXPECT_EQ(FolderContent("."),
              (std::set<std::string>{"dangling.Unv", "owned.Unv", "sub", "sub/target.Unv"}));
}

// A save killed at any moment leaves the earlier file whole. The new file has no name but
// for the moment between its naming and its rename, and what a kill in that moment leaves is
// removed by the next save of the same file.
TEST_F(UniverseFileTest, ASaveKilledAtAnyMomentLeavesTheTargetWholeAndNothingThatStays) {
    // An entry with 400 warps takes 810 bytes, so the file comes to about 810 kB and a save lasts
    // long enough for a kill to land inside it.
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        Universe[number].mapLevel = 1;
        for (SectorNumber target = 1; target <= 400; ++target) {
            AddWarp(Universe[number], target);
        }
    }
    char choice = '3';
    SaveUniverse(choice, "large", true);
    ASSERT_EQ(choice, '3');
    std::string whole = test::ReadFile("large.Unv");
    auto started = std::chrono::steady_clock::now();
    // The timed save replaces an existing file, as the saves in the child do.
    SaveUniverse(choice, "large", true);
    auto oneSave = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);

    // A fixed seed gives the same series of random numbers in every run; the delays made from them
    // still depend on the time just measured.
    std::srand(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves over and over until it is killed and so never gets back into the test's
        // own code. It writes the universe it inherited, so a finished save gives the same bytes
        // as before and the comparison holds however many were completed.
        if (child == 0) {
            for (;;) {
                char again = '3';
                SaveUniverse(again, "large", true);
            }
        }
        // Waits from nothing to about three times the length of one save, so that the kill can
        // fall into any stage of a save or between two of them. The 1 keeps the divisor above zero
        // even if the measured time is zero.
        usleep(static_cast<useconds_t>(std::rand() % (3 * oneSave.count() + 1)));
        kill(child, SIGKILL);
        // The child has to be gone before the file is read, or one of its saves could still be
        // changing the folder.
        ASSERT_EQ(waitpid(child, nullptr, 0), child);
        ASSERT_EQ(test::ReadFile("large.Unv"), whole);
        // The target and at most one leftover. The save that follows comes from this process and
        // not from the one that was killed, and still has to find that leftover and remove it.
        ASSERT_LE(FolderContent(".").size(), 2u);
        SaveUniverse(choice, "large", true);
        ASSERT_EQ(FolderContent("."), std::set<std::string>{"large.Unv"});
    }
    Output();
}

TEST_F(UniverseFileTest, ARescueNeverReplacesAFileAndTakesTheNextFreeName) {
    SetUpExampleUniverse();
    struct Case {
        std::string fileName;
        std::vector<std::string> existing;
        std::string written;
    };
    // An empty name stands for "zorbix.Unv". ".save" goes behind the extension, and a number
    // counted from 1 is added while the name is taken. "game.dat" already has a dot, so no ".Unv"
    // comes in between. The cases share one folder, and the names they leave there matter further
    // down.
    const Case cases[] = {
        {"game", {}, "game.Unv.save"},
        {"game.dat", {"game.dat.save"}, "game.dat.save.1"},
        {"", {"zorbix.Unv.save", "zorbix.Unv.save.1"}, "zorbix.Unv.save.2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        for (const std::string& name : c.existing) {
            test::WriteFile(name, "kept");
        }
        std::string path;
        std::string reason;
        EXPECT_TRUE(SaveRescueUniverse(c.fileName, path, reason)) << reason;
        EXPECT_EQ(path, c.written);
        EXPECT_EQ(test::ReadFile(c.written), ExampleFile());
        for (const std::string& name : c.existing) {
            EXPECT_EQ(test::ReadFile(name), "kept");
        }
    }

    // Takes all ten names, the plain one and .1 to .9, so that the rescue has to move on to
    // "zorbix.Unv.save" in the current folder. There the last case above filled the names up to
    // .2, which makes .3 the next free one.
    for (int suffix = 0; suffix <= 9; ++suffix) {
        test::WriteFile(suffix == 0 ? "full.Unv.save" : "full.Unv.save." + std::to_string(suffix),
                        "kept");
    }
    std::string path;
    std::string reason;
    EXPECT_TRUE(SaveRescueUniverse("full", path, reason)) << reason; // in the current folder
    EXPECT_EQ(path, "zorbix.Unv.save.3");
    EXPECT_EQ(test::ReadFile("full.Unv.save.9"), "kept");

    // Where the universe's own folder cannot take it, the current folder does.
    EXPECT_TRUE(SaveRescueUniverse("missing/game", path, reason)) << reason;
    EXPECT_EQ(path, "zorbix.Unv.save.4");
    EXPECT_EQ(test::ReadFile(path), ExampleFile());
    // A single name of 300 characters is longer than common file systems take, so the file cannot
    // be made in its own place and the current folder serves again, with the next number.
    EXPECT_TRUE(SaveRescueUniverse(std::string(300, 'n'), path, reason)) << reason;
    EXPECT_EQ(path, "zorbix.Unv.save.5");

    // When none can, the reason names each place tried: the home folder is tried last.
    for (int suffix = 6; suffix <= 9; ++suffix) {
        // Fills the names still free in the current folder, .6 to .9, so that this place fails as
        // well.
        test::WriteFile("zorbix.Unv.save." + std::to_string(suffix), "kept");
    }
    // Gives HOME its old value back when the test is left, even if a check ends it early.
    test::EnvironmentGuard environment;
    environment.Set("HOME", (dir + "/gone").c_str());
    EXPECT_FALSE(SaveRescueUniverse("missing/game", path, reason));
    // One part for each place, in the order tried: the universe's own folder, the current folder,
    // the home folder. The first and the last end in the system's error; the middle one has none
    // to give, because the names ran out before a file could be made.
    EXPECT_EQ(reason, "missing/game.Unv.save: " + std::string(std::strerror(ENOENT)) +
                          "; every rescue file name up to zorbix.Unv.save.9 is taken; " + dir +
                          "/gone/zorbix.Unv.save: " + std::strerror(ENOENT));
    // Once the folder exists the same call succeeds, and under the plain name, since no rescue
    // file lies there yet.
    fs::create_directory(dir + "/gone");
    EXPECT_TRUE(SaveRescueUniverse("missing/game", path, reason)) << reason;
    EXPECT_EQ(path, dir + "/gone/zorbix.Unv.save");
    EXPECT_EQ(test::ReadFile(path), ExampleFile());
    // A rescue writes nothing on the console; what happened comes back through the result, path
    // and reason.
    EXPECT_EQ(Output(), "");
}

TEST_F(UniverseFileTest, TheSampleUniverseHoldsTheLayoutsOwnPositions) {
    std::string path = test::SamplePath("sample.Unv");
    EXPECT_FALSE(LoadUniverse(path, true));
    EXPECT_EQ(Output(), "Loading Universe from " + path + ".\n");
    std::vector<std::string> loaded = Snapshot();
    // For a sample that loads as next to nothing, the comparison below would hold without showing
    // much.
    EXPECT_GE(loaded.size(), 10u);
    // Works the map out anew from the warps. Levels and positions have to come out as the file
    // stored them, so a change to the layout needs a new sample file too.
    RecalculateMap();
    EXPECT_EQ(Snapshot(), loaded);
}

TEST_F(UniverseFileTest, ASaveNeverReplacesAFileThatIsNotAUniverseFile) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    // All seven bytes have to be right, the length 06 and the exact letters: "\x06Zorbi" is one
    // short, and "Zorbix!" begins alike but has the length 7. The binary case passes its size
    // because its first byte is zero, which would end a plain string at once.
    const Case cases[] = {
        {"notes", "Sector 12 has the cheapest ore.\n"},
        {"oneByte", "\x06"},
        {"cutMagic", "\x06Zorbi"}, // the magic's first six bytes only
        {"otherCase", FileBytes().Text("zorbix").Byte(5).Byte(1).Word(0).bytes},
        {"otherLength", FileBytes().Text("Zorbix!").Byte(5).Byte(1).Word(0).bytes},
        {"binary", std::string("\x00\x01\x02\xff", 4)},
    };
    SetUpExampleUniverse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The dot in the name keeps ".Unv" from being added, so the save meets this very file.
        std::string name = std::string(c.label) + ".txt";
        test::WriteFile(name, c.bytes);
        std::set<std::string> content = FolderContent(".");
        char choice = '0';
        SaveUniverse(choice, name, true);
        EXPECT_EQ(Output(), "Couldn't write Universe " + name + ": not a universe file.\n");
        EXPECT_EQ(choice, '9');
        EXPECT_EQ(test::ReadFile(name), c.bytes);
        EXPECT_EQ(FolderContent("."), content);
    }

    // Through a symbolic link the file it names is what counts; the link stays.
    fs::create_symlink("notes.txt", "link.Unv");
    char choice = '3';
    SaveUniverse(choice, "link", true);
    EXPECT_EQ(Output(), "Couldn't write Universe link.Unv: not a universe file.\n");
    EXPECT_EQ(choice, '9');
    EXPECT_TRUE(fs::is_symlink("link.Unv"));
    EXPECT_EQ(test::ReadFile("notes.txt"), cases[0].bytes);
}

TEST_F(UniverseFileTest, ASaveReplacesAnEmptyFileOrOneThatBeginsWithTheMagic) {
    struct Case {
        const char* label;
        std::string bytes;
    };
    // The magic decides and not the version: the version 9 file is replaced, although a load turns
    // away versions such as 6 as not created by this program. An empty file holds nothing that
    // could be lost.
    const Case cases[] = {
        {"empty", ""},
        {"magicAlone", "\x06Zorbix"},
        {"version9", Header(9).bytes + "whatever follows"},
        {"version0", Header(0).Word(0).bytes},
    };
    SetUpExampleUniverse();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::string name = std::string(c.label) + ".Unv";
        test::WriteFile(name, c.bytes);
        char choice = '3';
        SaveUniverse(choice, c.label, true);
        EXPECT_EQ(Output(), "Writing Universe to " + name + ".\n");
        EXPECT_EQ(choice, '3');
        EXPECT_EQ(test::ReadFile(name), ExampleFile());
    }
}

TEST_F(UniverseFileTest, SectorsOffTheMapAreSavedWithLevelZero) {
    // Sector 1 leads to 2; sectors 40 and 41, scanned, lead only to each other, and 50 is
    // known by its warps alone: the layout reaches none of them.
    test::Warps(1, {2});
    Universe[1].scanned = 1;
    test::Warps(40, {41});
    Universe[40].scanned = 1;
    Universe[40].portClass = 4;
    Universe[40].portName = "Far";
    test::Warps(41, {40});
    Universe[41].scanned = 1;
    Universe[41].planetName = "Lonely";
    test::Warps(50, {40});
    Universe[60].scanned = 1; // scanned, nothing else
    RecalculateMap();
    Output();
    std::vector<std::string> kept = Snapshot();
    // Checked before the save, so that the comparison after the load is known to cover sectors
    // with level 0, both scanned and unscanned.
    ASSERT_EQ(kept, (std::vector<std::string>{
                        "1: 1 9 '' '' L1 (0,0) -> 2",
                        "2: 0 9 '' '' L2 (0,16) ->",
                        "40: 1 4 'Far' '' L0 (0,0) -> 41",
                        "41: 1 9 '' 'Lonely' L0 (0,0) -> 40",
                        "50: 0 9 '' '' L0 (0,0) -> 40",
                        "60: 1 9 '' '' L0 (0,0) ->",
                    }));
    char choice = '3';
    SaveUniverse(choice, "apart", true);
    // The last two entries and the end marker; level 0 stands for not placed.
    std::string tail = FileBytes()
                           .Word(50)
                           .Byte(0)
                           .Word(0)
                           .Word(0)
                           .Byte(0)
                           .Word(40)
                           .Word(0)
                           .Word(60)
                           .Byte(1)
                           .Byte(9)
                           .Text("")
                           .Word(0)
                           .Word(0)
                           .Byte(0)
                           .Word(0)
                           .Word(0)
                           .bytes;
    std::string file = test::ReadFile("apart.Unv");
    // In a shorter file the start position below would wrap around to a huge number, and substr
    // would throw instead of failing the check.
    ASSERT_GT(file.size(), tail.size());
    EXPECT_EQ(file.substr(file.size() - tail.size()), tail);
    test::ResetUniverse();
    InitUniverse();
    // Sectors with level 0 do not ask for a layout: the file has coordinates, so the result is
    // false and the sectors stay off the map.
    EXPECT_FALSE(LoadUniverse("apart", true));
    EXPECT_EQ(Snapshot(), kept);
}

TEST_F(UniverseFileTest, AnOlderFileWithCoordinatesKeepsItsSectorsWhenSavedAtOnce) {
    // Versions 3 and 4 carry no levels, and a file with coordinates asks for no layout.
    for (int version : {3, 4}) {
        SCOPED_TRACE(version);
        test::ResetUniverse();
        InitUniverse();
        std::string name = "older" + std::to_string(version);
        // Two entries with coordinates but without a level byte, so the first warp word follows y
        // directly. Sector 2 is scanned, class 2, "Ab" with planet "Rim", at (-28, 8), with a warp
        // to 1.
        test::WriteFile(name + ".Unv", Header(version)
                                           .Byte(1)
                                           .Word(1)
                                           .Byte(1)
                                           .Byte(9)
                                           .Text("")
                                           .Word(0)
                                           .Word(0)
                                           .Word(2)
                                           .Word(0)
                                           .Word(2)
                                           .Byte(1)
                                           .Byte(2)
                                           .Text("Ab")
                                           .Text("Rim")
                                           .Word(-28)
                                           .Word(8)
                                           .Word(1)
                                           .Word(0)
                                           .Word(0)
                                           .bytes);
        EXPECT_FALSE(LoadUniverse(name, true));
        std::vector<std::string> loaded = Snapshot();
        ASSERT_EQ(loaded, (std::vector<std::string>{
                              "1: 1 9 '' '' L0 (0,0) -> 2",
                              "2: 1 2 'Ab' 'Rim' L0 (-28,8) -> 1",
                          }));
        char choice = '3';
        SaveUniverse(choice, "again", true);
        // Eleven bytes would be a file without a single sector, which is what a save would write
        // here if it kept only the sectors that have a level.
        EXPECT_GT(test::ReadFile("again.Unv").size(), 11u);
        test::ResetUniverse();
        InitUniverse();
        EXPECT_FALSE(LoadUniverse("again", true));
        EXPECT_EQ(Snapshot(), loaded);
        Output();
    }
}

TEST_F(UniverseFileTest, ControlCharactersInNamesAreReplacedAsTheyAreLoaded) {
    // The literals are split after \x07 and \x1b because the letters that follow, D and c, are
    // hexadecimal digits and would otherwise be read as part of the escape.
    test::WriteFile("hostile.Unv", Header(5)
                                       .Byte(0)
                                       .Word(3)
                                       .Byte(1)
                                       .Byte(2)
                                       .Text("\x1b]0;owned\x07"
                                             "Dock")
                                       .Text("\x1b"
                                             "c\tTab\x7f\r\n\x01\x1f\x9b\xe9!")
                                       .Byte(1)
                                       .Word(4)
                                       .Word(0)
                                       .Word(0)
                                       .bytes);
    // Each control becomes one question mark, so a name keeps its length. The six behind "Tab"
    // stand for 7f, carriage return, line feed, 01, 1f and 9b.
    LoadUniverse("hostile", true);
    EXPECT_EQ(Output(), "Loading Universe from hostile.Unv.\n");
    // The tab stays, as in a journal line; bytes 128 to 159 are controls too (here a CSI
    // outside any UTF-8 sequence), other bytes above 127 characters.
    EXPECT_EQ(Snapshot(), std::vector<std::string>{"3: 1 2 '?]0;owned?Dock' '?c\tTab??????\xe9!' "
                                                   "L1 (0,0) -> 4"});
}

// What a file with many entries of one sector gives must be what loading its entries one
// after another gives.
TEST_F(UniverseFileTest, RepeatedEntriesMergeAsIfLoadedOneAfterAnother) {
    struct Layout {
        int version;
        int flag;
    };
    // In turn: coordinates and levels, levels alone, and neither. What an entry leaves out has to
    // keep its value from before the load, whichever way the entries are loaded.
    for (Layout layout : {Layout{5, 1}, Layout{5, 0}, Layout{2, 0}}) {
        SCOPED_TRACE(std::to_string(layout.version) + "/" + std::to_string(layout.flag));
        bool coordinates = layout.version >= 3 && layout.flag == 1;
        // Entries: sector, scanned, class (9 = no port), port name, planet, x, y, level, warps.
        struct Entry {
            int sector;
            int scanned;
            int portClass;
            std::string portName;
            std::string planet;
            int x;
            int y;
            int level;
            std::vector<int> warps;
        };
        const std::vector<Entry> entries = {
            {4, 1, 3, "First", "Rock", 1, 2, 3, {8, 9, 8}},
            {7, 1, 9, "", "Ice", 5, 6, 2, {4}},
            {4, 1, 9, "", "Dust", 3, 4, 5, {9, 10}}, // no port: the name of the first stays
            {7, 0, 0, "", "", 7, 8, 0, {1, 4}},      // unscanned: port and planet stay
            {4, 2, 5, "Second", "", -1, -2, 6, {11, 8}},
            {4, 1, 9, "", "Last", 9, 9, 1, {}},
            {9, 0, 0, "", "", 0, 0, 0, {9}},
        };
        // The flag byte exists from version 3 on; written into a version 2 file it would be read
        // as half of the first sector number.
        auto header = [&] {
            FileBytes bytes = Header(layout.version);
            if (layout.version >= 3) {
                bytes.Byte(layout.flag);
            }
            return bytes;
        };
        // Writes of an entry just what the version and the flag allow: class and names for a
        // scanned sector, the port name for a class other than 9, the planet from version 2 on,
        // the position with coordinates, the level from version 5 on. A byte too many or too few
        // would shift everything behind it.
        auto append = [&](FileBytes& bytes, const Entry& e) {
            bytes.Word(e.sector).Byte(e.scanned);
            if (e.scanned != 0) {
                bytes.Byte(e.portClass);
                if (e.portClass != 9) {
                    bytes.Text(e.portName);
                }
                if (layout.version >= 2) {
                    bytes.Text(e.planet);
                }
            }
            if (coordinates) {
                bytes.Word(e.x).Word(e.y);
            }
            if (layout.version >= 5) {
                bytes.Byte(e.level);
            }
            for (int target : e.warps) {
                bytes.Word(target);
            }
            bytes.Word(0);
        };
        // Both ways of loading have to start from this same state. It is not empty, so that
        // merging has something to meet: two warps that belong in front of the file's, and a port
        // name on an unscanned sector.
        auto before = [] {
            test::ResetUniverse();
            InitUniverse();
            test::Warps(4, {10, 12}); // known from a journal
            Universe[4].scanned = 1;
            Universe[7].portClass = 1;
            Universe[7].portName = "Journal";
        };

        FileBytes all = header();
        for (const Entry& e : entries) {
            append(all, e);
        }
        test::WriteFile("all.Unv", all.Word(0).bytes);
        before();
        LoadUniverse("all", true);
        std::vector<std::string> together = Snapshot();

        before();
        // One file for each entry, loaded in the order of the list, so that a later entry meets
        // what the earlier ones left behind.
        for (std::size_t index = 0; index < entries.size(); ++index) {
            FileBytes one = header();
            append(one, entries[index]);
            std::string name = "one" + std::to_string(index);
            test::WriteFile(name + ".Unv", one.Word(0).bytes);
            LoadUniverse(name, true);
        }
        EXPECT_EQ(together, Snapshot());
        // Loads refused in both ways would leave equal snapshots, so a refusal for bad data is
        // ruled out here.
        EXPECT_EQ(Output().find("Bad data"), std::string::npos);
        ASSERT_FALSE(together.empty());
        // Sector 4 ends with the values of its last entry, except that "Second" stays, since class
        // 9 brings no port name. Its warps 10 and 12 were there before; 8 and 9 come from its
        // first entry, 11 from its third, and repeats are dropped. Sector 7 has class 9 and "Ice"
        // from its scanned entry, and the level, the position and the warp to 1 from the unscanned
        // one after it.
        if (layout.version == 5 && layout.flag == 1) {
            EXPECT_EQ(together, (std::vector<std::string>{
                                    "4: 1 9 'Second' 'Last' L1 (9,9) -> 10 12 8 9 11",
                                    "7: 0 9 'Journal' 'Ice' L0 (7,8) -> 4 1",
                                    "9: 0 9 '' '' L0 (0,0) -> 9",
                                }));
        }
    }
}

// A field of /proc/self/status in kB, or -1.
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        // Searching at position 0 and with the colon keeps a longer field name that merely begins
        // alike from matching.
        if (line.rfind(field + ":", 0) == 0) {
            // stol skips the blanks before the number and stops at the unit behind it.
            return std::stol(line.substr(field.size() + 1));
        }
    }
    return -1;
}

TEST_F(UniverseFileTest, AHugeFileOfRepeatedEntriesNeedsNoMoreMemoryThanAFullUniverse) {
    // Some 23 MB: a million short entries, sectors 1 to 1000 over and over, then one entry of
    // three million warp words. Held entry by entry they would take well over 100 MB.
    {
        std::ofstream file("huge.Unv", std::ios::binary);
        file << Header(5).Byte(1).bytes;
        // One round is a thousand entries of 17 bytes, and a thousand rounds make 17 MB. Each
        // entry has a single warp, to one of the sectors 1 to 10, and the rounds are alike, so
        // after the first there is nothing new to keep.
        FileBytes round;
        for (int sector = 1; sector <= MaxSector; ++sector) {
            round.Word(sector).Byte(1).Byte(3).Text("P").Text("Q");
            round.Word(sector).Word(-sector).Byte(2).Word(sector % 10 + 1).Word(0);
        }
        for (int repeat = 0; repeat < 1000; ++repeat) {
            file << round.bytes;
        }
        FileBytes warps;
        for (int target = 1; target <= MaxSector; ++target) {
            warps.Word(target);
        }
        // One unscanned entry for sector 500, followed by the thousand targets 3000 times over,
        // another 6 MB. Gathering that list whole before dropping the repeats would show in the
        // peak.
        file << FileBytes().Word(500).Byte(0).Word(0).Word(0).Byte(2).bytes;
        for (int repeat = 0; repeat < 3000; ++repeat) {
            file << warps.bytes;
        }
        // Ends the warps and then the sectors. The stream closes with the block, so all of the
        // file is written before its size is read.
        file << FileBytes().Word(0).Word(0).bytes;
    }
    ASSERT_GT(fs::file_size("huge.Unv"), 20'000'000u);

    // Measured in a child, whose peak is first set back to what it holds now.
    test::ChildResult child = test::InChild([] {
        {
            // The stream closes with its block, so the number has reached the kernel before the
            // first peak is read.
            std::ofstream clear("/proc/self/clear_refs");
            clear << "5";
        }
        long before = StatusKilobytes("VmHWM");
        bool result = LoadUniverse("huge", true);
        long peak = StatusKilobytes("VmHWM");
        if (before < 0 || peak < 0) {
            return std::string("no peak to read");
        }
        // The growth in kB, the result, the warps of sector 500 and the console text, parted by
        // blanks. The growth comes first because it alone differs from run to run; the test cuts
        // the text at the first blank and compares the rest exactly.
        return std::to_string(peak - before) + " " + std::to_string(result) + " " +
               std::to_string(WarpCount(Universe[500].warps)) + " " + TakeConsoleOutput();
    });
    ASSERT_EQ(child.status, 0);
    const std::string& report = child.report;

    std::size_t first = report.find(' ');
    ASSERT_NE(first, std::string::npos) << report;
    long growth = std::stol(report.substr(0, first));
    // The 0 says that no layout is wanted, and the 1000 that three million warp words came down to
    // one for each target.
    EXPECT_EQ(report.substr(first + 1), "0 1000 Loading Universe from huge.Unv.\n");
    // A full universe holds a million warp nodes, some 32 MB with the allocator's share;
    // the load may take no more than that and the staging of one entry per sector.
    EXPECT_LT(growth, 40 * 1024) << "kB more at the peak of the load";
}

// Whole runs of the program, through its menus.
class UniverseFileRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These tests leave the current folder alone: the program is run in dir, and the test's
        // own paths have dir put in front.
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

// The menus as they stand once answered: the program shows the key it took behind the prompt, so
// choosing File reads " 1" and Quit " 0".
const std::string TopMenu = test::TopMenu + " 1\n";
const std::string QuitChoice = test::FileMenu + " 0\n";
const std::string Closing = "\n" + test::ClosingLine + "\n";

TEST_F(UniverseFileRunTest, AFileWithoutCoordinatesIsLaidOutAndSavedWithThem) {
    // Keys: File, SvUnv, the name and Enter; then File, Quit. The universe has been saved by then,
    // so Quit asks no question.
    test::RunResult first = test::RunProgram({"old"}, "13new\n10", dir);
    EXPECT_EQ(first.status, 0);
    EXPECT_EQ(first.output, "Loading Universe from old.Unv.\n"
                            "Recalculating Map of Universe ...\n"
                            "\rLevel  2 ... \rLevel  3 ... Done.\n"
                            "\n" +
                                TopMenu + "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 3\n" +
                                "Enter Universe File Name(old):Writing Universe to new.Unv.\n" +
                                TopMenu + QuitChoice + Closing);
    // Equal to the example that carries coordinates, so the layout has put sector 2 at (-28, 8)
    // and sector 3 at (0, 16).
    EXPECT_EQ(test::ReadFile(dir + "/new.Unv"), ExampleFile());

    // Loaded again, the file carries its coordinates: no new layout, and the sector report
    // shows the position the layout gave.
    // Sector, DS, sector 2; then File, Quit.
    test::RunResult second = test::RunProgram({"new"}, "312\n10", dir);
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
    const std::string keys = "10y" + std::string("folder\n") + "10n";
    // The first Quit is answered with y and a name that a folder already has; the second is
    // answered with n.
    test::RunResult run = test::RunProgram({"old", "nothing"}, keys, dir);
    EXPECT_EQ(run.status, 0);
    std::size_t question = run.output.find("Save Universe? ");
    ASSERT_NE(question, std::string::npos) << run.output;
    // The failed save kept the changes unsaved, so the next Quit asks again.
    EXPECT_EQ(run.output.substr(question),
              "Save Universe? \n"
              "Enter Universe File Name(old):Couldn't open Universe folder.Unv.\n" +
                  TopMenu + QuitChoice + "Save Universe? " + Closing);
    EXPECT_TRUE(fs::is_empty(dir + "/folder.Unv"));
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"folder.Unv", "old.Unv"}));
}

// A file-size limit makes the save fail like a full disk: the run goes on, and so does the
// question at Quit.
TEST_F(UniverseFileRunTest, ASavePastAFileSizeLimitFailsAndTheRunGoesOn) {
    test::WriteFile(dir + "/sample.Zbx", test::ReadFile(test::SamplePath("sample.Zbx")));
    rlimit before{};
    // The program inherits the limit from this process, so it is set here and put back right after
    // the run. The soft limit alone is lowered, which can be raised again without privilege.
    getrlimit(RLIMIT_FSIZE, &before);
    rlimit limited = before;
    limited.rlim_cur = 4096; // above what the run writes on its console, below the universe
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The empty first argument means no universe to load, so the prompt later has nothing between
    // its brackets. Keys: File, SvUnv, "big"; then File, Quit and n.
    test::RunResult run = test::RunProgram({"", "sample.Zbx"}, "13big\n10n", dir);
    setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(run.status, 0);
    std::size_t question = run.output.find("Enter Universe File Name():");
    ASSERT_NE(question, std::string::npos) << run.output;
    EXPECT_EQ(run.output.substr(question),
              "Enter Universe File Name():Writing Universe to big.Unv.\n"
              "Couldn't write Universe big.Unv: " +
                  std::string(std::strerror(EFBIG)) + ".\n" + TopMenu + QuitChoice +
                  "Save Universe? " + Closing);
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"old.Unv", "sample.Zbx"}));
}

TEST_F(UniverseFileRunTest, AFileThatEndsTooEarlyAtStartUpEndsTheRunWithStatusOne) {
    std::string example = ExampleFile();
    // Takes off the two bytes that end the sectors; the three entries themselves are whole.
    test::WriteFile(dir + "/short.Unv", example.substr(0, example.size() - 2));
    // The run ends before the first menu, so the keys go unused and the closing line does not
    // appear.
    test::RunResult run = test::RunProgram({"short"}, "10", dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "Loading Universe from short.Unv.\n(2)Not enough data in file\n");
}

TEST_F(UniverseFileRunTest, AFileThatEndsTooEarlyFromTheMenuIsRefusedAndTheRunGoesOn) {
    // Sector 2 with another port and place, and no end marker after it.
    test::WriteFile(dir + "/short.Unv", Header(5)
                                            .Byte(1)
                                            .Word(2)
                                            .Byte(1)
                                            .Byte(5)
                                            .Text("Changed")
                                            .Text("")
                                            .Word(3)
                                            .Word(4)
                                            .Byte(2)
                                            .Word(1)
                                            .Word(7)
                                            .Word(0)
                                            .bytes);
    // File, LdUnv "short"; Sector, DS 2; File, Quit.
    test::RunResult run = test::RunProgram({"old"}, "11short\n312\n10", dir);
    EXPECT_EQ(run.status, 0);
    // Sector 2 is still the one from old.Unv, at the place the layout gave it. Class 5, the
    // position (3, 4) or a warp to 7 would mean that the short file had been merged.
    EXPECT_EQ(run.output, "Loading Universe from old.Unv.\n"
                          "Recalculating Map of Universe ...\n"
                          "\rLevel  2 ... \rLevel  3 ... Done.\n"
                          "\n" +
                              TopMenu + "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 1\n" +
                              "Enter Universe File Name(old):Loading Universe from short.Unv.\n"
                              "(2)Not enough data in file\n"
                              "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map > 3\n"
                              "1:DS 2:LSS 3:DAS > 1\n"
                              "Sector to display (1)? "
                              "Sector: 2 -28, 8\n"
                              "Ports: Ab, class 2\n"
                              "Warps lead to: 1\n"
                              "\n" +
                              TopMenu + QuitChoice + Closing);
}

TEST_F(UniverseFileRunTest, SavingUnderTheNameOfARefusedTextFileLeavesItAlone) {
    // Its first byte taken as a length fits inside it, so it is refused as of another kind.
    const std::string notes = "# Sector 12 has the cheapest ore; sector 40 is mined.\n";
    test::WriteFile(dir + "/notes.txt", notes);
    // File, SvUnv with the name kept from the start.
    test::RunResult run = test::RunProgram({"notes.txt"}, "13\n10", dir);
    EXPECT_EQ(run.status, 0);
    // The name given at the start stays the one offered at the prompt, although its file was
    // refused, and Enter alone accepts it. Without the check for the magic, this save would have
    // put a universe in place of the notes.
    EXPECT_EQ(run.output, "Loading Universe from notes.txt.\n"
                          "Unknown file type.\n" +
                              TopMenu + "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn > 3\n" +
                              "Enter Universe File Name(notes.txt):"
                              "Couldn't write Universe notes.txt: not a universe file.\n" +
                              TopMenu + QuitChoice + Closing);
    EXPECT_EQ(test::ReadFile(dir + "/notes.txt"), notes);
    EXPECT_EQ(FolderContent(dir), (std::set<std::string>{"notes.txt", "old.Unv"}));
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
    test::RunResult first = test::RunProgram({"", "trip"}, "312\n13trip\n10", dir);
    EXPECT_EQ(first.status, 0);
    // This report comes from the journal, before the save: {3} is the sector that was never
    // displayed, (1) the one whose warp has no way back. The same text is expected after the load,
    // so the file has to carry enough to tell both.
    EXPECT_NE(first.output.find(report), std::string::npos) << first.output;
    EXPECT_NE(first.output.find("Writing Universe to trip.Unv.\n"), std::string::npos);

    // No journal this time, so what is shown comes from the file alone; it has coordinates, so no
    // layout runs first.
    test::RunResult second = test::RunProgram({"trip"}, "312\n10", dir);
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

namespace zorbix {
namespace {

#if !defined(__SANITIZE_ADDRESS__)
// A universe whose every sector warps to every other: some 2 MB on file, many times that
// in memory once merged.
[[maybe_unused]] std::string FullUniverseFile() { // not used under the address sanitizer
    // Flag 0 and unscanned entries leave little besides the warps: an entry takes 2004 bytes, 1998
    // of them for its 999 targets. Merged, nearly a million warps have to be held.
    FileBytes file = Header(5).Byte(0);
    for (int sector = 1; sector <= MaxSector; ++sector) {
        file.Word(sector).Byte(0).Byte(0);
        for (int target = 1; target <= MaxSector; ++target) {
            if (target != sector) {
                file.Word(target);
            }
        }
        file.Word(0);
    }
    return file.Word(0).bytes;
}
#endif

// Loaded from the menu, a file that cannot be read or whose universe does not fit in memory
// is refused: its line, and the universe exactly as it was.
TEST_F(UniverseFileTest, AFileThatCannotBeReadOrHeldIsRefusedAndTheUniverseKept) {
    // On Linux this file can be opened, but reading from its start fails because nothing is mapped
    // at address 0. That gives a read error without a damaged disk.
    fs::create_symlink("/proc/self/mem", "bad.Unv");
    Universe[5].scanned = 1;
    test::Warps(5, {6, 7});
    const std::vector<std::string> before = Snapshot();
    EXPECT_FALSE(LoadUniverse("bad.Unv", true));
    EXPECT_EQ(Output(), "I/O error reading bad.Unv: Input/output error.\n");
    EXPECT_EQ(LastUniverseLoad(), UniverseLoad::ReadFailed);
    EXPECT_EQ(Snapshot(), before);

#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#else
    // The run of a player under "ulimit -v 20000": the import stays, the save question too.
    test::WriteFile("full.Unv", FullUniverseFile());
    test::WriteFile("trip.Zbx", test::TripJournal);
    // Keys: File, LdJrnl "trip"; File, LdUnv "full"; Sector, DS 2; File, Quit, and n to the
    // question about saving.
    test::WriteFile("keys", "12trip\n11full\n312\n10n");
    // The limit counts kilobytes of address space and holds for the shell and for the program that
    // exec puts in its place, not for the test. Because of exec, the status from pclose is the
    // program's own. The command starts in the current folder, which the fixture has set to dir,
    // so the bare file names are found.
    std::FILE* run = popen("ulimit -v 20000 && exec '" ZORBIX_BINARY "' < keys 2>&1", "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char block[4096];
    // Reads to the end before closing, since a pipe closed early could end the program with a
    // signal at its next write.
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, run)) > 0;) {
        output.append(block, got);
    }
    const int status = pclose(run);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    const std::string refused = "Enter Universe File Name():Loading Universe from full.Unv.\n"
                                "Not enough memory to load Universe full.Unv.\n";
    EXPECT_NE(output.find(refused), std::string::npos) << output;
    EXPECT_NE(output.find("Ports: Depot, class 3\nWarps lead to: {3}, (1)\n"), std::string::npos)
        << output; // sector 2 as the journal showed it, none of the file's warps
    // The journal's sectors have not been saved, so the question at Quit shows that the run still
    // counts them as changes after the refused load.
    EXPECT_NE(output.find("Save Universe? \n"), std::string::npos) << output;
#endif
}

} // namespace
} // namespace zorbix

namespace zorbix {
namespace {

// Bytes 128 to 159 are controls unless, in a UTF-8 locale, they belong to a well-formed
// UTF-8 sequence: the names as a sector report shows them after a load.
TEST(NameCleaningTest, EightBitControlsAreCleanedUnlessPartOfUtf8InAUtf8Locale) {
    struct Case {
        const char* name;
        std::string stored;
        std::string inUtf8;
        std::string inC;
    };
    // In the C locale a byte is judged alone: 82 inside the euro sign becomes "?", while e2 and
    // ac, outside 128 to 159, stay. Malformed sequences are treated byte by byte in the UTF-8
    // locale as well, so their two results agree; in the surrogate, a0 is 160 and stays while 80
    // is replaced.
    const Case cases[] = {
        {"euro sign", "Cost \xe2\x82\xac", "Cost \xe2\x82\xac", "Cost \xe2?\xac"},
        {"a lone CSI and string end",
         "a\x9b"
         "7m\x9c",
         "a?7m?", "a?7m?"},
        {"an overlong form", "b\xc0\x80", "b\xc0?", "b\xc0?"},
        {"a surrogate", "c\xed\xa0\x80", "c\xed\xa0?", "c\xed\xa0?"},
        {"a cut sequence", "d\xe2\x82", "d\xe2?", "d\xe2?"},
        {"Latin-1 letters", "Caf\xe9", "Caf\xe9", "Caf\xe9"},
        // A C1 control written as UTF-8 is one "?" in a UTF-8 locale; U+00A0 is text.
        {"C1 controls written as UTF-8",
         "X\xc2\x9d"
         "0;P\xc2\x80\xc2\x9f\xc2\xa0",
         "X?0;P??\xc2\xa0", "X\xc2?0;P\xc2?\xc2?\xc2\xa0"},
    };
    const std::string dir = test::MakeTempDir();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::WriteFile(dir + "/names.Unv", Header(5)
                                                .Byte(0)
                                                .Word(1)
                                                .Byte(1)
                                                .Byte(3)
                                                .Text(c.stored)
                                                .Text("")
                                                .Byte(1)
                                                .Word(2)
                                                .Word(0)
                                                .Word(0)
                                                .bytes);
        // The locale is handed over through the environment, so each one needs a run of its own.
        for (const char* locale : {"C.UTF-8", "C"}) {
            SCOPED_TRACE(locale);
            // LC_ALL and LC_CTYPE would override LANG, so the entries without "=" remove them and
            // the machine's own settings have no say. Keys: Sector, DS, sector 1; then File, Quit.
            test::RunResult run = test::RunProgram(
                {"names"}, "311\n10", dir, {std::string("LANG=") + locale, "LC_ALL", "LC_CTYPE"});
            const std::string& shown = std::string(locale) == "C" ? c.inC : c.inUtf8;
            // The file has no coordinates, so a layout writes its lines first; searching for the
            // port's line keeps the check to the name.
            EXPECT_NE(run.output.find("Ports: " + shown + ", class 3\n"), std::string::npos)
                << run.output;
        }
    }
}

} // namespace
} // namespace zorbix
