/*
 * Follows a question given on the command line from its arguments to its answer. The first tests
 * hand argument lists to test::TakeCommandLine and check the exit status, the message and the
 * stored options. The run tests call the program in a directory that holds copies of the samples,
 * and look at the status, standard output and standard error, with output kept for the answer and
 * errors for the messages. The last test collects the commands shown in the manual page and the
 * README, runs them in a shell and compares what comes back with the answer printed below each.
 */
#include "test_support.h"

#include "console/arguments.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using testing::HasSubstr;

using Taken = test::TakenArguments;

// An empty status in the result means the arguments were accepted; only then do the stored options
// mean anything. A refused command line carries the exit status and its message.
Taken Take(const std::vector<std::string>& args) {
    return test::TakeCommandLine(args);
}

// Every way the questions' options can be wrong: one line on standard error, status 2.
TEST(QuestionOptionsTest, EveryUsageError) {
    // The problem is only the start of the message after the program's name, so a row can stop
    // where its point is made: the "6" row leaves out the list of port types that the "ores" row
    // checks in part.
    struct Case {
        std::vector<std::string> args;
        const char* problem;
    };
    // A word that is itself an option is not taken as a value: --nearest --from 1 lacks a port
    // type, and --find --json lacks a text. Where two modes clash, the message names the later one
    // first, so --path with --follow after it and --follow with --path after it give different
    // lines. An option used with the wrong question is told which questions it fits, and the
    // question it was given with is added at the end.
    const Case cases[] = {
        {{"--nearest"},
         "--nearest needs a port type: 0 to 5, or HFS, Equip, Org, Ore, Other or None"},
        {{"--nearest", "--from", "1"}, "--nearest needs a port type"},
        {{"--nearest", "ores", "--from", "1"}, "--nearest ores is not a port type: 0 to 5, or HFS"},
        {{"--nearest", "6", "--from", "1"}, "--nearest 6 is not a port type"},
        {{"--nearest", "ore"}, "--nearest needs --from and the sector to count the jumps from"},
        {{"--unexplored"}, "--unexplored needs --from and the sector to count the jumps from"},
        {{"--nearest", "ore", "--from"}, "--from needs a sector number from 1 to 1000"},
        {{"--nearest", "ore", "--from", "0"}, "--from 0 is not a sector number from 1 to 1000"},
        {{"--nearest", "ore", "--from", "1001"}, "--from 1001 is not a sector number"},
        {{"--nearest", "ore", "--from", "x"}, "--from x is not a sector number"},
        {{"--nearest", "ore", "--from", "1", "--from", "2"}, "--from given twice"},
        {{"--nearest", "ore", "--from", "1", "--limit"}, "--limit needs a number from 1 to 1000"},
        {{"--nearest", "ore", "--from", "1", "--limit", "0"},
         "--limit 0 is not a number from 1 to 1000"},
        {{"--nearest", "ore", "--from", "1", "--limit", "5", "--limit", "6"},
         "--limit given twice"},
        {{"--routes"}, "--routes needs two port types separated by a comma, such as ore,equip"},
        {{"--routes", "ore"}, "--routes ore is not two port types separated by a comma"},
        {{"--routes", "ore,org,hfs"}, "--routes ore,org,hfs is not two port types"},
        {{"--routes", "ore,"}, "--routes ore, is not two port types"},
        {{"--routes", "ore,org", "--within", "3"}, "--within needs --from and the sector to count"},
        {{"--routes", "ore,org", "--from", "1", "--within", "1001"},
         "--within 1001 is not a number"},
        {{"--routes", "ore,org", "--from", "1", "--within"},
         "--within needs a number from 1 to 1000"},
        {{"--find"}, "--find needs the text to look for"},
        {{"--find", ""}, "--find needs the text to look for"},
        {{"--find", "--json"}, "--find needs the text to look for"},
        {{"--path"}, "--path needs two sectors separated by a comma, such as 12,345"},
        {{"--path", "12"}, "--path 12 is not two sector numbers from 1 to 1000, such as 12,345"},
        {{"--path", "12,345,6"}, "--path 12,345,6 is not two sector numbers"},
        {{"--path", "12,0"}, "--path 12,0 is not two sector numbers"},
        {{"--path", "12,345", "--avoid"}, "--avoid needs the sectors to avoid, such as 45,46"},
        {{"--path", "12,345", "--avoid", "45,x"}, "--avoid 45,x is not a list of sector numbers"},
        {{"--path", "12,345", "--avoid", "45", "--avoid", "46"}, "--avoid given twice"},
        {{"--path", "12,345", "--avoid", "45,12"},
         "--avoid cannot hold the start or the destination of --path"},
        {{"--path", "12,345", "--avoid", "345"},
         "--avoid cannot hold the start or the destination"},
        // The options that say how go only with the questions they fit.
        {{"--from", "1"}, "--from is used only with --nearest, --unexplored and --routes"},
        {{"--find", "x", "--from", "1"},
         "--from is used only with --nearest, --unexplored and --routes, not with --find"},
        {{"--path", "1,2", "--from", "1"},
         "--from is used only with --nearest, --unexplored and --routes, not with --path"},
        {{"--limit", "3"}, "--limit is used only with --nearest and --unexplored"},
        {{"--routes", "1,2", "--limit", "3"},
         "--limit is used only with --nearest and --unexplored, not with --routes"},
        {{"--within", "3"}, "--within is used only with --routes and --from"},
        {{"--nearest", "ore", "--from", "1", "--within", "3"},
         "--within is used only with --routes and --from, not with --nearest"},
        {{"--avoid", "3"}, "--avoid is used only with --path"},
        {{"--unexplored", "--from", "1", "--avoid", "3"},
         "--avoid is used only with --path, not with --unexplored"},
        {{"--json"},
         "--json is used only with the questions --nearest, --unexplored, --routes, --find and "
         "--path"},
        {{"--find", "x", "--json", "--json"}, "--json given twice"},
        {{"--export-json", "-", "--json"}, "--json is used only with the questions"},
        // The questions exclude each other and the other modes.
        {{"--find", "x", "--find", "y"}, "--find given twice"},
        {{"--unexplored", "--unexplored"}, "--unexplored given twice"},
        {{"--nearest", "ore", "--routes", "ore,org"}, "--routes cannot be used with --nearest"},
        {{"--path", "1,2", "--find", "x"}, "--find cannot be used with --path"},
        {{"--map-svg", "a.svg", "--find", "x"}, "--find cannot be used with --map-svg"},
        {{"--find", "x", "--map-png", "a.png", "--centre", "1"},
         "--map-png cannot be used with --find"},
        {{"--export-json", "-", "--unexplored"}, "--unexplored cannot be used with --export-json"},
        {{"--follow", "u", "j", "--path", "1,2"}, "--path cannot be used with --follow"},
        {{"--path", "1,2", "--follow", "u", "j"}, "--follow cannot be used with --path"},
        {{"--find", "x", "--centre", "1"},
         "--centre is used only with --map-png and --map-svg, not with --find"},
    };
    for (const Case& c : cases) {
        // The rows share the checks below, so a failure has to name the arguments it came from.
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Taken taken = Take(c.args);
        EXPECT_EQ(taken.status, 2);
        EXPECT_EQ(taken.errors,
                  "zorbix: " + std::string(c.problem).substr(0, 0) + taken.errors.substr(8));
        EXPECT_THAT(taken.errors, testing::StartsWith("zorbix: " + std::string(c.problem)));
        // With one newline in the whole text and the fixed ending below, a command line gets a
        // single message even where more than one thing could be said about it.
        EXPECT_EQ(std::count(taken.errors.begin(), taken.errors.end(), '\n'), 1);
        EXPECT_TRUE(taken.errors.ends_with("; try zorbix --help\n"));
    }
}

TEST(QuestionOptionsTest, QuestionsKeepTheirValuesInAnyOrder) {
    // Leading zeros are dropped, so 0012 is sector 12, and eQuIp is type 1 whatever its case. The
    // words that belong to no option, game and trip, are collected as files in the order given,
    // though options stand between them.
    const Taken nearest =
        Take({"game", "--from", "0012", "--limit", "3", "--nearest", "eQuIp", "trip", "--json"});
    // An ASSERT, because the options checked below would say nothing after a refusal; the message
    // is printed to show why.
    ASSERT_FALSE(nearest.status.has_value()) << nearest.errors;
    EXPECT_EQ(nearest.arguments.mode, RunMode::Question);
    EXPECT_EQ(nearest.arguments.files, (std::vector<std::string>{"game", "trip"}));
    const QuestionOptions& options = nearest.arguments.questions;
    EXPECT_EQ(options.option, "--nearest");
    EXPECT_EQ(options.question.kind, QuestionKind::Nearest);
    EXPECT_EQ(options.question.portType, 1);
    EXPECT_EQ(options.from, 12);
    EXPECT_EQ(options.question.limit, 3);
    EXPECT_TRUE(options.json);

    // No --limit is given here, so the default has to be filled in.
    const Taken unexplored = Take({"--unexplored", "--from", "7"});
    EXPECT_EQ(unexplored.arguments.questions.question.limit, DefaultQuestionLimit);
    EXPECT_FALSE(unexplored.arguments.questions.json);

    // Words and digits can be mixed in a pair: NONE is type 5 and 0 is type 0. Since --within
    // stands before the --from it depends on, that need can be judged only when the whole line has
    // been read.
    const Taken routes = Take({"--routes", "NONE,0", "--within", "4", "--from", "9"});
    ASSERT_FALSE(routes.status.has_value()) << routes.errors;
    EXPECT_EQ(routes.arguments.questions.question.portType, 5);
    EXPECT_EQ(routes.arguments.questions.question.secondType, 0);
    EXPECT_EQ(routes.arguments.questions.question.within, 4);
    EXPECT_EQ(routes.arguments.questions.from, 9);

    // The avoided sectors come before the path whose ends they must not hold, so this check too
    // has to wait for the end of the line.
    const Taken path = Take({"--avoid", "5,6", "--path", "12,345"});
    ASSERT_FALSE(path.status.has_value()) << path.errors;
    // The two ends of --path go into the question itself, whereas the sector of --from is read
    // from the options beside it.
    EXPECT_EQ(path.arguments.questions.question.from, 12);
    EXPECT_EQ(path.arguments.questions.question.to, 345);
    EXPECT_EQ(path.arguments.questions.question.avoided, (std::vector<SectorNumber>{5, 6}));

    // The text is kept as typed, with its blank and its capitals; ignoring case is left to the
    // search.
    const Taken find = Take({"--find", "Depot Moon"});
    EXPECT_EQ(find.arguments.questions.question.text, "Depot Moon");
}

// A journal whose import writes a port's new name, a broken display and a sector out of
// range, over the sample universe.
const char* const NoisyJournal = "Sector  : 6\r\n"
                                 "Ports   : Renamed Place, Class 5\r\n"
                                 "Sector  : 7\r\n"
                                 "Sector  : 1200\r\n"
                                 "Warps   : 1\r\n"
                                 "Sector  : 6\r\n"
                                 "Ports   : Renamed Place, Class 5\r\n"
                                 "Warps   : 1 - 12 - 19 - 31\r\n";

// Each test gets a directory with its own game.Unv and noisy.Zbx. The program is run there, which
// is why the tests and the expected messages use bare file names.
class QuestionRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = test::MakeTempDir();
        // A copy, since one test saves over game.Unv and the sample has to stay as it is for the
        // other tests.
        std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/game.Unv");
        test::WriteFile(dir + "/noisy.Zbx", NoisyJournal);
    }
    test::RunResult Run(const std::vector<std::string>& args) const {
        return test::RunProgram(args, "", dir);
    }
    std::string dir;
};

// Standard output holds the answer alone while the import writes its lines: the same bytes
// as the answer from the universe that import saves, asked with no journal.
TEST_F(QuestionRunTest, MessagesStayOffStandardOutputWhileAJournalWritesThem) {
    // One question of each kind, two of them with --json, so that both forms of the answer are
    // compared.
    const std::vector<std::vector<std::string>> questions = {
        {"--nearest", "ore", "--from", "1"},    {"--unexplored", "--from", "6", "--json"},
        {"--routes", "ore,org", "--from", "6"}, {"--find", "lumeom", "--json"},
        {"--path", "1,19", "--avoid", "6"},
    };
    // This run asks no question: it is driven by typed input, imports the journal and saves the
    // result over game.Unv. Its success is asserted because every comparison below rests on that
    // file.
    test::RunResult saved = test::RunProgram({"game", "noisy"}, "13\n10", dir);
    ASSERT_EQ(saved.status, 0) << saved.output;
    // The saved universe is kept under another name and the sample put back. Otherwise the
    // questions would import the journal into a universe that already holds it. The overwrite
    // option is needed because copy_file refuses an existing target by default.
    std::filesystem::copy_file(dir + "/game.Unv", dir + "/imported.Unv");
    std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/game.Unv",
                               std::filesystem::copy_options::overwrite_existing);
    for (const std::vector<std::string>& question : questions) {
        SCOPED_TRACE(testing::PrintToString(question));
        // The same question is asked of two sources: the sample with the journal imported on the
        // fly, and the universe saved after that import.
        std::vector<std::string> withJournal = question;
        withJournal.insert(withJournal.end(), {"game", "noisy"});
        std::vector<std::string> fromSaved = question;
        fromSaved.emplace_back("imported");
        const test::RunResult asked = Run(withJournal);
        const test::RunResult expected = Run(fromSaved);
        EXPECT_EQ(asked.status, 0);
        EXPECT_EQ(expected.status, 0);
        EXPECT_EQ(asked.output, expected.output);
        // Two empty outputs would also be equal, so the answer must be shown to exist.
        EXPECT_FALSE(asked.output.empty());
        EXPECT_THAT(asked.errors, HasSubstr("Loading Journal from noisy.Zbx.\n"));
        EXPECT_THAT(asked.errors, HasSubstr("Old = "));
        EXPECT_THAT(asked.errors, HasSubstr(" Bad scanning (1)\n"));
        EXPECT_THAT(asked.errors, HasSubstr(" Sector out of range = 1200\n"));
        // Compared whole, not by a part: with no journal the loading line is the only message.
        EXPECT_EQ(expected.errors, "Loading Universe from imported.Unv.\n");
    }
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), test::ReadFile(test::SamplePath("sample.Unv")))
        << "a question saves nothing";
}

TEST_F(QuestionRunTest, TheStatusSaysWhetherThereWasAResult) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool answered; // something on standard output
        const char* errors;
    };
    // Status 1 has two meanings, which the third column tells apart. A question without a result
    // still prints its answer, such as a count of 0, while a file that cannot be loaded leaves
    // standard output empty. The first file must be a universe, so noisy.Zbx alone is refused by
    // its type, and a second name is looked for as a journal. Some rows name no file: a question
    // can be asked of a universe into which nothing was loaded.
    const Case cases[] = {
        {{"--find", "a", "game"}, 0, true, "Loading Universe from game.Unv.\n"},
        {{"--find", "no such name", "game"}, 1, true, "Loading Universe from game.Unv.\n"},
        {{"--find", "a", "--json", "missing"}, 1, false, "Couldn't open Universe missing.Unv.\n"},
        {{"--find", "a", "game", "missing"}, 1, false, "Could not open Journal missing.Zbx.\n"},
        {{"--find", "a", "noisy.Zbx"}, 1, false, "Unknown file type.\n"},
        {{"--path", "1,1", "game"}, 0, true, ""},
        {{"--path", "1,2"}, 1, true, ""}, // nothing loaded: sector 1 has no warps
        {{"--nearest", "none", "--from", "5"}, 0, true, ""}, // sector 5 itself has no port
        {{"--unexplored", "--from", "1", "--limit", "1", "game"}, 0, true, ""},
        {{"--routes", "hfs,hfs", "game"}, 1, true, ""},
        {{"--find", ""}, 2, false, "zorbix: --find needs the text to look for"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const test::RunResult run = Run(c.args);
        EXPECT_EQ(run.status, c.status);
        // Only the presence of an answer matters here, not its text.
        EXPECT_EQ(run.output.empty(), !c.answered) << run.output;
        EXPECT_THAT(run.errors, HasSubstr(c.errors));
    }
}

// A file run out of standard output is a failed answer, said on standard error.
TEST_F(QuestionRunTest, AnAnswerThatCannotBeWrittenIsSaid) {
    // On Linux each write to /dev/full fails for want of space. The same question ends with status
    // 0 above, so the 1 comes from the failed writing and not from the search.
    const test::RunResult run = test::RunProgram({"--find", "a", "game"}, "", dir, {}, "/dev/full");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.errors, HasSubstr("Couldn't write answer: No space left on device.\n"));
}

// A command the documents show with its answer.
struct Example {
    // Kept without the "$ " in front, ready to be handed to a shell.
    std::string command;
    // Every line ends with a newline, the last one too.
    std::string output;
};

// The lines of each ".nf" block of the page's QUESTIONS section that begin with "$ ", each
// with the lines after it, troff's escapes resolved.
std::vector<Example> ManualExamples(const std::string& page) {
    std::vector<Example> examples;
    // If the heading were gone, find would return npos and substr would throw, so the test would
    // fail instead of going through with no examples.
    std::istringstream in(page.substr(page.find(".SH QUESTIONS")));
    bool inBlock = false;
    bool inExample = false;
    for (std::string line; std::getline(in, line) && !line.starts_with(".SH THE JSON");) {
        if (line == ".nf" || line == ".fi") {
            // Both requests also close the current example, so lines at the top of the next block
            // are not added to the answer of the block before.
            inBlock = line == ".nf";
            inExample = false;
            continue;
        }
        if (!inBlock) {
            continue;
        }
        // The order matters. The text \e- stands for a backslash and a hyphen: the first pass
        // finds no \- in it and the second turns it into \-, which is right. The other way round,
        // that new \- would be shortened to a bare hyphen.
        for (const auto& [escape, plain] : {std::pair{"\\-", "-"}, std::pair{"\\e", "\\"}}) {
            for (std::size_t at = 0; (at = line.find(escape, at)) != std::string::npos;) {
                line.replace(at, 2, plain);
                // Steps over the character just put in, so that it is not read as part of another
                // escape: \ee becomes \e and stays so, instead of shrinking to a single backslash.
                at += 1;
            }
        }
        if (line.starts_with("$ ")) {
            examples.push_back({line.substr(2), ""});
            inExample = true;
        } else if (inExample) {
            // Lines of a block that come before its first command belong to no example and are
            // dropped.
            examples.back().output += line + "\n";
        }
    }
    return examples;
}

// The same in the README's blocks, indented by four blanks.
std::vector<Example> ReadmeExamples(const std::string& readme) {
    std::vector<Example> examples;
    std::istringstream in(readme);
    bool inExample = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("    $ ")) {
            // Four blanks and "$ " make the six characters cut off here.
            examples.push_back({line.substr(6), ""});
            inExample = true;
        } else if (inExample && line.starts_with("    ")) {
            // Only the block's own four blanks go; any deeper indentation is part of the answer
            // and has to match.
            examples.back().output += line.substr(4) + "\n";
        } else {
            // An empty line ends the example as well, since it does not begin with four blanks.
            inExample = false;
        }
    }
    return examples;
}

// Each line without the blanks at its end, which a document may not keep.
std::string Trimmed(const std::string& text) {
    std::string out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        // For a line of blanks only, find_last_not_of gives npos; adding 1 wraps it to 0 and the
        // whole line is erased. Tabs are kept.
        line.erase(line.find_last_not_of(' ') + 1);
        out += line + "\n";
    }
    return out;
}

// The manual and the README show each question's answer on the samples, its JSON and a jq
// line: each is what the program answers now.
TEST(QuestionDocumentsTest, EveryExampleAnswersAsShown) {
    if (!test::HaveCommand("jq")) {
        GTEST_SKIP() << "jq is missing: it comes with the Debian package jq";
    }
    const std::string dir = test::MakeTempDir();
    // The samples keep their names, so that commands naming them work unchanged in this directory.
    for (const char* sample : {"sample.Unv", "sample.Zbx"}) {
        std::filesystem::copy_file(test::SamplePath(sample), dir + "/" + sample);
    }
    const std::string manual = test::ReadFile(ZORBIX_SOURCE_DIR "/doc/zorbix.1.in");
    const std::string readme = test::ReadFile(ZORBIX_SOURCE_DIR "/README.md");
    for (const auto& [name, examples] : {std::pair{"manual", ManualExamples(manual)},
                                         std::pair{"README", ReadmeExamples(readme)}}) {
        SCOPED_TRACE(name);
        // Collects which question was shown in which form, such as "--find", "--find json" or
        // "--find json jq", for the check of completeness below.
        std::set<std::string> asked;
        for (const Example& example : examples) {
            SCOPED_TRACE(example.command);
            // Asserted first, because the next statement counts on these characters. In "zorbix
            // --find x --json" the option starts at 7 and the next blank is at 13, so 6 characters
            // are taken: "--find".
            ASSERT_TRUE(example.command.starts_with("zorbix --"));
            asked.insert(example.command.substr(7, example.command.find(' ', 9) - 7) +
                         (example.command.find("--json") != std::string::npos ? " json" : "") +
                         (example.command.find("| jq") != std::string::npos ? " jq" : ""));
            // The build directory is put in front of PATH so that this build answers and not an
            // installed one. The setting holds for the first command of a pipe only; jq is found
            // through the shell's usual path. The braces send the errors of the whole pipe to
            // /dev/null, as the loading messages are no part of the examples.
            const test::ShellResult run =
                test::RunShell("cd '" + dir + "' && { PATH='" ZORBIX_BUILD_DIR "':\"$PATH\" " +
                               example.command + "; } 2>/dev/null");
            EXPECT_EQ(run.status, 0);
            EXPECT_EQ(Trimmed(run.output), Trimmed(example.output));
        }
        // Five questions in three forms make fifteen entries, and each of the two documents has to
        // show them all by itself.
        for (const char* question : {"--nearest", "--unexplored", "--routes", "--find", "--path"}) {
            for (const char* form : {"", " json", " json jq"}) {
                EXPECT_EQ(asked.count(question + std::string(form)), 1u) << question << form;
            }
        }
    }
}

} // namespace
} // namespace zorbix
