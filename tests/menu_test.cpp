/*
 * Runs the zorbix program on piped keys and checks the console dialogue it prints, its exit status
 * and the files it leaves behind. Single runs go through a fixture that works in a temporary
 * folder, and their output is mostly compared by DialogueIs, which lets text from called modules
 * vary but pins down everything around it. Tests of two runs on one universe keep the first alive
 * as a LiveRun and wait with ShowsSoon until it has reached a known point before they go on. Table
 * tests loop over cases that pair keys or arguments with the expected result, and unless a case
 * makes its own folder the cases share one.
 */
#include "test_support.h"

#include "console/menu.h"
#include "universe/universe.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

using test::FileMenu;
using test::MapMenu;
using test::PortMenu;
using test::SectorMenu;
using test::TopMenu;
// Expected before every port type question, and again each time the question repeats after a
// refused key.
const std::string Legend = "  0) HFS, 1) Equip, 2) Org, 3) Ore, 4) Other, 5) None\n";
const std::string ThankYou = test::ClosingLine + "\n";

// Where a module that the menu calls (a load, a save, a report, the map layout) writes text
// of its own. The menu's text around it must match exactly.
const std::string Other = "<text of the module called>";

// Gives what a menu leaves on the console once a key is read: its text, a space, the key and a
// line end. The key has to be given as the program echoes it, not as it was typed: menus show
// letters in upper case, so a typed x is expected as 'X', and control keys as '?'.
std::string Key(const std::string& menuText, char key) {
    return menuText + " " + key + "\n";
}

// The console dialogue matches the pieces in order, each Other standing for any text. The
// literal pieces between two gaps are matched as one run.
testing::AssertionResult DialogueIs(const std::string& output,
                                    const std::vector<std::string>& pieces) {
    // Starting with one empty run lets a dialogue begin with Other: the empty first run then
    // matches at position 0 and the gap follows it. For example, {"A", "B", Other, "C"} becomes
    // the runs "AB" and "C", while a closing Other leaves an empty last run that accepts any
    // ending.
    std::vector<std::string> runs{""}; // literal runs, a gap between each two
    std::string expected;
    for (const std::string& piece : pieces) {
        if (piece == Other) {
            runs.emplace_back();
            expected += "...";
        } else {
            runs.back() += piece;
            expected += piece;
        }
    }
    std::size_t at = 0;
    // The first run must stand at the very start of the output, since no gap comes before it. An
    // output shorter than the run compares unequal, so nothing is read past its end.
    bool matched = output.compare(0, runs.front().size(), runs.front()) == 0;
    at = runs.front().size();
    for (std::size_t i = 1; matched && i < runs.size(); ++i) {
        // The last run closes the dialogue; the others follow their gap at the first place.
        std::size_t found = i + 1 == runs.size()
                                ? output.size() - std::min(output.size(), runs[i].size())
                                : output.find(runs[i], at);
        // The npos test has to come first, because compare throws when its position lies past the
        // end. The test against at stops the last run from reusing text already matched: for
        // output "AB" and the pieces "AB", Other, "B", the last run would sit at 1 while at is
        // already 2, so it is refused.
        matched = found != std::string::npos && found >= at &&
                  output.compare(found, runs[i].size(), runs[i]) == 0;
        at = found + runs[i].size();
    }
    // With no gap in the pieces the loop above does not run, and this check alone rejects extra
    // text after the expected dialogue.
    matched = matched && at == output.size();
    if (matched) {
        return testing::AssertionSuccess();
    }
    // PrintToString shows line ends as escapes, so a missing or extra one can be seen in the
    // report. Each gap appears as "..." in the expected text.
    return testing::AssertionFailure() << "\nexpected " << testing::PrintToString(expected)
                                       << "\n  actual " << testing::PrintToString(output);
}

// GoogleTest builds a new fixture object for each test, so each test calls MakeTempDir anew. Runs
// within one test share that folder, and a file saved by one run is there for the next.
class MenuTest : public ::testing::Test {
  protected:
    // Takes the keys as a string_view so that they can hold a NUL byte; a plain C string would end
    // there. The keys come first here but second in RunProgram, because most tests give no
    // arguments. The printer setting points into the work folder, which keeps printer output away
    // from a real device.
    test::RunResult Run(std::string_view keys, const std::vector<std::string>& args = {}) {
        return test::RunProgram(args, keys, workDir_, {"ZORBIX_PRINTER=" + workDir_ + "/printer"});
    }
    std::string workDir_ = test::MakeTempDir();
};

// Menu keys act without Enter: 1 opens File and 0 quits. No journal was loaded, so Quit asks
// nothing and prints just an empty line before the closing text. The output is compared whole,
// with no gap allowed.
TEST_F(MenuTest, NoArgumentsThenQuit) {
    test::RunResult run = Run("10");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, Key(TopMenu, '1') + Key(FileMenu, '0') + "\n" + ThankYou);
}

// The shown pieces stop where the case's own keys stop; the test adds the dialogue of the closing
// File, Quit itself.
struct MenuCase {
    const char* name;
    const char* keys; // followed by File, Quit
    std::vector<std::string> shown;
};

TEST_F(MenuTest, EveryMenuActsOnItsKeysAndIgnoresOthers) {
    // An unlisted key in a sub-menu leads straight back to the top menu: after "15" the next text
    // is the top menu again, with no message between. Answers typed at line prompts are not echoed
    // from a pipe, so an Enter that accepts the default sector 1 leaves no mark, while single-key
    // answers such as port types are echoed with a line end.
    const MenuCase cases[] = {
        {"unlisted top key", "x", {Key(TopMenu, 'X')}},
        {"unlisted digit at the top", "70", {Key(TopMenu, '7'), Key(TopMenu, '0')}},
        {"file, unlisted", "15", {Key(TopMenu, '1'), Key(FileMenu, '5')}},
        {"file, printer toggled twice",
         "1414",
         {Key(TopMenu, '1'), Key(FileMenu, '4'), Key(TopMenu, '1'), Key(FileMenu, '4')}},
        {"file, load universe",
         "11\n",
         {Key(TopMenu, '1'), Key(FileMenu, '1'), "Enter Universe File Name():", Other}},
        {"file, save universe",
         "13game\n",
         {Key(TopMenu, '1'), Key(FileMenu, '3'), "Enter Universe File Name():", Other}},
        {"port, unlisted", "2a", {Key(TopMenu, '2'), Key(PortMenu, 'A')}},
        {"port, ports", "21", {Key(TopMenu, '2'), Key(PortMenu, '1'), Other}},
        {"port, ports of a type",
         "220",
         {Key(TopMenu, '2'), Key(PortMenu, '2'), Legend,
          "Display ports including (0,1,2,3,4,5)? 0\n", Other}},
        {"port, adjacent ports",
         "2315",
         {Key(TopMenu, '2'), Key(PortMenu, '3'), Legend,
          "  First of two port types (0,1,2,3,4,5)?  1\n", Legend,
          "  Second of two port types (0,1,2,3,4,5)?  5\n", Other}},
        {"sector, unlisted", "30", {Key(TopMenu, '3'), Key(SectorMenu, '0')}},
        {"sector, display",
         "31\n",
         {Key(TopMenu, '3'), Key(SectorMenu, '1'), "Sector to display (1)? ", Other}},
        {"sector, scanned", "32", {Key(TopMenu, '3'), Key(SectorMenu, '2'), Other}},
        {"sector, known", "33", {Key(TopMenu, '3'), Key(SectorMenu, '3'), Other}},
        {"path",
         "4\n\n",
         {Key(TopMenu, '4'), "Starting sector (1)? ", "Destination     (1)? ", Other}},
        {"planet", "5", {Key(TopMenu, '5'), Other}},
        {"map, unlisted", "63", {Key(TopMenu, '6'), Key(MapMenu, '3')}},
        {"map, sector without a position",
         "61\n",
         {Key(TopMenu, '6'), Key(MapMenu, '1'),
          "Centre map on sector (1)? Sector has not yet been scanned.\n"}},
        {"map, recalculation",
         "62",
         {Key(TopMenu, '6'), Key(MapMenu, '2'), "Recalculating Map of Universe ...", Other, "\n"}},
    };
    for (const MenuCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The added "10" is read at the top menu, so every case also proves that its item used
        // exactly its own keys and came back there. An item that took one key too many would
        // swallow the 1 and change the rest of the dialogue.
        test::RunResult run = Run(std::string(c.keys) + "10");
        EXPECT_EQ(run.status, 0);
        std::vector<std::string> shown = c.shown;
        shown.insert(shown.end(), {Key(TopMenu, '1'), Key(FileMenu, '0'), "\n", ThankYou});
        EXPECT_TRUE(DialogueIs(run.output, shown));
    }
}

TEST_F(MenuTest, PortTypeQuestionsRepeatOnAnyKeyButADigitUpTo5) {
    // The legend belongs to every repeat, not just to the first question. The echo is passed with
    // its own leading space where needed, because the two-type questions print one more space
    // before the key than the single question does.
    auto asked = [](const std::string& question, const std::string& echo) {
        return Legend + question + echo + "\n";
    };
    const std::string single = "Display ports including (0,1,2,3,4,5)? ";
    const std::string first = "  First of two port types (0,1,2,3,4,5)? ";
    const std::string second = "  Second of two port types (0,1,2,3,4,5)? ";
    // Keys keep their case here, and Enter is a key like any other.
    test::RunResult run = Run("226a\r5"
                              "23x0Y93"
                              "10");
    EXPECT_EQ(run.status, 0);
    // Enter is echoed cleaned, as every control key is, so it cannot move the cursor.
    const std::string singleAsked =
        asked(single, "6") + asked(single, "a") + asked(single, "?") + asked(single, "5");
    // Each of the two questions repeats on its own. The x repeats the first, 0 settles it, then Y
    // and 9 repeat only the second until 3 is accepted; a refused second answer does not bring the
    // first question back.
    const std::string pairAsked = asked(first, " x") + asked(first, " 0") + asked(second, " Y") +
                                  asked(second, " 9") + asked(second, " 3");
    EXPECT_TRUE(DialogueIs(run.output, {Key(TopMenu, '2'), Key(PortMenu, '2'), singleAsked, Other,
                                        Key(TopMenu, '2'), Key(PortMenu, '3'), pairAsked, Other,
                                        Key(TopMenu, '1'), Key(FileMenu, '0'), "\n", ThankYou}));
}

// The display, path start and map centre prompts share one remembered sector, while Destination
// keeps its own. That is why the first path offers 5 and 1, and the next one 5 and 7. The answer
// $f is read as hexadecimal 15 and is remembered even though the map then reports that sector as
// not scanned.
TEST_F(MenuTest, SectorDefaultsCarryAcrossItems) {
    // Nothing typed is echoed from a pipe, so what follows an answer stays on its line.
    test::RunResult run = Run("31 5\n" // Sector to display: 5
                              "4\n7\n" // Path: from 5 (kept) to 7
                              "4\n\n"  // Path again: both defaults kept
                              "61$f\n" // Centre map on sector: 15
                              "31\n"   // Sector to display offers 15
                              "4\n\n"  // and so does Starting sector; Destination keeps 7
                              "10");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(
        DialogueIs(run.output, {Key(TopMenu, '3'),
                                Key(SectorMenu, '1'),
                                "Sector to display (1)? ",
                                Other,
                                Key(TopMenu, '4'),
                                "Starting sector (5)? Destination     (1)? ",
                                Other,
                                Key(TopMenu, '4'),
                                "Starting sector (5)? Destination     (7)? ",
                                Other,
                                Key(TopMenu, '6'),
                                Key(MapMenu, '1'),
                                "Centre map on sector (5)? Sector has not yet been scanned.\n",
                                Key(TopMenu, '3'),
                                Key(SectorMenu, '1'),
                                "Sector to display (15)? ",
                                Other,
                                Key(TopMenu, '4'),
                                "Starting sector (15)? Destination     (7)? ",
                                Other,
                                Key(TopMenu, '1'),
                                Key(FileMenu, '0'),
                                "\n",
                                ThankYou}));
}

// Universe and journal names are remembered apart: after "first" was given for a universe, the
// save prompt offers it but the journal prompt is still empty. Enter keeps whatever is offered, so
// the empty journal name stays empty until "second" is typed. The journal loads come after the
// save, so Quit asks again and the final n answers it.
TEST_F(MenuTest, FileNamePromptsRememberTheLastName) {
    test::RunResult run = Run("11first\n"
                              "13\n"
                              "12\n"
                              "12second\n"
                              "12\n"
                              "10n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(DialogueIs(run.output, {Key(TopMenu, '1'),
                                        Key(FileMenu, '1'),
                                        "Enter Universe File Name():",
                                        Other,
                                        Key(TopMenu, '1'),
                                        Key(FileMenu, '3'),
                                        "Enter Universe File Name(first):",
                                        Other,
                                        Key(TopMenu, '1'),
                                        Key(FileMenu, '2'),
                                        "Enter Journal File Name():",
                                        Other,
                                        Key(TopMenu, '1'),
                                        Key(FileMenu, '2'),
                                        "Enter Journal File Name():",
                                        Other,
                                        Key(TopMenu, '1'),
                                        Key(FileMenu, '2'),
                                        "Enter Journal File Name(second):",
                                        Other,
                                        Key(TopMenu, '1'),
                                        Key(FileMenu, '0'),
                                        "Save Universe? \n",
                                        ThankYou}));
}

// Unlike MenuCase, the keys here already hold the whole session, including File, Quit and the
// answer to the save question; nothing is added to them.
struct QuitCase {
    const char* name;
    std::vector<std::string> args;
    const char* keys;
    std::vector<std::string> shown;
};

TEST_F(MenuTest, QuitAsksToSaveOnlyAfterAJournalLoad) {
    const std::string quit = Key(TopMenu, '1') + Key(FileMenu, '0');
    // Asking for a journal is enough to make Quit ask, even when its file does not exist, as with
    // none.Zbx. Only a save that succeeds ends this: "13nowhere/saved" fails for want of the
    // folder, so the question still comes, while a plain "13" that saves removes it. Enter counts
    // as no, and y or Y leads to the file name prompt, which offers the universe name from the
    // command line. The answer key itself is not echoed.
    const QuitCase cases[] = {
        {"universe named", {"none.Unv"}, "10", {Other, quit, "\n", ThankYou}},
        // A universe load keeps the journal's work unsaved, so Quit still asks.
        {"universe loaded after a journal",
         {},
         "12\n11\n10n",
         {Key(TopMenu, '1'), Key(FileMenu, '2'), "Enter Journal File Name():", Other,
          Key(TopMenu, '1'), Key(FileMenu, '1'), "Enter Universe File Name():", Other, quit,
          "Save Universe? \n", ThankYou}},
        {"journal named, answer n",
         {"none.Unv", "none.Zbx"},
         "10n",
         {Other, quit, "Save Universe? \n", ThankYou}},
        {"journal named, answer Enter",
         {"none.Unv", "none.Zbx"},
         "10\r",
         {Other, quit, "Save Universe? \n", ThankYou}},
        {"journal loaded, answer y",
         {},
         "12missing\n10y\n",
         {Key(TopMenu, '1'), Key(FileMenu, '2'), "Enter Journal File Name():", Other, quit,
          "Save Universe? \nEnter Universe File Name():", Other, "\n", ThankYou}},
        {"journal named, answer Y with a new name",
         {"none.Unv", "none.Zbx"},
         "10Ysaved\n",
         {Other, quit, "Save Universe? \nEnter Universe File Name(none.Unv):", Other, "\n",
          ThankYou}},
        {"journal loaded, its save failed",
         {},
         "12\n13nowhere/saved\n10n",
         {Key(TopMenu, '1'), Key(FileMenu, '2'), "Enter Journal File Name():", Other,
          Key(TopMenu, '1'), Key(FileMenu, '3'), "Enter Universe File Name():", Other, quit,
          "Save Universe? \n", ThankYou}},
        {"journal loaded, then saved",
         {},
         "12\n13\n10",
         {Key(TopMenu, '1'), Key(FileMenu, '2'), "Enter Journal File Name():", Other,
          Key(TopMenu, '1'), Key(FileMenu, '3'), "Enter Universe File Name():", Other, quit, "\n",
          ThankYou}},
    };
    for (const QuitCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::RunResult run = Run(c.keys, c.args);
        EXPECT_EQ(run.status, 0);
        EXPECT_TRUE(DialogueIs(run.output, c.shown));
    }
}

// The keys stop where the input is meant to end, so they hold no closing Quit unless the case is
// about the questions that follow it.
struct EndCase {
    const char* name;
    std::vector<std::string> args;
    const char* keys;
    std::vector<std::string> shown;
    int status;
};

// The exit status tells whether work was lost: 3 with the "not saved" line once a journal has been
// asked for and not saved since, otherwise 0 without that line. Whichever prompt is waiting gets a
// line end first, so the closing text starts on a line of its own. An answer of Y followed by the
// end of input still counts as not saved, because no file name was given.
TEST_F(MenuTest, EndOfInputEndsTheRunWithoutSaving) {
    const std::string notSaved = "Input ended; universe not saved.\n";
    const std::string journal = Key(TopMenu, '1') + Key(FileMenu, '2');
    // A menu waiting for a key is expected as its bare text, without Key, since no key is echoed.
    // In "310\n" the sector 0 is refused and asked for again, and the input ends at the second
    // prompt.
    const EndCase cases[] = {
        {"at once", {}, "", {TopMenu, "\n", ThankYou}, 0},
        {"at a sub-menu", {}, "3", {Key(TopMenu, '3'), SectorMenu, "\n", ThankYou}, 0},
        {"at a sector prompt",
         {},
         "31",
         {Key(TopMenu, '3'), Key(SectorMenu, '1'), "Sector to display (1)? \n", ThankYou},
         0},
        {"at a sector prompt repeated",
         {},
         "310\n",
         {Key(TopMenu, '3'), Key(SectorMenu, '1'),
          "Sector to display (1)? \nSector to display (1)? \n", ThankYou},
         0},
        {"at a port type question",
         {},
         "22",
         {Key(TopMenu, '2'), Key(PortMenu, '2'), Legend,
          "Display ports including (0,1,2,3,4,5)? \n", ThankYou},
         0},
        {"at a file name prompt",
         {},
         "11",
         {Key(TopMenu, '1'), Key(FileMenu, '1'), "Enter Universe File Name():\n", ThankYou},
         0},
        {"at the menu after a journal",
         {},
         "12missing\n",
         {journal, "Enter Journal File Name():", Other, TopMenu, "\n", notSaved, "\n", ThankYou},
         3},
        {"at the save question",
         {"none.Unv", "none.Zbx"},
         "10",
         {Other, Key(TopMenu, '1'), Key(FileMenu, '0'), "Save Universe? \n", notSaved, "\n",
          ThankYou},
         3},
        {"at the file name after Y",
         {"none.Unv", "none.Zbx"},
         "10Y",
         {Other, Key(TopMenu, '1'), Key(FileMenu, '0'),
          "Save Universe? \nEnter Universe File Name(none.Unv):\n", notSaved, "\n", ThankYou},
         3},
        {"at a port type question after a journal",
         {"none.Unv", "none.Zbx"},
         "23",
         {Other, Key(TopMenu, '2'), Key(PortMenu, '3'), Legend,
          "  First of two port types (0,1,2,3,4,5)? \n", notSaved, "\n", ThankYou},
         3},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::RunResult run = Run(c.keys, c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_TRUE(DialogueIs(run.output, c.shown));
    }
}

// Waits until the run's output holds the text; gives whether it came.
bool ShowsSoon(test::LiveRun& run, const std::string& text) {
    // Looks up to 1000 times with a pause of 10 ms, which makes about 10 seconds in all. A run
    // that has already ended without the text gives false early instead of using up the whole
    // wait.
    for (int tries = 0; tries < 1000; ++tries) {
        if (run.Output().find(text) != std::string::npos) {
            return true;
        }
        if (run.Ended()) {
            return false;
        }
        usleep(10000);
    }
    return false;
}

// Two menu runs on one universe: the last save won, and the other's work was gone. Now the
// run that came second is told who keeps the file, and only its saves to that file fail.
TEST_F(MenuTest, ASecondRunOnAKeptUniverseIsToldAndItsSavesThereRefused) {
    const std::string sample = test::ReadFile(test::SamplePath("sample.Unv"));
    test::WriteFile(workDir_ + "/game.Unv", sample);
    test::WriteFile(workDir_ + "/trip.Zbx", test::TripJournal);
    // The link's relative target is resolved from the link's own folder. Opening the universe
    // through it must count as opening game.Unv itself, so the guard cannot depend on the name
    // alone.
    std::filesystem::create_symlink("game.Unv", workDir_ + "/link.Unv");
    test::LiveRun first;
    first.Start({"game"}, workDir_, {});
    // The first run shows its menu only after dealing with the universe named on its command line.
    // Starting the second run before that would leave open which of the two keeps the file.
    ASSERT_TRUE(ShowsSoon(first, TopMenu)) << first.Output();
    const std::string pid = std::to_string(first.Pid());
    for (const char* name : {"game.Unv", "link.Unv"}) {
        SCOPED_TRACE(name);
        // Enter at the save prompt keeps the offered name, so the save goes to the kept file and
        // is refused. The journal's work is then still unsaved, which is why Quit asks and needs
        // the n.
        test::RunResult second = Run("13\n10n", {name, "trip"});
        EXPECT_EQ(second.status, 0);
        const std::string shown = name;
        EXPECT_TRUE(DialogueIs(
            second.output,
            {"Loading Universe from " + shown + ".\nUniverse " + shown + " is in use by process " +
                 pid + "; saves to it are refused while it is.\nLoading Journal from trip.Zbx.\n",
             Other, Key(TopMenu, '1'), Key(FileMenu, '3'),
             "Enter Universe File Name(" + shown + "):Couldn't write Universe " + shown +
                 ": in use by process " + pid + ".\n",
             Key(TopMenu, '1'), Key(FileMenu, '0'), "Save Universe? \n", ThankYou}));
        // A refused save must leave the file exactly as it was, whether it was reached by its own
        // name or through the link.
        EXPECT_EQ(test::ReadFile(workDir_ + "/game.Unv"), sample);
    }
    // Once the first run works on another universe, this one is free.
    first.Type("11other\n");
    ASSERT_TRUE(ShowsSoon(first, "Couldn't open Universe other.Unv.\n")) << first.Output();
    // This save succeeds, so the keys end with a plain Quit; no answer to a save question is
    // needed.
    test::RunResult second = Run("13\n10", {"game", "trip"});
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.output.find("Enter Universe File Name(game):Writing Universe to game.Unv.\n"),
              std::string::npos)
        << second.output;
    EXPECT_EQ(second.output.find("in use"), std::string::npos) << second.output;
    first.Type("10");
    EXPECT_EQ(first.Finish(), 0);
    // A lock file is named after its universe, with a leading dot and ".lock", in the same folder.
    // None may stay behind once both runs have ended.
    EXPECT_FALSE(std::filesystem::exists(workDir_ + "/.game.Unv.lock"));
    EXPECT_FALSE(std::filesystem::exists(workDir_ + "/.other.Unv.lock"));
}

// The pictures, the export and the questions never save: they keep no universe file and
// are told of none another run keeps.
TEST_F(MenuTest, RunsThatNeverSaveLeaveTheUniverseFileToTheRunThatKeepsIt) {
    test::WriteFile(workDir_ + "/game.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    test::LiveRun keeper;
    keeper.Start({"game"}, workDir_, {});
    ASSERT_TRUE(ShowsSoon(keeper, TopMenu)) << keeper.Output();
    // Each of these option runs names the universe that the keeper holds, so any attempt to guard
    // the file would meet the keeper's lock.
    const std::vector<std::vector<std::string>> runs = {
        {"--map-svg", "all.svg", "game"},
        {"--export-json", "-", "game"},
        {"--find", "Selnard", "game"},
    };
    for (const std::vector<std::string>& args : runs) {
        SCOPED_TRACE(args.front());
        test::RunResult run = test::RunProgram(args, "", workDir_);
        EXPECT_EQ(run.status, 0) << run.errors;
        // The notice is looked for on both streams, since these runs may report on either one.
        EXPECT_EQ(run.output.find("in use"), std::string::npos) << run.output;
        EXPECT_EQ(run.errors.find("in use"), std::string::npos) << run.errors;
    }
    // The keeper still keeps it.
    test::WriteFile(workDir_ + "/trip.Zbx", test::TripJournal);
    // Shows that the keeper's hold outlived the three runs: a normal menu run is still refused and
    // is told the keeper's process number. Had one of them removed or taken over the lock, this
    // save would have gone through.
    test::RunResult second = Run("13\n10n", {"game", "trip"});
    EXPECT_NE(second.output.find("Couldn't write Universe game.Unv: in use by process " +
                                 std::to_string(keeper.Pid()) + ".\n"),
              std::string::npos)
        << second.output;
    keeper.Type("10");
    EXPECT_EQ(keeper.Finish(), 0);
}

// A universe whose folder takes no lock file is saved all the same, and said once to be
// unguarded.
TEST_F(MenuTest, AUniverseThatCannotBeLockedIsSaidOnceAndSaved) {
    // A directory standing where the lock file belongs makes opening that file for writing fail
    // with "Is a directory". This works for any user, whereas removed write permission would not
    // stop root.
    std::filesystem::create_directory(workDir_ + "/.game.Unv.lock");
    test::WriteFile(workDir_ + "/trip.Zbx", test::TripJournal);
    test::RunResult run = Run("13\n13\n10", {"game", "trip"});
    EXPECT_EQ(run.status, 0);
    const std::string save = Key(TopMenu, '1') + Key(FileMenu, '3') +
                             "Enter Universe File Name(game):Writing Universe to game.Unv.\n";
    // Everything after the gap is one run tied to the end of the output, so the two saves must
    // follow each other directly. A second notice about the lock between them would fail the
    // match.
    EXPECT_TRUE(DialogueIs(run.output, {"Couldn't open Universe game.Unv.\n"
                                        "Universe game.Unv cannot be locked: Is a directory.\n"
                                        "Loading Journal from trip.Zbx.\n",
                                        Other, save + save, Key(TopMenu, '1'), Key(FileMenu, '0'),
                                        "\n", ThankYou}));
}

// Work that an interrupted run left in a rescue file is named at the start, after the
// universe's own line, when it is newer than the universe file.
TEST_F(MenuTest, TheStartSaysWhereAnEarlierRunLeftUnsavedWork) {
    const std::string sample = test::ReadFile(test::SamplePath("sample.Unv"));
    const std::time_t older = 1735689600;  // 2025-01-01 00:00 UTC
    const std::time_t newer = 1767323045;  // 2026-01-02 03:04:05 UTC
    const std::time_t newest = 1767409500; // 2026-01-03 03:05 UTC
    struct File {
        const char* name;
        std::time_t written;
    };
    struct Case {
        const char* name;
        std::vector<File> files;
        std::string start;
    };
    const std::string loaded = "Loading Universe from game.Unv.\n";
    // A rescue file is mentioned only when its time is later than the universe file's, and of
    // several only the newest is named, here .save.3 rather than .save or .save.1. Without a
    // universe file there is nothing to compare with, so even the old one counts. The time is cut
    // to the minute: 03:04:05 is shown as 03:04.
    const Case cases[] = {
        {"a newer rescue file",
         {{"game.Unv", older}, {"game.Unv.save", newer}},
         loaded + "Unsaved work of an earlier run is in game.Unv.save (2026-01-02 03:04); File, "
                  "LdUnv loads it.\n"},
        {"an older one", {{"game.Unv", newer}, {"game.Unv.save", older}}, loaded},
        {"the newest of several",
         {{"game.Unv", older},
          {"game.Unv.save", newer},
          {"game.Unv.save.3", newest},
          {"game.Unv.save.1", older}},
         loaded + "Unsaved work of an earlier run is in game.Unv.save.3 (2026-01-03 03:05); "
                  "File, LdUnv loads it.\n"},
        {"no universe file",
         {{"game.Unv.save", older}},
         "Couldn't open Universe game.Unv.\nUnsaved work of an earlier run is in game.Unv.save "
         "(2025-01-01 00:00); File, LdUnv loads it.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a folder of its own, because rescue files left by an earlier case would
        // otherwise be found by the next one.
        const std::string dir = test::MakeTempDir();
        for (const File& file : c.files) {
            const std::string path = dir + "/" + file.name;
            test::WriteFile(path, sample);
            // The first entry is the access time and the second the modification time; both get
            // the same value. They have to be set after the file is written, because writing moves
            // the modification time to now.
            const timespec times[2] = {{file.written, 0}, {file.written, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
        }
        // Without the fixed time zone the expected times would hold only on machines that run on
        // UTC.
        test::RunResult run = test::RunProgram({"game"}, "10", dir, {"TZ=UTC"});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.output, c.start + Key(TopMenu, '1') + Key(FileMenu, '0') + "\n" + ThankYou);
    }
}

// A universe file that cannot be read costs nothing at LdUnv: the import stays and the save
// question still comes. At start-up the same file ends the run with its report.
TEST_F(MenuTest, AUniverseFileThatCannotBeReadEndsTheRunOnlyAtStartUp) {
    // On Linux this file can be opened, but a read at its start fails with an I/O error because no
    // memory is mapped at address 0. That gives a read error as opposed to a missing file, and
    // gives it to any user.
    std::filesystem::create_symlink("/proc/self/mem", workDir_ + "/bad.Unv");
    test::WriteFile(workDir_ + "/trip.Zbx", test::TripJournal);
    // No lock file can be made beside the file the link names, in /proc, and the run says so.
    const std::string ioError = "I/O error reading bad.Unv: Input/output error.\n"
                                "Universe bad.Unv cannot be locked: No such file or directory.\n";
    // The journal is loaded before the bad universe, so the save question at Quit shows that the
    // failed load did not discard the imported work.
    test::RunResult run = Run("12trip\n11bad.Unv\n10n");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(DialogueIs(run.output,
                           {Key(TopMenu, '1'), Key(FileMenu, '2'), Other, Key(TopMenu, '1'),
                            Key(FileMenu, '1'), "Enter Universe File Name():" + ioError,
                            Key(TopMenu, '1'), Key(FileMenu, '0'), "Save Universe? \n", ThankYou}));
    // At start-up the same two lines are the whole output: the run ends with status 2 before any
    // menu, and the waiting keys go unused.
    test::RunResult atStart = Run("10", {"bad.Unv"});
    EXPECT_EQ(atStart.status, 2);
    EXPECT_EQ(atStart.output, ioError);
}

// What the program writes back of the player's keys and names never drives the terminal:
// Escape, a cursor key and Enter at a menu echo as "?", a typed name is repeated cleaned, and
// a name ends at its first NUL.
TEST_F(MenuTest, KeysAndNamesAreWrittenBackCleaned) {
    // The last part needs its explicit length of 11, since building the string from the literal
    // alone would stop at the NUL after "zzz". The cursor key arrives as three bytes, which the
    // menu takes as three keys: Escape, [ and A. The journal name carries the terminal sequence
    // that sets a window title, begun by Escape and closed by the bell character.
    test::RunResult run = Run(std::string("\x1b\x1b[A\r") + "12a\x1b]2;t\x07\n" +
                              std::string("13zzz\0junk\n", 11) + "10");
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(DialogueIs(
        run.output,
        {Key(TopMenu, '?'), Key(TopMenu, '?'), Key(TopMenu, '['), Key(TopMenu, 'A'),
         Key(TopMenu, '?'), Key(TopMenu, '1'), Key(FileMenu, '2'),
         "Enter Journal File Name():Could not open Journal a?]2;t?.Zbx.\n", Key(TopMenu, '1'),
         Key(FileMenu, '3'), "Enter Universe File Name():Writing Universe to zzz.Unv.\n",
         Key(TopMenu, '1'), Key(FileMenu, '0'), "\n", ThankYou}));
    // The file on disk has the same shortened name as the message; what was typed after the NUL is
    // in neither.
    EXPECT_TRUE(std::filesystem::exists(workDir_ + "/zzz.Unv"));
}

// The keys for a normal Quit are supplied but must not be needed: both options print their text
// and end before any menu appears.
TEST_F(MenuTest, HelpAndVersionEndAtOnce) {
    test::RunResult help = Run("10", {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.output, testing::StartsWith("Usage: zorbix [universe-file [journal-file]]\n"));
    for (const char* word :
         {"\n  universe-file ", "\n  journal-file ", "ZORBIX_PRINTER", " 0 ", " 1 ", " 3 "}) {
        EXPECT_THAT(help.output, testing::HasSubstr(word));
    }
    EXPECT_THAT(help.output, testing::Not(testing::HasSubstr(TopMenu)));

    test::RunResult version = Run("10", {"--version"});
    EXPECT_EQ(version.status, 0);
    // MatchesRegex has to match the whole output, so nothing may come before or after the one
    // version line.
    EXPECT_THAT(version.output, testing::MatchesRegex("zorbix [0-9]+\\.[0-9]+\\.[0-9]+\n"));
}

// Options used to be looked for in the first argument only; now every argument is checked,
// and an argument beginning with "-" is never taken as a file name.
TEST(ArgumentTest, OptionsAreKnownOrRefusedAndOtherArgumentsAreFileNames) {
    using testing::HasSubstr;
    using testing::StartsWith;
    const auto help = StartsWith("Usage: zorbix [universe-file [journal-file]]\n");
    const auto version = testing::MatchesRegex("zorbix [0-9]+\\.[0-9]+\\.[0-9]+\n");
    // The closing text shows that the run went through the menu to a regular Quit.
    const auto menuRun = HasSubstr(ThankYou);
    const auto nothing = testing::Eq(std::string());
    struct Case {
        std::vector<std::string> args;
        int status;
        testing::Matcher<std::string> output;
        const char* refused; // the argument the usage error names, or nullptr
    };
    // A refused option wins over everything, even a --help before it; otherwise the first of help
    // and version decides. A lone "-" is a file name, and an empty first argument lets a journal
    // be named without a universe. For the map picture the error names the option that is missing
    // or lacks its value, so "--map-png m.png" alone is refused over --centre. Sector numbers here
    // are decimal only: 0001 counts as 1, but $3E8 is refused although the menu's prompts take
    // that form.
    const Case cases[] = {
        {{"-h"}, 0, help, nullptr},
        {{"--help"}, 0, help, nullptr},
        {{"game", "--help"}, 0, help, nullptr},
        {{"-V"}, 0, version, nullptr},
        {{"--version"}, 0, version, nullptr},
        {{"game", "journal", "-V"}, 0, version, nullptr},
        {{"-V", "--help"}, 0, version, nullptr},
        {{"-x"}, 2, nothing, "-x"},
        {{"--frob"}, 2, nothing, "--frob"},
        {{"-help"}, 2, nothing, "-help"},
        {{"--"}, 2, nothing, "--"},
        {{"-hV"}, 2, nothing, "-hV"},
        {{"game", "-x"}, 2, nothing, "-x"},
        {{"game", "journal", "--later"}, 2, nothing, "--later"},
        {{"--help", "-x"}, 2, nothing, "-x"},
        {{"-"}, 0, HasSubstr("Couldn't open Universe -.Unv.\n"), nullptr},
        {{"./-u"}, 0, HasSubstr("Couldn't open Universe ./-u.\n"), nullptr},
        {{"", "./-j"}, 0, HasSubstr("Loading Journal from ./-j.Zbx.\n"), nullptr},
        {{"game", "journal", "extra"}, 0, menuRun, nullptr},
        // The map picture takes a file and a sector number of 1 to 1000, both once.
        {{"--map-png"}, 2, nothing, "--map-png"},
        {{"--map-png", "m.png"}, 2, nothing, "--centre"},
        {{"--centre", "5"}, 2, nothing, "--map-png"},
        {{"--centre", "5", "game"}, 2, nothing, "--map-png"},
        {{"--map-png", "m.png", "--centre"}, 2, nothing, "--centre"},
        {{"--map-png", "--centre", "5"}, 2, nothing, "--map-png"},
        {{"--map-png", "m.png", "--centre", "0"}, 2, nothing, "--centre 0"},
        {{"--map-png", "m.png", "--centre", "1001"}, 2, nothing, "--centre 1001"},
        {{"--map-png", "m.png", "--centre", "99999999999"}, 2, nothing, "--centre 99999999999"},
        {{"--map-png", "m.png", "--centre", "12x"}, 2, nothing, "--centre 12x"},
        {{"--map-png", "m.png", "--centre", ""}, 2, nothing, "--centre"},
        {{"--map-png", "m.png", "--centre", "-3"}, 2, nothing, "--centre"},
        {{"--map-png", "m.png", "--centre", "$3E8"}, 2, nothing, "--centre $3E8"},
        {{"--map-png", "", "--centre", "1"}, 2, nothing, "--map-png"}, // an empty name is none
        {{"--map-png", "a.png", "--map-png", "m.png", "--centre", "1"}, 2, nothing, "--map-png"},
        {{"--map-png", "m.png", "--centre", "1", "--centre", "2"}, 2, nothing, "--centre"},
        {{"--map-png", "m.png", "--centre", "1", "-x"}, 2, nothing, "-x"},
        {{"--map-png", "m.png", "--centre", "1", "--help"}, 0, help, nullptr},
        // Well formed, in either order: an empty universe has no sector on the map.
        {{"--centre", "0001", "--map-png", "m.png"},
         1,
         testing::Eq(std::string("Sector has not yet been scanned.\n")),
         nullptr},
        {{"--map-png", "m.png", "--centre", "1000", "", "missing"},
         1,
         testing::Eq(std::string("Could not open Journal missing.Zbx.\n"
                                 "Sector has not yet been scanned.\n")),
         nullptr},
    };
    std::string workDir = test::MakeTempDir();
    test::WriteFile(workDir + "/-j.Zbx", test::TripJournal);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        // The n answers the save question in cases that name a journal; in the others the run ends
        // before reading it.
        test::RunResult run = test::RunProgram(c.args, "10n", workDir);
        EXPECT_EQ(run.status, c.status);
        EXPECT_THAT(run.output, c.output);
        if (c.refused == nullptr) {
            // Cases that end with status 1 have to pass this too, because their message about the
            // sector goes to standard output.
            EXPECT_EQ(run.errors, "");
        } else {
            // One line on standard error that names the argument, and no menu.
            EXPECT_THAT(run.errors, HasSubstr(c.refused));
            // One line end in all, together with the check that the text ends with it, means
            // exactly one complete line.
            EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1);
            EXPECT_TRUE(run.errors.ends_with("\n"));
        }
        // Holds for the well-formed cases as well: the sector has no place on the map, so no
        // picture file may be left behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists(workDir + "/m.png"));
    }
}

} // namespace
} // namespace zorbix
