/*
 * Checks how typed answers become sector numbers and file names. Each test queues input with Type,
 * calls a prompt, and then compares the returned value and the exact text printed. Many also read
 * one more line, to prove that the prompt consumed its own answer's line and nothing beyond it.
 * ParseSectorAnswer is tested directly, without the console, because it accepts numbers outside
 * the sector range that PromptSector turns down.
 */
#include "test_support.h"

#include "console/prompts.h"
#include "terminal/console_input.h"

#include <string>

namespace zorbix {
namespace {

class PromptsTest : public test::ConsoleTest {};

constexpr SectorNumber Default = 3;
// The number in brackets must agree with Default, since the prompt prints the default it was
// given.
const std::string Prompt = "Sector to display (3)? ";

// Zero can stand for a repeated prompt because it is never a valid sector.
struct SectorCase {
    const char* answer;
    int expected; // 0: the prompt is repeated
};

TEST_F(PromptsTest, PromptSectorTakesNumbersInRangeAndRepeatsOtherwise) {
    // Only the first four characters of an answer count: "10000" is read as 1000, "01000" as 0100,
    // which is 100, and "12345" as 1234, which is out of range. "$3E8" just fits, and is 3 * 256 +
    // 14 * 16 + 8 = 1000. Blanks are accepted before the number but not after it.
    const SectorCase cases[] = {
        {"", Default},  {"0", 0},     {"1001", 0},    {"-5", 0},   {"abc", 0},
        {" 7", 7},      {"7 ", 0},    {"$3E8", 1000}, {"$10", 16}, {"10000", 1000},
        {"01000", 100}, {"12345", 0}, {"+7", 7},      {"-0", 0},   {"$", 0},
        {"$3e8", 1000}, {"1", 1},     {"1000", 1000}, {"   9", 9}, {"$0", 0},
    };
    for (const SectorCase& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        // A repeated prompt gets an empty answer, which takes the default. The line after
        // shows that the first answer's line was consumed whole.
        Type(std::string(c.answer) + (c.expected == 0 ? "\n\n" : "\n") + "next\n");
        SectorNumber got = PromptSector("Sector to display", Default);
        EXPECT_EQ(got, c.expected == 0 ? Default : c.expected);
        EXPECT_EQ(Output(), c.expected == 0 ? Prompt + "\n" + Prompt : Prompt);
        EXPECT_EQ(ReadConsoleLine(255), "next");
    }
}

TEST_F(PromptsTest, PromptSectorRepeatsUntilValidWithTheSameDefault) {
    // Three refused answers and one good one make four prompts, each with 17 still in brackets: a
    // refused answer never becomes the default.
    Type("x\n0\n2000\n42\n");
    EXPECT_EQ(PromptSector("Destination    ", 17), 42);
    const std::string prompt = "Destination     (17)? ";
    EXPECT_EQ(Output(), prompt + "\n" + prompt + "\n" + prompt + "\n" + prompt);
}

// An empty optional means the text is no number at all; a number outside the sector range is still
// returned.
struct ParseCase {
    const char* answer;
    std::optional<int> expected;
};

TEST_F(PromptsTest, ParseSectorAnswerReadsSignsDecimalAndHexadecimal) {
    // The accepted order is blanks, one sign, "$" for hexadecimal, then at least one digit up to
    // the end. So "-$10" is -16, while "$-1" and "+-1" are refused.
    const ParseCase cases[] = {
        {"-5", -5},
        {"+12", 12},
        {"$ff", 255},
        {"$Ff", 255},
        {"-$10", -16},
        {"  -3", -3},
        {"007", 7},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"+", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"1-", std::nullopt},
        {"$g", std::nullopt},
        {"12a", std::nullopt},
        {"a12", std::nullopt},
        {"+-1", std::nullopt},
        {"$-1", std::nullopt},
        {"1 2", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        EXPECT_EQ(ParseSectorAnswer(c.answer), c.expected);
    }
}

TEST_F(PromptsTest, ParseSectorAnswerSurvivesLongDigitRuns) {
    // Forty digits are far beyond an int. The result must stay outside the sector range on the
    // side of its sign, because a value that wrapped round could land between 1 and 1000 and pass
    // for a real sector.
    std::optional<int> huge = ParseSectorAnswer(std::string(40, '9'));
    ASSERT_TRUE(huge.has_value());
    EXPECT_GT(*huge, MaxSector);
    std::optional<int> hugeHex = ParseSectorAnswer("-$" + std::string(40, 'F'));
    ASSERT_TRUE(hugeHex.has_value());
    EXPECT_LT(*hugeHex, 1);
}

struct StringCase {
    const char* before;
    const char* answer;
    const char* after;
};

TEST_F(PromptsTest, PromptStringKeepsOnEmptyAndReplacesOtherwise) {
    // Only a wholly empty answer keeps the old value. Two blanks are an answer like any other, and
    // blanks around a name are not trimmed.
    const StringCase cases[] = {
        {"game.Unv", "", "game.Unv"},
        {"", "", ""},
        {"game.Unv", "  ", "  "},
        {"", "New.UNV", "New.UNV"},
        {"old", " spaced name ", " spaced name "},
    };
    for (const StringCase& c : cases) {
        SCOPED_TRACE(std::string("answer \"") + c.answer + "\"");
        std::string value = c.before;
        Type(std::string(c.answer) + "\nnext\n");
        PromptString("Universe File Name", value);
        EXPECT_EQ(value, c.after);
        EXPECT_EQ(Output(), std::string("Enter Universe File Name(") + c.before + "):");
        EXPECT_EQ(ReadConsoleLine(255), "next");
    }
}

TEST_F(PromptsTest, PromptStringTakesTheFirst255Characters) {
    // Of the 258 characters typed, the last three are dropped together with the line end; left in
    // the input, they would be taken as the answer to the next prompt.
    std::string typed(255, 'a');
    typed += "bcd";
    Type(typed + "\r\nnext\n");
    std::string value;
    PromptString("Journal File Name", value);
    EXPECT_EQ(value, std::string(255, 'a'));
    EXPECT_EQ(Output(), "Enter Journal File Name():");
    EXPECT_EQ(ReadConsoleLine(255), "next");
}

TEST_F(PromptsTest, PromptStringAnswerReplacesForLaterPrompts) {
    std::string value = "first";
    // The same string is both default and result, so the second prompt shows "second" in brackets
    // and the empty answer keeps it.
    Type("second\n\n");
    PromptString("Journal File Name", value);
    PromptString("Journal File Name", value);
    EXPECT_EQ(value, "second");
    EXPECT_EQ(Output(), "Enter Journal File Name(first):Enter Journal File Name(second):");
}

} // namespace
} // namespace zorbix
