/*
 * Checks FindPath against small warp graphs by comparing the exact text it produces. The fixture
 * tests build a graph in the shared Universe, call FindPath and compare what Output() returns with
 * the expected tags and jump count, or with a one-line answer. A derived fixture turns report
 * output to a printer file, to show which texts follow the switch and which stay on the console.
 * The last two tests run the whole program with scripted keys and check its console output and
 * printer file together.
 */
#include "test_support.h"

#include "reports/path_finder.h"
#include "reports/report_output.h"
#include "universe/universe.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>

namespace zorbix {
namespace {

using test::Chain;
using test::Warps;

class PathFinderTest : public test::ConsoleTest {
  protected:
    // The tags of sectors without port or planet, each followed by a blank.
    static std::string PlainTags(SectorNumber first, SectorNumber last) {
        std::string line;
        for (int sector = first; sector <= last; ++sector) {
            // The width in the format is a minimum, so sector 5 gives "[  5  ] " and 1000 would
            // give a tag one character longer; both fit with the terminating null.
            char tag[16];
            std::snprintf(tag, sizeof tag, "[%3d  ] ", sector);
            line += tag;
        }
        return line;
    }
};

TEST_F(PathFinderTest, ShortAnswers) {
    struct Case {
        const char* name;
        SectorNumber start;
        SectorNumber destination;
        const char* expected;
    };
    Warps(5, {6});
    Warps(6, {7});
    Warps(7, {5});
    Warps(50, {51});
    Universe[8].portClass = 2; // known port, no warps
    // Sector 8 has a warp leading in but none leading out, so its two rows below depend on the
    // missing exits alone.
    AddWarp(Universe[9], 8);
    // The rows 8 to 8 and 5 to 5 fix the order of the checks: a start without warps is reported
    // before the start is compared with the destination. The numbers 0 and 1001 lie just outside
    // the valid sectors 1 to 1000.
    const Case cases[] = {
        {"start without warps", 8, 5, "No path can be found.\n"},
        {"start without warps, same destination", 8, 8, "No path can be found.\n"},
        {"start is the destination", 5, 5, "Jump count is 0\n"},
        {"unreachable", 5, 50, "Path could not be found.\n"},
        {"destination never seen", 5, 999, "Path could not be found.\n"},
        {"start outside the universe", 0, 5, "No path can be found.\n"},
        {"destination outside the universe", 5, 1001, "Path could not be found.\n"},
    };
    // Each row expects only its own answer, so this relies on Output() returning just the text
    // added since the previous call.
    for (const Case& c : cases) {
        FindPath(c.start, c.destination);
        EXPECT_EQ(Output(), c.expected) << c.name;
    }
}

TEST_F(PathFinderTest, OneJump) {
    // The destination stands second in the list, so finding it takes more than a look at the first
    // warp.
    Warps(5, {9, 6});
    FindPath(5, 6);
    EXPECT_EQ(Output(), "[  5  ] [  6  ] \n"
                        "Jump count is 1\n");
}

TEST_F(PathFinderTest, ExamplePathShowsEveryTagFollowedByABlank) {
    Universe[12].portClass = 3;
    Universe[678].portClass = 2;
    // With a planet name set, the tag has "=" before the port class instead of "-", hence [678=2]
    // beside [ 99-1].
    Universe[678].planetName = "Rim";
    Universe[99].portClass = 1;
    Warps(12, {13, 45});
    Warps(13, {14});
    Warps(14, {15});
    Warps(15, {99}); // a longer way round
    // The warp back to 12 forms a cycle that the search must not follow forever. The route through
    // 45 and 678 takes 3 jumps, against 4 through 13, 14 and 15.
    Warps(45, {12, 678});
    Warps(678, {99});
    FindPath(12, 99);
    EXPECT_EQ(Output(), "[ 12-3] [ 45  ] [678=2] [ 99-1] \n"
                        "Jump count is 3\n");
}

TEST_F(PathFinderTest, OneWayWarpsAreFollowedOnlyForwards) {
    Warps(10, {20});
    Warps(20, {30});
    Warps(30, {10});
    // Sector 40 leads into the ring 10, 20, 30 but nothing leads back to it, so 40 to 30 works
    // while 10 to 40 fails.
    Warps(40, {10});
    struct Case {
        SectorNumber start;
        SectorNumber destination;
        const char* expected;
    };
    const Case cases[] = {
        {10, 20, "[ 10  ] [ 20  ] \nJump count is 1\n"},
        {20, 10, "[ 20  ] [ 30  ] [ 10  ] \nJump count is 2\n"},
        {40, 30, "[ 40  ] [ 10  ] [ 20  ] [ 30  ] \nJump count is 3\n"},
        {10, 40, "Path could not be found.\n"},
    };
    for (const Case& c : cases) {
        FindPath(c.start, c.destination);
        EXPECT_EQ(Output(), c.expected) << c.start << " to " << c.destination;
    }
}

TEST_F(PathFinderTest, OfEqualPathsTheLowestPredecessorWinsAtEachStepBack) {
    // 1 -> 8 -> 60 -> 99 and 1 -> 3 -> 70 -> 99: the predecessor of 99 is 60, so the path goes
    // through 8 although 3 is lower; the order of the warps in the lists changes nothing.
    Warps(1, {8, 3});
    Warps(8, {60});
    Warps(3, {70});
    Warps(70, {99});
    Warps(60, {99});
    // Starting at 2 puts a shared jump ahead of the fork at 1, so the tie is settled in the middle
    // of the path.
    Warps(2, {1});
    FindPath(2, 99);
    EXPECT_EQ(Output(), "[  2  ] [  1  ] [  8  ] [ 60  ] [ 99  ] \n"
                        "Jump count is 4\n");
    // Two ways through the middle of equal length: 500 -> {40, 30} -> 600.
    Warps(500, {40, 30});
    Warps(40, {600});
    Warps(30, {600});
    FindPath(500, 600);
    EXPECT_EQ(Output(), "[500  ] [ 30  ] [600  ] \n"
                        "Jump count is 2\n");
}

TEST_F(PathFinderTest, PathsUpToNinetyEightJumpsAreFound) {
    Chain(1, 100);
    FindPath(1, 99);
    EXPECT_EQ(Output(), PlainTags(1, 99) + "\nJump count is 98\n");
    // From 1 to 100 is 99 jumps, one over the limit. The next call reaches the same sector from 2
    // in 98 jumps, so the limit applies to the length of the path and not to the sector number.
    FindPath(1, 100);
    EXPECT_EQ(Output(), "Path could not be found.\n");
    FindPath(2, 100);
    EXPECT_EQ(Output(), PlainTags(2, 100) + "\nJump count is 98\n");
}

TEST_F(PathFinderTest, RingThroughEverySectorWrapsPastSectorThousand) {
    Chain(1, MaxSector);
    Warps(MaxSector, {1});
    // Ten jumps lead to 1000, one more to 1 and four more to 5, which makes 15.
    FindPath(990, 5);
    EXPECT_EQ(Output(),
              PlainTags(990, 999) + "[1000  ] " + PlainTags(1, 5) + "\nJump count is 15\n");
    FindPath(500, 499); // 999 jumps the other way round
    EXPECT_EQ(Output(), "Path could not be found.\n");
}

class PathFinderPrinterTest : public PathFinderTest {
  protected:
    // As a member it outlives SetUp and is destroyed only after TearDown, so it covers the whole
    // test.
    test::EnvironmentGuard environment_;
    void SetUp() override {
        PathFinderTest::SetUp();
        printerFile = test::MakeTempDir() + "/printer.txt";
        environment_.Set("ZORBIX_PRINTER", printerFile.c_str());
        // The toggle flips the current state, so the fixture depends on starting with console
        // output. The assertion confirms the result, and a failure there keeps the test body from
        // running. The printer variable is set beforehand so that it is already in place when
        // output is switched.
        ToggleReportOutput();
        ASSERT_TRUE(ReportToPrinter());
    }
    void TearDown() override {
        PathFinderTest::TearDown();
    }
    std::string printerFile;
};

TEST_F(PathFinderPrinterTest, PathGoesToThePrinterAndShortAnswersToTheConsole) {
    Warps(3, {4});
    Warps(4, {5});
    FindPath(3, 5);
    EXPECT_EQ(Output(), "");
    EXPECT_EQ(test::ReadFile(printerFile), "[  3  ] [  4  ] [  5  ] \n"
                                           "Jump count is 2\n");
    // Sector 5 has no warps, 3 to 3 needs no jump and 700 cannot be reached, so the three calls
    // cover each kind of short answer while the printer is chosen.
    FindPath(5, 3);
    FindPath(3, 3);
    FindPath(3, 700);
    EXPECT_EQ(Output(), "No path can be found.\n"
                        "Jump count is 0\n"
                        "Path could not be found.\n");
    // The file still holds exactly the first path, which proves that the short answers added
    // nothing to it.
    EXPECT_EQ(test::ReadFile(printerFile), "[  3  ] [  4  ] [  5  ] \n"
                                           "Jump count is 2\n");
}

TEST(PathFinderRunTest, WithThePrinterChosenReportsArePrintedAndShortAnswersStayOnTheConsole) {
    const std::string& top = test::TopMenu;
    const std::string& file = test::FileMenu;
    std::string workDir = test::MakeTempDir();
    // File, Prn; Path from 1 to 1 (no warps known); Sector, LSS; Planet; File, Quit.
    test::RunResult run = test::RunProgram({},
                                           "14"
                                           "4"
                                           "1\n"
                                           "1\n"
                                           "32"
                                           "5"
                                           "10",
                                           workDir, {"ZORBIX_PRINTER=" + workDir + "/printer"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, top + " 1\n" + file + " 4\n" + top + " 4\n" +
                              "Starting sector (1)? Destination     (1)? No path can be found.\n" +
                              top + " 3\n" + "1:DS 2:LSS 3:DAS > 2\n" + top + " 5\n" + top +
                              " 1\n" + file + " 0\n" + "\n" + test::ClosingLine + "\n");
    EXPECT_EQ(test::ReadFile(workDir + "/printer"), "\n"
                                                    "Number of scanned sectors: 0\n"
                                                    "Number of seen sectors:    1\n"
                                                    "Number of known planets: 0\n");
}

TEST(PathFinderRunTest, AFoundPathIsPrintedWhileJumpCountZeroStaysOnTheConsole) {
    std::string workDir = test::MakeTempDir();
    test::WriteFile(workDir + "/trip.Zbx", test::TripJournal);
    // File, Prn; Path 1 to 3; Path 2 to 2; File, Quit without saving.
    test::RunResult run = test::RunProgram({"", "trip.Zbx"},
                                           "14"
                                           "41\n3\n"
                                           "42\n2\n"
                                           "10n",
                                           workDir, {"ZORBIX_PRINTER=" + workDir + "/printer"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(test::ReadFile(workDir + "/printer"), "[  1  ] [  2-3] [  3  ] \n"
                                                    "Jump count is 2\n");
    // The 3 offered as destination is the one entered for the previous path, so this text belongs
    // to the second request, from 2 to 2.
    EXPECT_NE(run.output.find("Starting sector (1)? Destination     (3)? Jump count is 0\n"),
              std::string::npos)
        << run.output;
    // The jump count of a found path goes to the printer together with its tags, so it must not
    // show up on the console as well.
    EXPECT_EQ(run.output.find("Jump count is 2"), std::string::npos) << run.output;
}

} // namespace
} // namespace zorbix
