/*
 * Checks what AskQuestion answers, as text, as JSON and as plain results. Questions are asked of
 * the one global Universe, so a fixture or a random generator fills it first, and small builder
 * functions put each Question together. Fixed answers on a hand-made universe pin down wording and
 * edge cases. On random universes the expected answers are worked out a second time, from
 * reference passes over the warps and from rules written out here, and compared result by result.
 * Other tests cover how port types, numbers and sector lists are read from text, and how far a
 * search reaches.
 */
#include "graph_reference.h"
#include "test_support.h"

#include "reports/questions.h"
#include "universe/universe.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace zorbix {
namespace {

using test::Warps;

// The type is a number from 0 to 5 as PortTypeNamed gives it, not a port class: type 3, Ore, takes
// in the classes 3, 4, 5 and 7.
Question Nearest(int type, SectorNumber from, int limit = DefaultQuestionLimit) {
    Question question;
    question.kind = QuestionKind::Nearest;
    question.portType = type;
    question.from = from;
    question.limit = limit;
    return question;
}
Question Unexplored(SectorNumber from, int limit = DefaultQuestionLimit) {
    Question question;
    question.kind = QuestionKind::Unexplored;
    question.from = from;
    question.limit = limit;
    return question;
}
// A from of 0 means no start: the pairs then come in the port search's order and have no distance.
// A within of 0 sets no bound on the jumps.
Question Routes(int first, int second, SectorNumber from = 0, int within = 0) {
    Question question;
    question.kind = QuestionKind::Routes;
    question.portType = first;
    question.secondType = second;
    question.from = from;
    question.within = within;
    return question;
}
Question Find(const std::string& text) {
    Question question;
    question.kind = QuestionKind::Find;
    question.text = text;
    return question;
}
// The avoided sectors must not hold either end; AvoidsAnEnd is the test for that.
Question Path(SectorNumber from, SectorNumber to, std::vector<SectorNumber> avoided = {}) {
    Question question;
    question.kind = QuestionKind::Path;
    question.from = from;
    question.to = to;
    question.avoided = std::move(avoided);
    return question;
}

// A small universe: 1 -> 2, 3; 2 <-> 4; 3 -> 5 and 4 -> 6, neither scanned; 7 -> 1 and 8, one
// way, and nothing leads to 7.
class QuestionsTest : public test::ConsoleTest {
  protected:
    void SetUp() override {
        test::ConsoleTest::SetUp();
        // The classes are chosen so that Ore fits sectors 2, 4 and 7 and Equip fits 3, 4 and 8.
        // Sector 4, of class 5, is in both, and no port here is of type Org, HFS or Other. A
        // changed class alters the expected answers of several tests.
        Port(2, 3, "Depot");
        Port(3, 1, "Haven");
        Universe[3].planetName = "Rock";
        Port(4, 5, "ore pit");
        // A planet without a port, in a sector that is not scanned either, so that a search by
        // name has to look beyond ports and displayed sectors.
        Universe[6].planetName = "Depot Moon";
        Port(7, 3, "Far Depot");
        Port(8, 1, "Post");
        Warps(1, {2, 3});
        Warps(2, {1, 4});
        Warps(3, {1, 5});
        Warps(4, {2, 6});
        Warps(7, {1, 8});
        // Sector 8 is scanned although it has no warps, which keeps "unexplored" apart from
        // "without warps". Sectors 5 and 6 are left as the unexplored ones that a warp leads to.
        for (SectorNumber sector : {1, 2, 3, 4, 7, 8}) {
            Universe[sector].scanned = 1;
        }
    }
    static void Port(SectorNumber sector, PortClass portClass, const char* name) {
        Universe[sector].portClass = portClass;
        Universe[sector].portName = name;
    }
};

// In the expected text a sector with a port shows its class after the number, as in [  2-3]. The
// sign = marks a planet: [  3=1] has a port of class 1 beside it, [  6= ] has no port. A sector
// with neither shows its number alone.
TEST_F(QuestionsTest, TextAnswers) {
    struct Case {
        const char* name;
        Question question;
        const char* expected;
    };
    // The limit shortens the list but not the count. For routes the distance is that of the nearer
    // end: from 7, the pair 2 and 4 is 2 jumps away, by 7, 1, 2. It is drawn <-> because 4 warps
    // back to 2, while 8 has no warp to 7. Two different texts say that there is no path: one when
    // the search fails, as from 4 to 3 around 1, and one when the start has no warps at all, as in
    // sector 5.
    const Case cases[] = {
        {"nearest Ore, the port out of reach left out", Nearest(3, 1),
         "1 jump: [  1  ] [  2-3]\n"
         "2 jumps: [  1  ] [  2-3] [  4-5]\n"
         "Number of Ore ports within reach: 2\n"},
        {"nearest Ore, the first only, all counted", Nearest(3, 1, 1),
         "1 jump: [  1  ] [  2-3]\n"
         "Number of Ore ports within reach: 2\n"},
        {"nearest None: the start itself, and sectors never displayed", Nearest(5, 1),
         "0 jumps: [  1  ]\n"
         "2 jumps: [  1  ] [  3=1] [  5  ]\n"
         "3 jumps: [  1  ] [  2-3] [  4-5] [  6= ]\n"
         "Number of None ports within reach: 3\n"},
        {"nearest HFS: none", Nearest(0, 1), "Number of HFS ports within reach: 0\n"},
        {"unexplored", Unexplored(1),
         "2 jumps: [  1  ] [  3=1] [  5  ]\n"
         "3 jumps: [  1  ] [  2-3] [  4-5] [  6= ]\n"
         "Number of unexplored sectors within reach: 2\n"},
        {"unexplored from a sector not scanned that a warp leads to", Unexplored(5),
         "0 jumps: [  5  ]\n"
         "Number of unexplored sectors within reach: 1\n"},
        {"unexplored from a sector no warp leads to", Unexplored(9),
         "Number of unexplored sectors within reach: 0\n"},
        {"routes in the port search's order", Routes(3, 1),
         "[  2-3] <-> [  4-5]\n"
         "[  7-3]  -> [  8-1]\n"
         "Number of port pairs: 2\n"},
        {"routes from a sector, nearest first", Routes(3, 1, 7),
         "[  7-3]  -> [  8-1]  0 jumps\n"
         "[  2-3] <-> [  4-5]  2 jumps\n"
         "Number of port pairs within reach: 2\n"},
        {"routes within one jump", Routes(3, 1, 7, 1),
         "[  7-3]  -> [  8-1]  0 jumps\n"
         "Number of port pairs within 1 jump: 1\n"},
        {"routes from a sector that reaches one pair", Routes(3, 1, 1),
         "[  2-3] <-> [  4-5]  1 jump\n"
         "Number of port pairs within reach: 1\n"},
        {"find a port and a planet, without case", Find("DEPOT"),
         "[  2-3] Ports: Depot, class 3\n"
         "[  6= ] Planet: Depot Moon\n"
         "[  7-3] Ports: Far Depot, class 3\n"
         "Number of sectors found: 3\n"},
        {"find a planet beside a port", Find("rOCK"),
         "[  3=1] Ports: Haven, class 1  Planet: Rock\n"
         "Number of sectors found: 1\n"},
        {"find nothing", Find("Depots"), "Number of sectors found: 0\n"},
        {"path", Path(1, 6),
         "[  1  ] [  2-3] [  4-5] [  6= ] \n"
         "Jump count is 3\n"
         "Number of paths found: 1\n"},
        {"path around a sector", Path(4, 3, {1}),
         "Path could not be found.\nNumber of paths found: 0\n"},
        {"path to the start", Path(1, 1), "Jump count is 0\nNumber of paths found: 1\n"},
        {"path from a sector without warps", Path(5, 1),
         "No path can be found.\nNumber of paths found: 0\n"},
    };
    // The name is added to a failure, as the rows share this one check.
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerText(AskQuestion(c.question)), c.expected) << c.name;
    }
}

TEST_F(QuestionsTest, JsonAnswers) {
    struct Case {
        const char* name;
        Question question;
        const char* expected;
    };
    // The total counts all results even when the limit cuts the list, as in the first row with one
    // result of 2. The jumps of a route are null without a start but 0 when the start is an end of
    // the pair, so the two cannot be mixed up. For sector 3, warpsIn is [1] because only sector 1
    // warps there. Blanks and line ends count too, down to the newline after the last brace.
    const Case cases[] = {
        {"nearest, the first of two", Nearest(3, 1, 1),
         R"({"format": "zorbix-query", "version": 1, "query": "nearest", "results": [
  {"sector": 2, "jumps": 1, "path": [1, 2]}
], "total": 2}
)"},
        {"unexplored", Unexplored(1),
         R"({"format": "zorbix-query", "version": 1, "query": "unexplored", "results": [
  {"sector": 5, "jumps": 2, "path": [1, 3, 5]},
  {"sector": 6, "jumps": 3, "path": [1, 2, 4, 6]}
], "total": 2}
)"},
        {"routes without a start", Routes(3, 1),
         R"({"format": "zorbix-query", "version": 1, "query": "routes", "results": [
  {"from": 2, "to": 4, "twoWay": true, "jumps": null},
  {"from": 7, "to": 8, "twoWay": false, "jumps": null}
], "total": 2}
)"},
        {"routes from a sector", Routes(3, 1, 7),
         R"({"format": "zorbix-query", "version": 1, "query": "routes", "results": [
  {"from": 7, "to": 8, "twoWay": false, "jumps": 0},
  {"from": 2, "to": 4, "twoWay": true, "jumps": 2}
], "total": 2}
)"},
        {"find", Find("rock"),
         R"({"format": "zorbix-query", "version": 1, "query": "find", "results": [
  {"sector": 3, "scanned": true, "port": {"name": "Haven", "class": 1}, "planet": "Rock", "warps": [1, 5], "warpsIn": [1], "map": null}
], "total": 1}
)"},
        {"path", Path(1, 6),
         R"({"format": "zorbix-query", "version": 1, "query": "path", "results": [
  {"sector": 6, "jumps": 3, "path": [1, 2, 4, 6]}
], "total": 1}
)"},
        {"no path", Path(5, 1),
         R"({"format": "zorbix-query", "version": 1, "query": "path", "results": [
], "total": 0}
)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AnswerJson(AskQuestion(c.question)), c.expected) << c.name;
    }
}

TEST(QuestionValuesTest, PortTypesAreDigitsOrLegendWordsInAnyCase) {
    struct Case {
        const char* text;
        int type; // -1: not a port type
    };
    // A digit must stand alone, so "05" is refused here although a sector number may have leading
    // zeros. Shortened words, plurals and blanks around a word are refused too. The last text
    // holds two bytes outside ASCII, which are negative where char is signed.
    const Case cases[] = {
        {"0", 0},     {"5", 5},    {"hfs", 0},   {"HFS", 0},   {"Equip", 1}, {"eQUIP", 1},
        {"org", 2},   {"ORG", 2},  {"Ore", 3},   {"ore", 3},   {"OTHER", 4}, {"other", 4},
        {"none", 5},  {"NoNe", 5}, {"6", -1},    {"-1", -1},   {"", -1},     {"or", -1},
        {"ores", -1}, {"05", -1},  {" ore", -1}, {"ore ", -1}, {"Ore,", -1}, {"\xcf\x81", -1},
    };
    for (const Case& c : cases) {
        // No port type is -1, so a missing value can be folded into it and compared in one step.
        const std::optional<int> type = PortTypeNamed(c.text);
        EXPECT_EQ(type.value_or(-1), c.type) << '"' << c.text << '"';
    }
    // The order of the two types is kept, as the first is the type of the port a route starts
    // from.
    EXPECT_EQ(PortTypePairNamed("ore,Equip"), (std::pair{3, 1}));
    EXPECT_EQ(PortTypePairNamed("5,0"), (std::pair{5, 0}));
    // Neither a missing half nor a third type is accepted, and a blank after the comma is not
    // skipped.
    for (const char* text : {"ore", "ore,", ",ore", "ore,org,hfs", "ore;org", "ore, org", ""}) {
        EXPECT_FALSE(PortTypePairNamed(text)) << '"' << text << '"';
    }
}

TEST(QuestionValuesTest, NumbersRunFromOneToAThousand) {
    struct Case {
        const char* text;
        int number; // 0: not such a number
    };
    // Signs and blanks, which the usual library conversions would accept, are refused, and so is
    // anything after the digits. The longest text does not fit into 32 bits: it must be refused
    // and not wrap round to some other number.
    const Case cases[] = {{"1", 1}, {"1000", 1000}, {"007", 7}, {"0", 0},  {"1001", 0},
                          {"", 0},  {"-5", 0},      {"+5", 0},  {"5x", 0}, {"99999999999", 0},
                          {" 5", 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(NumberNamed(c.text).value_or(0), c.number) << '"' << c.text << '"';
    }
    EXPECT_EQ(SectorsNamed("45"), (std::vector<SectorNumber>{45}));
    // The sectors stay in the order given; the list is not sorted.
    EXPECT_EQ(SectorsNamed("45,7,1000"), (std::vector<SectorNumber>{45, 7, 1000}));
    // One bad item refuses the whole list: "45,0" does not come back as 45 alone.
    for (const char* text : {"", ",", "45,", ",45", "45,,7", "45,0", "45 7", "45,1001"}) {
        EXPECT_FALSE(SectorsNamed(text)) << '"' << text << '"';
    }
}

TEST_F(QuestionsTest, APathNeverAvoidsItsOwnEnds) {
    EXPECT_FALSE(AvoidsAnEnd(Path(1, 6, {2, 4})));
    // The start is found although it stands second in the list, so every entry has to be looked
    // at.
    EXPECT_TRUE(AvoidsAnEnd(Path(1, 6, {2, 1})));
    EXPECT_TRUE(AvoidsAnEnd(Path(1, 6, {6})));
}

// What the answers must be, from the rules alone: the port types' classes as the port
// search's table gives them, and its pairs.
bool ClassInTypeByTable(int portClass, int type) {
    // The index is the type, which must be from 0 to 5, as it is not checked. Types 1 to 3
    // overlap: a port of class 7 is in all three, while the classes 0, 8 and 9 belong to one type
    // each. The table is written out here so that a mistake in the program's own shows up as a
    // difference.
    static const std::vector<std::set<int>> classes = {{0},          {1, 5, 6, 7}, {2, 4, 6, 7},
                                                       {3, 4, 5, 7}, {8},          {9}};
    return classes[static_cast<std::size_t>(type)].count(portClass) != 0;
}

// A warp leads from the first sector to the second; twoWay says that one leads back as well.
struct Pair {
    int from;
    int to;
    bool twoWay;
};

// Goes through the sectors in ascending order and through the warps of each as they are stored,
// which gives the order that the port search is expected to use.
std::vector<Pair> PairsByTheRules(int first, int second) {
    auto type = [](int sector, int t) {
        return ClassInTypeByTable(Universe[static_cast<std::size_t>(sector)].portClass, t);
    };
    std::vector<Pair> pairs;
    for (int s = 1; s <= MaxSector; ++s) {
        if (!type(s, first)) {
            continue;
        }
        for (SectorNumber t : test::Targets(Universe[static_cast<std::size_t>(s)].warps)) {
            if (!type(t, second)) {
                continue;
            }
            const std::vector<SectorNumber> back =
                test::Targets(Universe[static_cast<std::size_t>(t)].warps);
            const bool twoWay = std::find(back.begin(), back.end(), s) != back.end();
            // Leaves out the second sight of a pair that fits both ways round. Asked for Ore and
            // Ore on the small universe above, 2 -> 4 is listed and 4 -> 2 skipped. Asked for
            // Equip and Ore, 4 -> 2 has to stay: 2 is no Equip port, so the pair was not listed
            // from that side.
            if (twoWay && s > t && type(t, first) && type(s, second)) {
                continue;
            }
            pairs.push_back({s, t, twoWay});
        }
    }
    return pairs;
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // The inner cast is needed because tolower is undefined for negative values other than
        // EOF, and a char may be negative.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

// Every question on random universes, held against the passes and the rules.
TEST(QuestionsRandomTest, AnswersAgreeWithThePassesAndTheRules) {
    // The fixed seed repeats the same universes and questions on each run with the same library,
    // so a failure can be looked into again.
    std::mt19937 random(55);
    // Both ends are included. The generator is captured by reference and shared with
    // RandomUniverse, so one more draw anywhere changes everything drawn after it.
    auto pick = [&random](int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random);
    };
    // How many results each kind of question met, so that none passes for want of any.
    std::map<std::string, int> met;
    for (int universe = 0; universe < 8; ++universe) {
        // Fills the global Universe anew; the twenty trials that follow only read it.
        reference::RandomUniverse(random);
        for (int trial = 0; trial < 20; ++trial) {
            const int from = pick(1, MaxSector);
            SCOPED_TRACE("universe " + std::to_string(universe) + ", from " + std::to_string(from));
            // Passes from this start serve all questions of the trial that need distances. A
            // sector out of reach has a negative number of jumps there.
            const reference::Passes passes = reference::RunPasses(from);
            const std::vector<int> nearestFirst = reference::NearestFirst(passes);
            // Shared by the two questions that list sectors by distance; picked is the rule that a
            // sector must meet. A failed ASSERT leaves only this lambda, so the trial then goes on
            // with its next question.
            auto expectNearest = [&](const Question& question, auto picked) {
                const Answer answer = AskQuestion(question);
                std::vector<int> expected;
                for (int sector : nearestFirst) {
                    if (picked(sector)) {
                        expected.push_back(sector);
                    }
                }
                // Compared before the limit is applied, since the total counts everything within
                // reach.
                ASSERT_EQ(answer.total, static_cast<int>(expected.size()));
                met[question.kind == QuestionKind::Nearest ? "nearest" : "unexplored"] +=
                    answer.total;
                // Asserted because the loop below uses the same index for both lists.
                ASSERT_EQ(answer.results.size(),
                          std::min<std::size_t>(expected.size(), question.limit));
                for (std::size_t i = 0; i < answer.results.size(); ++i) {
                    const QuestionResult& result = answer.results[i];
                    EXPECT_EQ(result.sector, expected[i]);
                    EXPECT_EQ(result.jumps, passes.jumps[static_cast<std::size_t>(expected[i])]);
                    EXPECT_EQ(result.path, reference::PathOf(passes, expected[i]));
                }
            };
            for (int type = 0; type <= 5; ++type) {
                expectNearest(Nearest(type, static_cast<SectorNumber>(from), pick(1, 30)),
                              [type](int sector) {
                                  return ClassInTypeByTable(
                                      Universe[static_cast<std::size_t>(sector)].portClass, type);
                              });
            }
            // A sector that no warp leads to does not count as unexplored, even when the question
            // starts there, so the sectors that are warped into are collected first.
            std::set<int> warpedInto;
            for (int s = 1; s <= MaxSector; ++s) {
                for (SectorNumber t : test::Targets(Universe[static_cast<std::size_t>(s)].warps)) {
                    warpedInto.insert(t);
                }
            }
            expectNearest(Unexplored(static_cast<SectorNumber>(from), pick(1, 1000)),
                          [&warpedInto](int sector) {
                              return Universe[static_cast<std::size_t>(sector)].scanned == 0 &&
                                     warpedInto.count(sector) != 0;
                          });

            // Routes: the pairs out of reach or too far left out, the nearest first, equally
            // near in the search's order.
            const int first = pick(0, 5);
            const int second = pick(0, 5);
            // About half of the trials set no bound, the others one of 1 to 6 jumps.
            const int within = pick(0, 1) == 0 ? 0 : pick(1, 6);
            std::vector<std::pair<int, Pair>> expectedRoutes;
            for (const Pair& pair : PairsByTheRules(first, second)) {
                // Holds the distances of those ends that can be reached. One is enough for the
                // pair to count, and the nearer one gives its distance: with ends at 4 and 3 jumps
                // the pair is 3 away. With neither in reach, the pair is left out.
                std::vector<int> ends;
                for (int end : {pair.from, pair.to}) {
                    if (passes.jumps[static_cast<std::size_t>(end)] >= 0) {
                        ends.push_back(passes.jumps[static_cast<std::size_t>(end)]);
                    }
                }
                if (ends.empty()) {
                    continue;
                }
                const int jumps = *std::min_element(ends.begin(), ends.end());
                if (within == 0 || jumps <= within) {
                    expectedRoutes.emplace_back(jumps, pair);
                }
            }
            // A stable sort, because pairs at the same distance must stay in the search's order;
            // std::sort could swap them.
            std::stable_sort(expectedRoutes.begin(), expectedRoutes.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            const Answer routes =
                AskQuestion(Routes(first, second, static_cast<SectorNumber>(from), within));
            ASSERT_EQ(routes.results.size(), expectedRoutes.size());
            met["routes"] += routes.total;
            for (std::size_t i = 0; i < expectedRoutes.size(); ++i) {
                const QuestionResult& result = routes.results[i];
                EXPECT_EQ(result.jumps, expectedRoutes[i].first);
                EXPECT_EQ(result.pair.from, expectedRoutes[i].second.from);
                EXPECT_EQ(result.pair.to, expectedRoutes[i].second.to);
                EXPECT_EQ(result.pair.twoWay, expectedRoutes[i].second.twoWay);
            }
            const Answer unranked = AskQuestion(Routes(first, second));
            const std::vector<Pair> allPairs = PairsByTheRules(first, second);
            ASSERT_EQ(unranked.results.size(), allPairs.size());
            for (std::size_t i = 0; i < allPairs.size(); ++i) {
                EXPECT_EQ(unranked.results[i].pair.from, allPairs[i].from);
                EXPECT_EQ(unranked.results[i].pair.to, allPairs[i].to);
                // A distance of -1 says that there was no start to count from; JSON shows it as
                // null.
                EXPECT_EQ(unranked.results[i].jumps, -1);
            }

            // A path around random sectors, held against the passes that never enter them.
            const int to = pick(1, MaxSector);
            std::vector<SectorNumber> avoided;
            // One entry more than there are sectors, so that a sector's number is its index.
            std::vector<bool> avoidedFlags(MaxSector + 1, false);
            for (int n = pick(0, 30); n > 0; --n) {
                const int sector = pick(1, MaxSector);
                // A path may not avoid its own ends, so such draws are dropped and the list can
                // come out shorter than the number drawn. The same sector can be drawn twice, so
                // repeated entries are tried as well.
                if (sector != from && sector != to) {
                    avoided.push_back(static_cast<SectorNumber>(sector));
                    avoidedFlags[static_cast<std::size_t>(sector)] = true;
                }
            }
            const Answer path = AskQuestion(
                Path(static_cast<SectorNumber>(from), static_cast<SectorNumber>(to), avoided));
            std::vector<SectorNumber> expectedPath;
            if (from == to) {
                expectedPath = {static_cast<SectorNumber>(from)};
            } else {
                expectedPath = reference::PathOf(reference::RunPasses(from, avoidedFlags, to), to);
            }
            // Comes last because it overrides both cases above: a start without warps has no path,
            // not even to itself.
            if (Universe[static_cast<std::size_t>(from)].warps == nullptr) {
                expectedPath.clear(); // the path finder's first answer
            }
            ASSERT_EQ(path.total, expectedPath.empty() ? 0 : 1);
            ++met[expectedPath.empty() ? "no path" : "path"];
            // Without a path there is no first result to look at.
            if (!expectedPath.empty()) {
                EXPECT_EQ(path.results[0].path, expectedPath);
                EXPECT_EQ(path.results[0].sector, to);
            }
        }
        // Names, letters without case, in ascending order.
        for (const char* text : {"depot", "HAVEN", "o", "Rest", "ice", "x"}) {
            std::vector<int> expected;
            for (int s = 1; s <= MaxSector; ++s) {
                const SectorRecord& record = Universe[static_cast<std::size_t>(s)];
                // A name counts only where there is a port, so one left on a sector without a port
                // must not be found.
                const bool port = record.portClass != NoPort &&
                                  Lower(record.portName).find(Lower(text)) != std::string::npos;
                const bool planet = !record.planetName.empty() &&
                                    Lower(record.planetName).find(Lower(text)) != std::string::npos;
                if (port || planet) {
                    expected.push_back(s);
                }
            }
            std::vector<int> found;
            for (const QuestionResult& result : AskQuestion(Find(text)).results) {
                found.push_back(result.sector);
            }
            // Comparing whole lists also checks the ascending order and that a sector whose port
            // and planet both match is listed once.
            EXPECT_EQ(found, expected) << text;
            met["find"] += static_cast<int>(found.size());
        }
    }
    // A kind that was never met gets 0 from the map's [] and fails here, so no comparison above
    // can pass merely because its lists were empty.
    for (const char* kind : {"nearest", "unexplored", "routes", "path", "no path", "find"}) {
        EXPECT_GT(met[kind], 20) << kind;
    }
}

TEST_F(QuestionsTest, TheNearestComeWithinNinetyEightJumps) {
    // Clears away the fixture's small universe, whose warps would offer other ways between the
    // first sectors of the chain.
    test::ResetUniverse();
    InitUniverse();
    // 1 -> 2 -> ... -> 100, each with a port of class 3.
    test::Chain(1, 100);
    for (SectorNumber sector = 1; sector <= 100; ++sector) {
        Universe[sector].portClass = 3;
    }
    // The limit is higher than the number of ports, so the last result is the farthest one in
    // reach and not just the last one allowed.
    const Answer answer = AskQuestion(Nearest(3, 1, 1000));
    EXPECT_EQ(answer.total, 99); // 99 is 98 jumps away; 100, 99 jumps away, is out of reach
    EXPECT_EQ(answer.results.back().sector, 99);
    EXPECT_EQ(answer.results.back().jumps, 98);
    // A path holds both of its ends, so 98 jumps make 99 sectors.
    EXPECT_EQ(answer.results.back().path.size(), 99u);
    EXPECT_EQ(AskQuestion(Path(1, 99)).total, 1);
    EXPECT_EQ(AskQuestion(Path(1, 100)).total, 0);
    // The pair 99 -> 100 is within reach by its nearer end; 100 itself is not.
    const Answer routes = AskQuestion(Routes(3, 3, 1));
    // The 100 sectors are joined by 99 one-way warps, each of them a pair of two Ore ports.
    EXPECT_EQ(routes.total, 99);
    EXPECT_EQ(routes.results.back().pair, (PortPair{99, 100, false}));
    EXPECT_EQ(routes.results.back().jumps, 98);
}

} // namespace
} // namespace zorbix
