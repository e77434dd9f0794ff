#include "test_support.h"

#include "console/typed_question.h"

#include <gmock/gmock.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

using Clock = std::chrono::steady_clock;

TEST(TypedQuestionTest, LinesAskTheQuestionsFromThePlayersSector) {
    struct Case {
        const char* line;
        bool asks;
        QuestionKind kind = QuestionKind::Nearest;
        int portType = 0;
        int secondType = 0;
        int within = 0;
        const char* text = "";
        SectorNumber to = 0;
        std::vector<SectorNumber> avoided = {};
    };
    const Case cases[] = {
        {"nearest ore", true, QuestionKind::Nearest, 3},
        {"NEAREST Equip", true, QuestionKind::Nearest, 1},
        {"  nearest\t0  ", true, QuestionKind::Nearest, 0},
        {"nearest none", true, QuestionKind::Nearest, 5},
        {"nearest", false},
        {"nearest ores", false},
        {"nearest ore 5", false},
        {"unexplored", true, QuestionKind::Unexplored},
        {"Unexplored", true, QuestionKind::Unexplored},
        {"unexplored 5", false},
        {"routes equip,org", true, QuestionKind::Routes, 1, 2},
        {"routes ORE,hfs 5", true, QuestionKind::Routes, 3, 0, 5},
        {"routes equip,org 0", false},
        {"routes equip,org five", false},
        {"routes equip", false},
        {"routes equip, org", false},
        {"find depot", true, QuestionKind::Find, 0, 0, 0, "depot"},
        {"find  Depot Moon  ", true, QuestionKind::Find, 0, 0, 0, "Depot Moon"},
        {"FIND x", true, QuestionKind::Find, 0, 0, 0, "x"},
        {"find", false},
        {"find   ", false},
        {"path 12", true, QuestionKind::Path, 0, 0, 0, "", 12},
        {"path 12 avoid 4,5", true, QuestionKind::Path, 0, 0, 0, "", 12, {4, 5}},
        {"Path 12 AVOID 4", true, QuestionKind::Path, 0, 0, 0, "", 12, {4}},
        {"path 12 avoid", false},
        {"path 12 around 4", false},
        {"path 12 avoid 4 5", false},
        {"path 1001", false},
        {"path 12 avoid 12", false}, // never around its own ends
        {"path 12 avoid 7", false},  // 7 is where the player is
        {"path", false},
        {"hello", false},
        {"p", false}, // the map's print, not a question
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.line + "\"");
        const std::optional<Question> question = TypedQuestion(c.line, 7);
        ASSERT_EQ(question.has_value(), c.asks);
        if (!c.asks) {
            continue;
        }
        EXPECT_EQ(question->kind, c.kind);
        EXPECT_EQ(question->from, 7);
        EXPECT_EQ(question->limit, DefaultQuestionLimit);
        if (c.kind == QuestionKind::Nearest || c.kind == QuestionKind::Routes) {
            EXPECT_EQ(question->portType, c.portType);
        }
        if (c.kind == QuestionKind::Routes) {
            EXPECT_EQ(question->secondType, c.secondType);
            EXPECT_EQ(question->within, c.within);
        }
        EXPECT_EQ(question->text, c.kind == QuestionKind::Find ? c.text : "");
        if (c.kind == QuestionKind::Path) {
            EXPECT_EQ(question->to, c.to);
            EXPECT_EQ(question->avoided, c.avoided);
        }
    }
}

// Sector 1 warps to 2 and 3; 2, a class 3 port, warps to 1 and 4; 3 back to 1. The last
// display read is that of sector 3.
const char* const StartJournal = "Sector  : 1\r\n"
                                 "Warps   : 2 - 3\r\n"
                                 "Sector  : 2\r\n"
                                 "Ports   : Depot, Class 3\r\n"
                                 "Warps   : 1 - 4\r\n"
                                 "Sector  : 3\r\n"
                                 "Warps   : 1\r\n";
const char* const NearestOreFrom3 = "2 jumps: [  3  ] [  1  ] [  2-3]\n"
                                    "Number of Ore ports within reach: 1\n";

using test::AppendToFile;

class TypedQuestionRunTest : public test::LiveRunTest {
  protected:
    // Waits until the output holds the text after `from`; gives the output from there on,
    // but for the lines of the saves, which come when the journal has been quiet long enough.
    std::string Told(const std::string& text, std::size_t from) {
        if (!WaitFor(text, from)) {
            ADD_FAILURE() << "no " << text << " in " << run.Output().substr(from);
            return "";
        }
        std::string told = run.Output().substr(from);
        const std::string save = "Writing Universe to game.Unv.\n";
        for (std::size_t at; (at = told.find(save)) != std::string::npos;) {
            told.erase(at, save.size());
        }
        return told;
    }
};

// Through a pipe: each question is answered from the sector of the last display read,
// between the lines the follow writes, and Enter on an empty line ends the follow.
TEST_F(TypedQuestionRunTest, QuestionsTypedIntoAPipeAreAnsweredBetweenTheFollowsLines) {
    test::WriteFile(dir + "/game.log", "");
    run.Start({"--follow", "game", "game.log"}, dir, {"ZORBIX_MAP=none"});
    Told("Done.\n\n", 0);
    std::size_t from = run.Output().size();
    // Before any display the player is in sector 1, of which nothing is known.
    run.Type("path 2\n");
    EXPECT_EQ(Told("paths found", from), "No path can be found.\nNumber of paths found: 0\n");
    from = run.Output().size();

    AppendToFile(dir + "/game.log", StartJournal);
    Told("Sector 3 scanned for the first time.\n", from);
    from = run.Output().size();
    run.Type("nearest ore\n");
    EXPECT_EQ(Told("ports within reach", from), NearestOreFrom3);
    from = run.Output().size();

    // A line that asks nothing, then P alone with no map shown, which does nothing.
    run.Type("nearest gold\np\nfind DEP\n");
    EXPECT_EQ(Told("sectors found", from),
              std::string(AskLine) +
                  "\n[  2-3] Ports: Depot, class 3\nNumber of sectors found: 1\n");
    from = run.Output().size();

    // The player moves on to sector 4: the questions follow.
    AppendToFile(dir + "/game.log", "Sector  : 4\r\nWarps   : 2\r\n");
    Told("Sector 4 scanned for the first time.\n", from);
    from = run.Output().size();
    run.Type("path 1 avoid 3\nroutes ore,none 1\nunexplored\n");
    EXPECT_EQ(Told("unexplored sectors", from), "[  4  ] [  2-3] [  1  ] \n"
                                                "Jump count is 2\n"
                                                "Number of paths found: 1\n"
                                                "[  2-3] <-> [  4  ]  0 jumps\n"
                                                "[  2-3] <-> [  1  ]  1 jump\n"
                                                "Number of port pairs within 1 jump: 2\n"
                                                "Number of unexplored sectors within reach: 0\n");
    run.Type("\n");
    EXPECT_EQ(run.Finish(), 0);
}

// On a terminal the line is read with the terminal's own editing and echo; Enter alone ends.
TEST_F(TypedQuestionRunTest, AQuestionTypedAtATerminalIsAnswered) {
    test::WriteFile(dir + "/game.log", StartJournal);
    test::PtyRun terminal({"--follow", "game", "game.log"}, test::PtyStart::AsIs, dir,
                          {"ZORBIX_MAP=none"});
    terminal.WaitFor("Done.\r\n\r\n");
    terminal.WaitForLineMode(true);
    terminal.Type("nearest or");
    terminal.Type(std::string(1, terminal.EraseKey()) + "re\r"); // the terminal's own erase
    std::string expected = NearestOreFrom3;
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2) {
        expected.replace(at, 1, "\r\n");
    }
    EXPECT_THAT(terminal.WaitFor("Number of Ore ports within reach: 1\r\n") +
                    "Number of Ore ports within reach: 1\r\n",
                testing::HasSubstr("nearest or\b \bre\r\n" + expected));
    terminal.Type("\r");
    EXPECT_EQ(terminal.Finish(), 0);
    terminal.ExpectSettingsRestored();
}

} // namespace
} // namespace zorbix
