/*
 * Checks how command lines are taken or refused, at two levels. The first two tests pass word
 * lists through Take and look at the status, the error text and the parsed arguments; the last two
 * run the program itself and search what it prints. A status without a value means that the run
 * may go on, while 2 marks a refusal. The longer lists are tables walked by one loop, whose trace
 * names the failing row, so a new rule usually needs just a new row.
 */
#include "test_support.h"

#include "console/arguments.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using Taken = test::TakenArguments;

// The words go in without the program's name: an empty list stands for a bare start, which the
// first row below expects to end in the menu.
Taken Take(const std::vector<std::string>& args) {
    return test::TakeCommandLine(args);
}

// The four modes each take their files and exclude one another; --centre goes with the two
// pictures only. A refusal is one line on standard error and status 2.
TEST(ArgumentTest, ModesTakeTheirFilesAndExcludeEachOther) {
    // A null refused sends the row to the first half of the loop, the one place where mode is
    // compared. Refused rows all carry RunMode::Menu just to fill the field.
    struct Case {
        std::vector<std::string> args;
        const char* refused; // what the usage error names, or nullptr when taken
        RunMode mode;
    };
    // When two modes clash, the later one is named as refused with the earlier: --map-png before
    // --map-svg gives "--map-svg cannot be used with --map-png", and the reverse order swaps the
    // names. --serve is the exception, named first wherever it stands, and beside --follow it is
    // no clash: the mode is then Follow in either order. A lone "-" counts as a file name, but
    // "-x" does not.
    const Case cases[] = {
        {{}, nullptr, RunMode::Menu},
        {{"--map-svg", "all.svg"}, nullptr, RunMode::MapSvg},
        {{"--map-svg", "all.svg", "--centre", "12", "game"}, nullptr, RunMode::MapSvg},
        {{"--export-json", "u.json", "game", "trip"}, nullptr, RunMode::ExportJson},
        {{"--export-json", "-"}, nullptr, RunMode::ExportJson},
        {{"--follow", "game", "trip"}, nullptr, RunMode::Follow},
        {{"--follow", "-", "trip"}, nullptr, RunMode::Follow},
        {{"--serve", "8080"}, nullptr, RunMode::Serve},
        {{"--serve", "0", "game", "trip"}, nullptr, RunMode::Serve},
        {{"--follow", "u", "j", "--serve", "0"}, nullptr, RunMode::Follow},
        {{"--serve", "[::1]:0", "--follow", "u", "j"}, nullptr, RunMode::Follow},
        {{"--serve"}, "--serve needs [ADDRESS:]PORT, a port from 0 to 65535", RunMode::Menu},
        {{"--serve", "65536"}, "--serve needs", RunMode::Menu},
        {{"--serve", "80x"}, "--serve needs", RunMode::Menu},
        {{"--serve", "host:"}, "--serve needs", RunMode::Menu},
        {{"--serve", ":80"}, "--serve needs", RunMode::Menu},
        {{"--serve", "::1:80"}, "--serve needs", RunMode::Menu},
        {{"--serve", "[::1]80"}, "--serve needs", RunMode::Menu},
        {{"--serve", "--follow", "u", "j"}, "--serve needs", RunMode::Menu},
        {{"--serve", "0", "--serve", "1"}, "--serve given twice", RunMode::Menu},
        {{"--serve", "0", "--map-svg", "a.svg"},
         "--serve cannot be used with --map-svg",
         RunMode::Menu},
        {{"--export-json", "-", "--serve", "0"},
         "--serve cannot be used with --export-json",
         RunMode::Menu},
        {{"--serve", "0", "--centre", "1"}, "not with --serve", RunMode::Menu},
        {{"--nearest", "ore", "--from", "1", "--serve", "0"},
         "--serve cannot be used with --nearest",
         RunMode::Menu},
        {{"--map-svg"}, "--map-svg needs the name of the picture file", RunMode::Menu},
        {{"--map-svg", ""}, "--map-svg needs", RunMode::Menu},
        {{"--map-svg", "--centre", "3"}, "--map-svg needs", RunMode::Menu},
        {{"--export-json"},
         "--export-json needs the name of the file to write, or -",
         RunMode::Menu},
        {{"--export-json", "-x"}, "--export-json needs", RunMode::Menu},
        {{"--follow"}, "--follow needs the universe file and the journal", RunMode::Menu},
        {{"--follow", "game"}, "--follow needs", RunMode::Menu},
        {{"--follow", "game", "--centre", "1"}, "--follow needs", RunMode::Menu},
        {{"--follow", "--map-svg", "x", "u", "j"},
         "--map-svg cannot be used with --follow",
         RunMode::Menu},
        {{"--follow", "u", "--export-json", "-", "j"},
         "--export-json cannot be used with --follow",
         RunMode::Menu},
        {{"--follow", "game", "trip", "more"}, "more", RunMode::Menu},
        {{"--map-svg", "a.svg", "--map-svg", "b.svg"}, "--map-svg given twice", RunMode::Menu},
        {{"--export-json", "a", "--export-json", "b"}, "--export-json given twice", RunMode::Menu},
        {{"--follow", "u", "j", "--follow", "u", "j"}, "--follow given twice", RunMode::Menu},
        {{"--map-png", "m.png", "--centre", "1", "--map-svg", "a.svg"},
         "--map-svg cannot be used with --map-png",
         RunMode::Menu},
        {{"--map-svg", "a.svg", "--map-png", "m.png", "--centre", "1"},
         "--map-png cannot be used with --map-svg",
         RunMode::Menu},
        {{"--export-json", "-", "--follow", "u", "j"},
         "--follow cannot be used with --export-json",
         RunMode::Menu},
        {{"--follow", "u", "j", "--export-json", "-"},
         "--export-json cannot be used with --follow",
         RunMode::Menu},
        {{"--map-svg", "a.svg", "--export-json", "-"},
         "--export-json cannot be used with --map-svg",
         RunMode::Menu},
        {{"--export-json", "-", "--centre", "1"},
         "--centre is used only with --map-png and --map-svg",
         RunMode::Menu},
        {{"--follow", "u", "j", "--centre", "1"}, "not with --follow", RunMode::Menu},
        {{"--map-svg", "a.svg", "--centre", "1001"}, "--centre 1001", RunMode::Menu},
        // Alone, --centre names both pictures it goes with.
        {{"--centre", "2"},
         "--centre is used only with --map-png and --map-svg; try",
         RunMode::Menu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const Taken taken = Take(c.args);
        if (c.refused == nullptr) {
            EXPECT_FALSE(taken.status.has_value());
            EXPECT_EQ(taken.errors, "");
            EXPECT_EQ(taken.arguments.mode, c.mode);
        } else {
            // Comparing with 2 also fails when there is no status at all, so a line that was
            // wrongly taken is caught here.
            EXPECT_EQ(taken.status, 2);
            // A substring is enough, so a row may give just the part that tells its message from
            // others, such as "more" for the surplus file name.
            EXPECT_THAT(taken.errors, testing::HasSubstr(c.refused));
            EXPECT_THAT(taken.errors, testing::StartsWith("zorbix: "));
            // One newline in all, together with the ending checked next, proves that the message
            // is a single complete line with nothing printed after it.
            EXPECT_EQ(std::count(taken.errors.begin(), taken.errors.end(), '\n'), 1);
            EXPECT_TRUE(taken.errors.ends_with("; try zorbix --help\n"));
        }
    }
}

// Options may stand between the files: the words they use up are taken out, and the rest stay in
// order as files.
TEST(ArgumentTest, ModesKeepTheirValuesAndTheFiles) {
    // "all.svg" and "0042" belong to their options, which leaves "game" and "trip". The leading
    // zeros must not make the number octal: 0042 is 42 here, not 34.
    const Taken svg = Take({"game", "--map-svg", "all.svg", "trip", "--centre", "0042"});
    ASSERT_FALSE(svg.status.has_value());
    EXPECT_EQ(svg.arguments.outputFile, "all.svg");
    EXPECT_EQ(svg.arguments.centre, 42);
    EXPECT_EQ(svg.arguments.files, (std::vector<std::string>{"game", "trip"}));

    const Taken plain = Take({"--map-svg", "all.svg"});
    EXPECT_EQ(plain.arguments.centre, 0); // no centre: nothing is ringed

    // The "-" is kept as it was given; parsing does not turn it into another name or an empty one.
    const Taken json = Take({"--export-json", "-", "game"});
    ASSERT_FALSE(json.status.has_value());
    EXPECT_EQ(json.arguments.outputFile, "-");
    EXPECT_EQ(json.arguments.files, std::vector<std::string>{"game"});

    // Both names go to the follow's own fields, so files stays empty. The "*" in the journal's
    // name comes through parsing unexpanded.
    const Taken follow = Take({"--follow", "game", "trip*"});
    ASSERT_FALSE(follow.status.has_value());
    EXPECT_EQ(follow.arguments.followUniverse, "game");
    EXPECT_EQ(follow.arguments.followJournal, "trip*");
    EXPECT_TRUE(follow.arguments.files.empty());

    struct Served {
        const char* given;
        const char* address;
        int port;
    };
    for (const Served& served :
         {Served{"8080", "127.0.0.1", 8080}, Served{"0", "127.0.0.1", 0},
          Served{"0.0.0.0:80", "0.0.0.0", 80}, Served{"localhost:65535", "localhost", 65535},
          Served{"[::1]:0", "::1", 0}}) {
        SCOPED_TRACE(served.given);
        const Taken serve = Take({"--serve", served.given, "game"});
        // This has to be an ASSERT, since the lines after it reach through the optional. The
        // "game" after the value shows that --serve takes one word and leaves the next as a file.
        ASSERT_TRUE(serve.arguments.serve.has_value());
        EXPECT_EQ(serve.arguments.serve->address, served.address);
        EXPECT_EQ(serve.arguments.serve->port, served.port);
        EXPECT_EQ(serve.arguments.files, std::vector<std::string>{"game"});
    }

    // In the table of modes --map-png stands in refused rows alone, so this is where its being
    // taken is checked.
    const Taken png = Take({"--map-png", "m.png", "--centre", "7"});
    EXPECT_EQ(png.arguments.mode, RunMode::MapPng);
    EXPECT_EQ(png.arguments.outputFile, "m.png");
    EXPECT_EQ(png.arguments.centre, 7);
}

// Help is answered before any mode is looked at further, as for the picture.
TEST(ArgumentTest, HelpNamesEveryMode) {
    const test::RunResult help =
        test::RunProgram({"--map-svg", "a.svg", "--help"}, "", test::MakeTempDir());
    EXPECT_EQ(help.status, 0);
    // Each piece runs up to its newline, so an addition at the end of a usage line fails the test
    // as well as a missing line.
    for (const char* line :
         {"       zorbix --map-svg FILE [--centre N] [universe-file [journal-file]]\n",
          "       zorbix --export-json FILE [universe-file [journal-file]]\n",
          // The follow's line names the page it may serve beside it.
          "       zorbix --follow universe-file journal-file [--serve [ADDRESS:]PORT]\n",
          "       zorbix --serve [ADDRESS:]PORT [universe-file [journal-file]]\n"}) {
        EXPECT_THAT(help.output, testing::HasSubstr(line));
    }
}

// A name given on the command line is text from outside: a line that repeats it shows its
// control characters as "?", and in a UTF-8 locale a control written as UTF-8 as one "?".
TEST(ArgumentTest, TheLinesThatRepeatAnArgumentCleanIt) {
    // Holds both kinds of control: the single byte 0x1b, and U+009D written in UTF-8 as c2 9d. The
    // folder does not exist, so writing there fails and the message has to repeat the name.
    const std::string name = "/nonexistent/\x1b[31mred\xc2\x9d";
    const std::string universe = test::SamplePath("sample.Unv");
    struct Case {
        std::vector<std::string> args;
        std::string line;           // what the name becomes after it
        std::string emptyFile = {}; // made in the run's folder first
    };
    // The rows reach messages from different stages: reading an empty universe file, failing to
    // write a picture or an export, and refusing an argument.
    const Case cases[] = {
        {{"e\x1b[1m.Unv"}, "(1)Not enough data in file e?[1m.Unv\n", "e\x1b[1m.Unv"},
        {{"--map-svg", name + ".svg", universe}, "Couldn't write picture /nonexistent/?[31mred"},
        {{"--map-png", name + ".png", "--centre", "1", universe},
         "Couldn't write picture /nonexistent/?[31mred"},
        {{"--export-json", name + ".json", universe},
         "Couldn't write export /nonexistent/?[31mred"},
        {{"--centre", "\x1b]0;x", "--map-svg", "a.svg"}, "zorbix: --centre ?]0;x"},
        {{"-\x1b[2J"}, "zorbix: unknown option -?[2J"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front());
        for (const char* locale : {"C.UTF-8", "C"}) {
            SCOPED_TRACE(locale);
            const std::string dir = test::MakeTempDir();
            if (!c.emptyFile.empty()) {
                test::WriteFile(dir + "/" + c.emptyFile, "");
            }
            // LC_ALL and LC_CTYPE outrank LANG when they are set, so they are named here too, or
            // the caller's own locale could decide the result.
            const test::RunResult run = test::RunProgram(
                c.args, "10", dir, {std::string("LANG=") + locale, "LC_ALL", "LC_CTYPE"});
            // The messages are searched for in both streams together, so a row need not say which
            // one its line goes to.
            const std::string said = run.output + run.errors;
            EXPECT_EQ(said.find('\x1b'), std::string::npos) << said;
            EXPECT_EQ(said.find("\xc2\x9d"), std::string::npos) << said;
            EXPECT_NE(said.find(c.line), std::string::npos) << said;
            if (c.line.find("nonexistent") != std::string::npos) {
                // In the C locale the bytes are judged singly: c2 stays and 9d becomes "?". In
                // UTF-8 the pair is one character and gives one "?". The dot, which begins the
                // file's extension, shows that nothing else is left in between.
                const std::string after = std::string(locale) == "C" ? "red\xc2?." : "red?.";
                EXPECT_NE(said.find(after), std::string::npos) << said;
            }
        }
    }
}

} // namespace
} // namespace zorbix
