/*
 * Checks how LoadJournal turns a name into journal files and what loading them does. The fixture
 * tests write small journals into a temporary folder, load them by name, folder or pattern, and
 * then compare up to three results: the returned flag, the console text and the sectors marked as
 * scanned. Output() hands over the text written since it was last called, so the order of loads
 * and Output() calls matters. The universe is global, so a test that loads several independent
 * cases resets it between them. The last two tests run the whole program with typed input and look
 * for passages in what it prints.
 */
#include "test_support.h"

#include "journal/loader.h"
#include "universe/universe.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

namespace fs = std::filesystem;

// A journal holding one display of sector with a warp to target.
std::string Journal(int sector, int target) {
    // Only the displayed sector becomes scanned, not the warp's target: Journal(5, 6) alone makes
    // Scanned() give {5}. The closing line end lets two displays be joined with +.
    return "Sector  : " + std::to_string(sector) + "\r\nWarps   : " + std::to_string(target) +
           "\r\n";
}

// Gives the numbers in ascending order whatever order the journals were loaded in, so tests can
// compare with a plain list.
std::vector<SectorNumber> Scanned() {
    std::vector<SectorNumber> sectors;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        if (IsScanned(Universe[number])) {
            sectors.push_back(number);
        }
    }
    return sectors;
}

class LoaderTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        // This override replaces the base class's SetUp, so it has to be called here for the
        // console and universe to be prepared.
        test::ConsoleTest::SetUp();
        dir = test::MakeTempDir();
    }
    // The name goes into the path unchanged; the tests below rely on this for backslashes and
    // control characters.
    void Write(const std::string& name, const std::string& text) {
        test::WriteFile(dir + "/" + name, text);
    }
    std::string dir;
};

// Runs with the current folder changed, as when Zorbix is started inside it.
class InFolder {
  public:
    // The old folder is saved in the initializer, before the body changes it. The current folder
    // belongs to the whole process, so it must not outlast the test.
    explicit InFolder(const std::string& dir) : before(fs::current_path()) {
        fs::current_path(dir);
    }
    // Being a destructor, this also runs when a failed ASSERT leaves the test early.
    ~InFolder() {
        fs::current_path(before);
    }

  private:
    fs::path before;
};

TEST_F(LoaderTest, AnEmptyNameLoadsEveryJournalOfTheCurrentFolder) {
    Write("b.zbx", Journal(2, 3));
    Write("A.Zbx", Journal(1, 2));
    Write("notes.txt", Journal(9, 8));
    {
        InFolder inside(dir);
        EXPECT_TRUE(LoadJournal(""));
    }
    // A.Zbx comes first although b.zbx was written first, and the extension matches in either
    // letter case. Had notes.txt been read, sector 9 would be scanned as well.
    EXPECT_EQ(Output(), "Loading Journal from A.Zbx.\nLoading Journal from b.zbx.\n");
    EXPECT_EQ(Scanned(), (std::vector<SectorNumber>{1, 2}));

    std::string empty = test::MakeTempDir();
    InFolder inside(empty);
    EXPECT_FALSE(LoadJournal(""));
    EXPECT_EQ(Output(), "Could not open Journal *.Zbx.\n");
}

TEST_F(LoaderTest, ADirectoryAloneLoadsEveryJournalInIt) {
    Write("one.Zbx", Journal(1, 2));
    Write("two.Zbx", Journal(2, 1));
    EXPECT_TRUE(LoadJournal(dir + "/"));
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/one.Zbx.\nLoading Journal from " + dir +
                            "/two.Zbx.\n");
    EXPECT_EQ(Scanned(), (std::vector<SectorNumber>{1, 2}));
}

TEST_F(LoaderTest, TheDefaultExtensionGoesOnlyToAPatternWithoutADot) {
    // Each file displays a different sector, so the scanned sector tells which one was really
    // read. No case may end with sector 4, that of the file without a dot.
    Write("GAME.Zbx", Journal(1, 2));
    Write("GAME.LOG", Journal(2, 3));
    Write("GAME.", Journal(3, 4));
    Write("GAME", Journal(4, 5));
    struct Case {
        std::string name;
        std::string loaded;
        SectorNumber sector;
    };
    const Case cases[] = {
        {"GAME", "GAME.Zbx", 1},
        {"game", "GAME.Zbx", 1}, // letter case is ignored, the file named as it is
        {"GAME.LOG", "GAME.LOG", 2},
        {"GAME.", "GAME.", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the reset the sector of the case before would still be scanned, and the second
        // file would give {1, 2} instead of {2}.
        test::ResetUniverse();
        InitUniverse();
        EXPECT_TRUE(LoadJournal(dir + "/" + c.name));
        EXPECT_EQ(Output(), "Loading Journal from " + dir + "/" + c.loaded + ".\n");
        EXPECT_EQ(Scanned(), std::vector<SectorNumber>{c.sector});
    }
}

TEST_F(LoaderTest, ADotInTheDirectoryPartDoesNotCount) {
    fs::create_directory(dir + "/old.dir");
    test::WriteFile(dir + "/old.dir/GAME.Zbx", Journal(7, 8));
    // This is the file that would be read, scanning sector 9, if the dot of old.dir were taken for
    // the start of an extension.
    test::WriteFile(dir + "/old.dir/GAME", Journal(9, 8));
    EXPECT_TRUE(LoadJournal(dir + "/old.dir/GAME"));
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/old.dir/GAME.Zbx.\n");
    EXPECT_EQ(Scanned(), std::vector<SectorNumber>{7});
}

TEST_F(LoaderTest, ABackslashIsAnOrdinaryCharacterOfTheName) {
    const std::string empty = test::MakeTempDir();
    // Folders that a backslash taken as a separator would look into.
    for (const std::string& folder : {dir, empty}) {
        for (const char* sub : {"/old", "/x.d"}) {
            fs::create_directory(folder + sub);
            // No case expects sector 9, so it gives away a backslash that was read as a folder
            // separator.
            test::WriteFile(folder + sub + "/game.Zbx", Journal(9, 8));
        }
    }
    Write("old\\game.Zbx", Journal(1, 2));
    Write("x.d\\game", Journal(2, 3));
    // Loading this one, with sector 3, would mean that the dot in x.d was not counted as part of
    // the name.
    Write("x.d\\game.Zbx", Journal(3, 4));
    fs::create_directory(dir + "/sub");
    test::WriteFile(dir + "/sub/old\\game.Zbx", Journal(4, 5));
    struct Case {
        std::string folder;
        std::string name;
        std::string output;
        std::vector<SectorNumber> scanned;
    };
    const Case cases[] = {
        {dir, "old\\game", "Loading Journal from old\\game.Zbx.\n", {1}},
        {dir, "x.d\\game", "Loading Journal from x.d\\game.\n", {2}}, // its dot counts
        {dir, "sub/old\\game", "Loading Journal from sub/old\\game.Zbx.\n", {4}},
        {empty, "old\\game", "Could not open Journal old\\game.Zbx.\n", {}},
        {empty, "x.d\\game", "Could not open Journal x.d\\game.\n", {}},
        {empty, "old\\", "Could not open Journal old\\.Zbx.\n", {}}, // not a folder alone
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::ResetUniverse();
        InitUniverse();
        InFolder inside(c.folder);
        // An empty list of sectors stands for a load that must fail, so the expected result needs
        // no field of its own.
        EXPECT_EQ(LoadJournal(c.name), !c.scanned.empty());
        EXPECT_EQ(Output(), c.output);
        EXPECT_EQ(Scanned(), c.scanned);
    }
}

// A journal unpacked from someone else's archive names itself: its name cannot drive the
// terminal any more than its text can.
TEST_F(LoaderTest, ControlCharactersOfAFoundNameAreShownAsStandIns) {
    Write("evil\x1b]0;title\x07\x1b[2J\nx.Zbx", Journal(5, 6));
    // A pattern is used so that the name shown comes from the folder and not from the caller.
    EXPECT_TRUE(LoadJournal(dir + "/*"));
    // The two escapes, the BEL and the line feed each become one "?". Only the display changes:
    // sector 5 is scanned, so the file was opened under its real name.
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/evil?]0;title??[2J?x.Zbx.\n");
    EXPECT_EQ(Scanned(), std::vector<SectorNumber>{5});
}

TEST_F(LoaderTest, NoMatchWritesTheFailureLine) {
    Write("other.Zbx", Journal(1, 2));
    const struct {
        std::string name;
        std::string line;
    } cases[] = {
        {dir + "/GAME", "Could not open Journal " + dir + "/GAME.Zbx.\n"},
        {dir + "/GAME.LOG", "Could not open Journal " + dir + "/GAME.LOG.\n"},
        {dir + "/missing/", "Could not open Journal " + dir + "/missing/*.Zbx.\n"},
        {dir + "/other.Zbx/", "Could not open Journal " + dir + "/other.Zbx/*.Zbx.\n"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(LoadJournal(c.name));
        EXPECT_EQ(Output(), c.line);
    }
    EXPECT_EQ(Scanned(), std::vector<SectorNumber>{});
}

TEST_F(LoaderTest, AFileThatCannotBeOpenedStopsTheLoading) {
    Write("1.Zbx", Journal(1, 2));
    Write("2.Zbx", Journal(2, 3));
    Write("3.Zbx", Journal(3, 4));
    ASSERT_EQ(chmod((dir + "/2.Zbx").c_str(), 0), 0);
    // The tests may run as root, who reads any file: then look at it as nobody.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    uid_t user = geteuid();
    // Only the effective user changes, which is what lets the test return to root further down.
    if (user == 0 && seteuid(65534) != 0) {
        GTEST_SKIP() << "cannot make a file unreadable";
    }
    // The result is kept and not checked at once, so that root is regained before any expectation
    // is evaluated.
    bool result = LoadJournal(dir + "/*");
    if (user == 0) {
        ASSERT_EQ(seteuid(0), 0);
    }
    EXPECT_TRUE(result); // the first journal scanned sector 1
    // Nothing is written about 3.Zbx and sector 3 stays unscanned: loading ends at the file that
    // fails, while what came before it is kept.
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/1.Zbx.\nJournal " + dir +
                            "/2.Zbx does not exist, no data loaded.\n");
    EXPECT_EQ(Scanned(), std::vector<SectorNumber>{1});
}

TEST_F(LoaderTest, ReadingTheSameJournalTwiceFindsNothingNew) {
    Write("game.Zbx", Journal(5, 6) + "Sector  : 6\rPorts   : Dock, 2\rWarps   : 5 - 7\r");
    EXPECT_TRUE(LoadJournal(dir + "/game"));
    Output();
    EXPECT_FALSE(LoadJournal(dir + "/game"));
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/game.Zbx.\n");
    EXPECT_EQ(Scanned(), (std::vector<SectorNumber>{5, 6}));
    // The warps 5 and 7 are held once each; adding them again on the second reading would give 4.
    EXPECT_EQ(WarpCount(Universe[6].warps), 2);
}

TEST_F(LoaderTest, OneNewSectorAmongKnownOnesMakesTheResultTrue) {
    Write("a.Zbx", Journal(5, 6));
    EXPECT_TRUE(LoadJournal(dir + "/a"));
    Write("b.Zbx", Journal(5, 7) + Journal(8, 5));
    Write("c.Zbx", Journal(5, 9));
    // Sector 5 is known already, so the result rests on sector 8 in b.Zbx alone, and c.Zbx, read
    // last with nothing new, must not turn it back to false.
    EXPECT_TRUE(LoadJournal(dir + "/*"));
    EXPECT_FALSE(LoadJournal(dir + "/c"));
}

TEST_F(LoaderTest, AReadErrorInsideAJournalIsReported) {
    // The kernel's view of our own memory is a regular file whose reading fails at once.
    fs::create_symlink("/proc/self/mem", dir + "/broken.Zbx");
    Write("fine.Zbx", Journal(3, 4));
    EXPECT_TRUE(LoadJournal(dir + "/"));
    // Reading starts at address 0, which is not mapped, hence the input/output error. Unlike a
    // file that cannot be opened, this one does not stop the loading: fine.Zbx is still read.
    EXPECT_EQ(Output(), "Loading Journal from " + dir + "/broken.Zbx.\nJournal " + dir +
                            "/broken.Zbx could not be read to its end: Input/output error.\n"
                            "Loading Journal from " +
                            dir + "/fine.Zbx.\n");
    EXPECT_EQ(Scanned(), std::vector<SectorNumber>{3});
}

TEST_F(LoaderTest, TheSampleJournalShowsWhatItPromises) {
    std::string path = test::SamplePath("sample.Zbx");
    EXPECT_TRUE(LoadJournal(path));
    std::string output = Output();
    // Searching backwards from position 0 can match only there, so this tests how the output
    // begins.
    EXPECT_EQ(output.rfind("Loading Journal from " + path + ".\n", 0), 0u) << output;
    for (const char* message :
         {" No match on scan = ", " Bad scanning (1)\n", " Sector out of range = ", "Old = "}) {
        EXPECT_NE(output.find(message), std::string::npos) << message;
    }

    std::vector<bool> classes(NoPort);
    int scanned = 0;
    int oneWay = 0;
    int planets = 0;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        scanned += IsScanned(sector) ? 1 : 0;
        planets += HasPlanet(sector) ? 1 : 0;
        // The class is used as an index into a vector of NoPort entries, so sectors without a port
        // have to be passed over.
        if (HasPort(sector)) {
            classes[sector.portClass] = true;
        }
        for (const WarpNode* warp = sector.warps; warp != nullptr; warp = warp->next) {
            EXPECT_LE(warp->target, 300) << "from " << number;
            const SectorRecord& target = Universe[warp->target];
            // A warp counts as one-way when its target is known but holds no warp back. Unknown
            // targets are left out, since a missing way back says nothing about them.
            oneWay += IsKnown(target) && !HoldsWarp(target, number) ? 1 : 0;
        }
    }
    EXPECT_EQ(classes, std::vector<bool>(NoPort, true)) << "every class 0 to 8";
    EXPECT_GE(scanned, 150);
    EXPECT_GT(oneWay, 0);
    EXPECT_GT(planets, 0);
    EXPECT_GE(WarpCount(Universe[1].warps), 5);
}

// Whole runs of the program: the journal named on the command line or at the File menu.
TEST(LoaderRun, TheSampleJournalFromTheCommandLine) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/sample.Zbx", test::ReadFile(test::SamplePath("sample.Zbx")));
    // Sector, display sector 1 (the default), then File, Quit without saving.
    test::RunResult run = test::RunProgram({"", "sample.Zbx"}, "31\n10n", dir);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.rfind("Loading Journal from sample.Zbx.\n", 0), 0u) << run.output;
    // The journal shows sector 1 with its port and warps to 2..7, of which 2 and 4 are
    // never displayed themselves.
    EXPECT_NE(run.output.find("Sector to display (1)? Sector: 1 0, 0\n"
                              "Ports: Selnard Station, class 0\n"
                              "Warps lead to: {2}, 3, {4}, 5, 6, 7\n\n"),
              std::string::npos)
        << run.output;
}

TEST(LoaderRun, AJournalNamedAtTheFileMenuWithoutItsExtension) {
    std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/example.Zbx", "Sector  : 17\r\nBeacon  : Welcome\r\n"
                                          "Ports   : Alpha Base, 3\r\n"
                                          "Planets : Greenworld\r\nStatus  : 12\r\n"
                                          "Warps   : 4 - (9) - 23 - 4\r\n");
    // The input is 1, 2 and the file name, then 3, 1 and sector 17, then 1, 0 and n to quit
    // without saving.
    test::RunResult run = test::RunProgram({}, "12example\n3117\n10n", dir);
    EXPECT_EQ(run.status, 0);
    // Status is the fifth line of the journal, which is the 5 in the message. The journal is still
    // read on, as the warps of line six show below.
    EXPECT_NE(run.output.find("Enter Journal File Name():Loading Journal from example.Zbx.\n"
                              "   5 No match on scan = Status\n"),
              std::string::npos)
        << run.output;
    // The journal names 4 twice and puts 9 in parentheses; each is shown once and in the same form
    // as 23.
    EXPECT_NE(run.output.find("Sector to display (1)? Sector: 17 0, 0\n"
                              "Ports: Alpha Base, class 3\n"
                              "Planet: Greenworld\n"
                              "Warps lead to: {4}, {9}, {23}\n\n"),
              std::string::npos)
        << run.output;
}

} // namespace
} // namespace zorbix
