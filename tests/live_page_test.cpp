/*
 * Runs the program with --serve as a child process and checks from outside, over loopback sockets,
 * what it answers, prints, saves and returns. A test first starts a run through one of the
 * fixture's helpers, which wait for a line of output and read the port from it; the requests after
 * that depend on this port. Ordinary answers are split into head and body, while the event stream
 * is read until an event is complete. Expected documents come from separate runs of the program's
 * other options or from journal text that a test appends. The last two tests hand the page to a
 * browser script and read its report.
 */
#include "test_support.h"

#include "console/live_page.h"
#include "map/svg_picture.h"
#include "reports/export_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <regex>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Holds the whole header field, name and line end included, so a substring match fails if the
// policy gains a further source at its end as well as if it loses one.
constexpr const char* SecurityPolicy =
    "Content-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
    "img-src 'self'; connect-src 'self'\r\n";

using test::AppendToFile;

std::string Display(int sector, const std::string& warps, const std::string& port = "") {
    return test::DisplayOf(sector, warps, port);
}

// The processor time a process has used so far, from the kernel's count of its ticks.
std::chrono::milliseconds ProcessorTime(pid_t pid) {
    // The kernel writes this file as one line of fields parted by blanks, the second being the
    // command name in parentheses.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name may itself hold blanks and parentheses, so counting starts after the last
    // closing one. Adding 2 steps over that parenthesis and the blank behind it, which makes the
    // first word read field 3.
    std::istringstream fields(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    // The index is the field's number as the kernel's manual counts from 1, hence the start at 3.
    // Fields 14 and 15 are the ones added, and the loop ends early if the text runs out.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {
            ticks += std::stoll(field); // user and system time
        }
    }
    // Multiplying before dividing keeps the fraction of a second: at 100 ticks a second, 3 ticks
    // give 3 * 1000 / 100 = 30 ms. The result moves in steps of one tick, so shorter use may not
    // show.
    return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// plain char above 127 can have.
std::string LowerCased(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

struct Answer {
    std::string head; // the status line and the header fields
    std::string body;
};

// Cuts at the first blank line. The head keeps the line end of its last field, so a search for a
// field between two line ends finds the last one too: "A: b\r\n\r\nhi" gives the head "A: b\r\n"
// and the body "hi". Bytes without a blank line are all head, with an empty body.
Answer Split(const std::string& bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        return {bytes, ""};
    }
    return {bytes.substr(0, end + 2), bytes.substr(end + 4)};
}

// The program serving the page of a folder of its own, on a free port of loopback.
class LivePageTest : public test::LiveRunTest {
  protected:
    // Starts the run and takes the port from its line; the page is served once `ready` has
    // been written.
    void Start(const std::vector<std::string>& args, const std::string& ready) {
        run.Start(args, dir, {"ZORBIX_MAP=none"});
        // A failed ASSERT here returns from this helper and not from the test that called it, so
        // the test goes on with the port it had before, 0 in a first run.
        ASSERT_TRUE(WaitFor(ready)) << run.Output();
        std::smatch found;
        // The match holds iterators into the string it searched, so the output is kept in a named
        // copy that lives as long as the match is read.
        const std::string output = run.Output();
        // The pattern includes the slash and the line feed after the number, so a port whose
        // digits are not all printed yet cannot match.
        ASSERT_TRUE(std::regex_search(output, found,
                                      std::regex("Serving the map at http://127\\.0\\.0\\.1:"
                                                 "([0-9]+)/\n")))
            << output;
        port = std::stoi(found[1]);
        // The runs ask for port 0, which lets the system choose a free one. The line must name the
        // port chosen and not repeat the 0.
        ASSERT_GT(port, 0);
    }
    // May be called again in one test after the first run has ended: it writes the same universe
    // afresh and replaces the port with that of the new run.
    void StartServing() {
        test::WriteFile(dir + "/sample.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
        Start({"--serve", "0", "sample.Unv"}, "Serving the map at");
    }
    // The journal's last display is of sector 2, so followers start with the player there, and
    // sectors 1 and 2 are the ones already scanned. Tests that append displays build on both
    // facts.
    void StartFollowing() {
        test::WriteFile(dir + "/game.log", Display(1, "2 - 3") + Display(2, "1", "Depot, 3"));
        Start({"--follow", "game.Unv", "game.log", "--serve", "0"}, "Done.\n\n");
    }
    // Asks for the connection to be closed after the answer, as HTTP/1.1 would otherwise keep it
    // open. The host can be chosen because the server judges requests by it.
    Answer Request(const std::string& method, const std::string& path,
                   const std::string& host = "localhost") const {
        return Split(test::HttpExchange(port, method + " " + path + " HTTP/1.1\r\nHost: " + host +
                                                  "\r\nConnection: close\r\n\r\n"));
    }
    Answer Get(const std::string& path) const {
        return Request("GET", path, "127.0.0.1:" + std::to_string(port));
    }
    void Append(std::string_view bytes) const {
        AppendToFile(dir + "/game.log", bytes);
    }
    // The event stream up to its first event. The stream has no length, so its head may
    // come alone; the event is waited for.
    std::string FirstEvent() const {
        // An event ends with a blank line, and its data ends with the list of changed sectors, so
        // the bytes "]}\n\n" mark a complete one. Each call opens and closes a connection of its
        // own, and so sees what a newly connected client is told first.
        const int stream = test::ConnectLoopback(port);
        test::SendAll(stream, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        std::string got = test::ReceiveWithin(stream, 5s, [](const std::string& bytes) {
            return bytes.find("]}\n\n") != std::string::npos;
        });
        close(stream);
        return got;
    }

    int port = 0;
};

TEST_F(LivePageTest, EveryPathAndMethodIsAnsweredAsItsOwnAndEveryAnswerIsGuarded) {
    StartServing();
    struct Case {
        std::string method;
        std::string path;
        std::string host;
        const char* status;
        const char* type; // the Content-Type, or nullptr for any
    };
    // The port differs from run to run, so the Host value a browser would send has to be put
    // together after the start.
    const std::string served = "127.0.0.1:" + std::to_string(port);
    const Case cases[] = {
        {"GET", "/", served, "200 OK", "text/html; charset=utf-8"},
        {"GET", "/zorbix.js", served, "200 OK", "text/javascript; charset=utf-8"},
        {"GET", "/zorbix.css", served, "200 OK", "text/css; charset=utf-8"},
        {"GET", "/zorbix.svg", served, "200 OK", "image/svg+xml; charset=utf-8"},
        {"GET", "/map.svg", served, "200 OK", "image/svg+xml"},
        {"GET", "/universe.json", served, "200 OK", "application/json"},
        {"HEAD", "/", "localhost", "200 OK", "text/html; charset=utf-8"},
        {"HEAD", "/events", "LocalHost:1", "200 OK", "text/event-stream"},
        {"GET", "/map.svg", "localhost", "200 OK", "image/svg+xml"},
        {"GET", "/map.svg", "127.0.0.1", "200 OK", "image/svg+xml"},
        {"POST", "/", served, "405 Method Not Allowed", nullptr},
        {"PUT", "/map.svg", served, "405 Method Not Allowed", nullptr},
        {"DELETE", "/universe.json", served, "405 Method Not Allowed", nullptr},
        {"OPTIONS", "/", served, "405 Method Not Allowed", nullptr},
        {"GET", "/index.html", served, "404 Not Found", nullptr},
        {"GET", "/map.svg/", served, "404 Not Found", nullptr},
        {"GET", "/../sample.Unv", served, "404 Not Found", nullptr},
        {"GET", "/sample.Unv", served, "404 Not Found", nullptr},
        // A name of elsewhere that points here, as a page of that name would send it.
        {"GET", "/universe.json", "zorbix.example:" + std::to_string(port),
         "421 Misdirected Request", nullptr},
        {"GET", "/", "127.0.0.2", "421 Misdirected Request", nullptr},
        {"GET", "/", "localhost.example", "421 Misdirected Request", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path + " Host: " + c.host);
        const Answer answer = Request(c.method, c.path, c.host);
        // Searching backwards from position 0 can match at the very start alone, which makes this
        // a test of the beginning. The line end after the status makes the whole status line
        // count.
        EXPECT_EQ(answer.head.rfind("HTTP/1.1 " + std::string(c.status) + "\r\n", 0), 0U)
            << answer.head;
        if (c.type != nullptr) {
            EXPECT_THAT(answer.head,
                        testing::HasSubstr("\r\nContent-Type: " + std::string(c.type) + "\r\n"));
        }
        // These checks stand outside any condition, so refusals such as 404, 405 and 421 must
        // carry the same guarding fields as the pages themselves.
        EXPECT_THAT(answer.head, testing::HasSubstr(SecurityPolicy));
        EXPECT_THAT(answer.head, testing::HasSubstr("\r\nX-Content-Type-Options: nosniff\r\n"));
        EXPECT_THAT(answer.head, testing::HasSubstr("\r\nReferrer-Policy: no-referrer\r\n"));
        // Names of header fields may be written in any case, so the head is lowered before a
        // cookie is looked for.
        EXPECT_THAT(LowerCased(answer.head), testing::Not(testing::HasSubstr("set-cookie")));
        // The case of /events matters most here: a HEAD request for a stream must come back with
        // its head and without a first event.
        if (c.method == "HEAD") {
            EXPECT_EQ(answer.body, "");
        }
        if (std::string(c.status).starts_with("405")) {
            EXPECT_THAT(answer.head, testing::HasSubstr("\r\nAllow: GET, HEAD\r\n"));
        }
    }
}

TEST_F(LivePageTest, TheDocumentsAreThoseOfTheirOwnOptions) {
    StartServing();
    // The same universe written by the options that write the documents.
    const std::string other = test::MakeTempDir();
    // The documents are exported in a second folder, so these runs neither write into the served
    // one nor meet the universe that is being served.
    test::WriteFile(other + "/sample.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    ASSERT_EQ(test::RunProgram({"--export-json", "u.json", "sample.Unv"}, "", other).status, 0);
    ASSERT_EQ(
        test::RunProgram({"--map-svg", "m.svg", "--centre", "1", "sample.Unv"}, "", other).status,
        0);
    // The bodies are compared byte for byte, so a change to either way of writing a document must
    // be made to both.
    EXPECT_EQ(Get("/universe.json").body, test::ReadFile(other + "/u.json"));
    // Before any display is read the player's sector is sector 1, which the map rings.
    EXPECT_EQ(Get("/map.svg").body, test::ReadFile(other + "/m.svg"));

    // The page runs only its own files: no inline script or style, nothing from elsewhere.
    const std::string html = Get("/").body;
    EXPECT_THAT(html, testing::HasSubstr("<script src=\"/zorbix.js\" defer></script>"));
    EXPECT_THAT(html, testing::HasSubstr("<link rel=\"stylesheet\" href=\"/zorbix.css\">"));
    // The alternatives stand for a script tag without attributes, a style element, a style
    // attribute, an event handler attribute and an address with a host. The last matches two
    // slashes before any small letter, so even a comment in the page that has them fails the test.
    EXPECT_EQ(std::regex_search(html, std::regex("<script>|<style|style=| on[a-z]+=|//[a-z]")),
              false);
    const Answer events = Split(FirstEvent());
    EXPECT_THAT(events.body, testing::HasSubstr("data: {\"version\": "));
    EXPECT_THAT(events.body, testing::HasSubstr(", \"current\": 1, \"changed\": []}\n\n"));
}

// Served over a universe and its journal, the player stands where the journal's last display
// shows them: the events name that sector and the map rings it.
TEST_F(LivePageTest, AServedJournalPutsThePlayerInItsLastDisplaysSector) {
    // The last display is of sector 2, which is neither the first nor the highest sector in the
    // journal, so a wrong choice by either of those rules would show.
    test::WriteFile(dir + "/game.log",
                    Display(1, "2 - 3") + Display(3, "1 - 2", "Depot, 3") + Display(2, "1 - 3"));
    Start({"--serve", "0", "game.Unv", "game.log"}, "Done.\n");
    const Answer events = Split(FirstEvent());
    EXPECT_THAT(events.body, testing::HasSubstr(", \"current\": 2, \"changed\": []}\n\n"));
    std::smatch ring;
    // Kept in a variable because the match found below points into this text and is read after the
    // search.
    const std::string svg = Get("/map.svg").body;
    // The legend names the sector ringed.
    ASSERT_TRUE(std::regex_search(svg, ring, std::regex(">sector ([0-9]+)</text>")));
    EXPECT_EQ(ring[1], "2");
}

// The page asks the questions of the command line, and has their JSON answers; a question
// that the command line refuses is refused with its reason.
TEST_F(LivePageTest, QuestionsAreAnsweredAsTheCommandLineAnswersThem) {
    StartServing();
    struct Asked {
        const char* query;
        std::vector<std::string> options;
    };
    // Each query is paired with the options that ask the same on the command line. They cover a
    // value with a comma, a part without a value, an escaped blank and a search that names nothing
    // known.
    const Asked asked[] = {
        {"nearest=ore&from=12&limit=3", {"--nearest", "ore", "--from", "12", "--limit", "3"}},
        {"unexplored&from=12", {"--unexplored", "--from", "12"}},
        {"routes=equip,org&from=12&within=3",
         {"--routes", "equip,org", "--from", "12", "--within", "3"}},
        {"routes=0,5", {"--routes", "0,5"}},
        {"find=SEL", {"--find", "SEL"}},
        {"find=no%20such%20name", {"--find", "no such name"}},
        {"path=12,45&avoid=6", {"--path", "12,45", "--avoid", "6"}},
    };
    for (const Asked& question : asked) {
        SCOPED_TRACE(question.query);
        std::vector<std::string> args = question.options;
        args.insert(args.end(), {"--json", "sample.Unv"});
        const test::RunResult expected = test::RunProgram(args, "", dir);
        // Both sides could agree on an error message. This makes sure that the answer compared
        // with is a real query result before the page's body is held against it.
        ASSERT_THAT(expected.output, testing::StartsWith("{\"format\": \"zorbix-query\""));
        const Answer answer = Get("/query?" + std::string(question.query));
        EXPECT_THAT(answer.head, testing::StartsWith("HTTP/1.1 200 OK\r\n"));
        EXPECT_THAT(answer.head, testing::HasSubstr("\r\nContent-Type: application/json\r\n"));
        EXPECT_EQ(answer.body, expected.output);
    }
    struct Refused {
        const char* query;
        const char* reason;
    };
    // The reasons are matched as parts of the body. Some begin with the option's name as on the
    // command line, such as --nearest, because the refusal is the command line's; those about the
    // query's own form name the part as it was written.
    const Refused refused[] = {
        {"", "A question is one of nearest, unexplored, routes, find and path\n"},
        {"nearest=ore", "--nearest needs --from and the sector to count the jumps from\n"},
        {"nearest=zz&from=1", "--nearest zz is not a port type"},
        {"nearest=ore&from=1001", "--from 1001 is not a sector number from 1 to 1000\n"},
        {"find=a&nearest=ore&from=1", "--nearest cannot be used with --find\n"},
        {"json&find=a", "Not a part of a question: json\n"},
        {"map=1", "Not a part of a question: map\n"},
        {"unexplored=3&from=1", "unexplored takes no value\n"},
        {"path=1,2&avoid=2", "--avoid cannot hold the start or the destination of --path\n"},
        {"find=", "--find needs the text to look for\n"},
    };
    for (const Refused& question : refused) {
        SCOPED_TRACE(question.query);
        const Answer answer = Get("/query?" + std::string(question.query));
        EXPECT_THAT(answer.head, testing::StartsWith("HTTP/1.1 400 Bad Request\r\n"));
        EXPECT_THAT(answer.body, testing::HasSubstr(question.reason));
    }
}

TEST_F(LivePageTest, ServingEndsWithEnterOrASignalAndSavesNothing) {
    StartServing();
    const std::string before = test::ReadFile(dir + "/sample.Unv");
    // The end of the input does not end it.
    run.CloseInput();
    // Gives a program that wrongly took the end of its input for Enter the time to finish, as the
    // check that follows could otherwise run before it had.
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(run.Ended());
    EXPECT_THAT(Get("/").head, testing::StartsWith("HTTP/1.1 200"));
    kill(run.Pid(), SIGTERM);
    // A run ended by a signal reports 128 plus the signal's number, which for SIGTERM, 15, is 143.
    EXPECT_EQ(run.Finish(), 128 + SIGTERM);
    EXPECT_EQ(test::ReadFile(dir + "/sample.Unv"), before);

    // The second run starts from the same bytes as the first, so the copy taken before still
    // serves for the comparison after Enter.
    StartServing();
    run.Type("\n");
    EXPECT_EQ(run.Finish(), 0);
    // With the run over, nothing may listen on its port any more, so the connection has to fail.
    EXPECT_EQ(test::ConnectLoopback(port), -1);
    EXPECT_EQ(test::ReadFile(dir + "/sample.Unv"), before);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        left.push_back(entry.path().filename().string());
    }
    // The folder holds just the universe after two runs, which also rules out a lock or a
    // temporary file left behind. With a single name expected, the order in which the folder is
    // listed does not matter.
    EXPECT_EQ(left, std::vector<std::string>{"sample.Unv"});
}

TEST_F(LivePageTest, AnAddressThatCannotBeHadEndsTheRunBeforeAnythingIsLoaded) {
    int held = 0;
    // The port stays held through both runs below, so each of them finds the address in use.
    const int holder = test::HoldLoopbackPort(held);
    ASSERT_GE(holder, 0);
    const std::string taken = std::to_string(held);
    test::WriteFile(dir + "/sample.Unv", test::ReadFile(test::SamplePath("sample.Unv")));
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--serve", taken, "sample.Unv"},
          std::vector<std::string>{"--follow", "game.Unv", "game.log", "--serve", taken}}) {
        const test::RunResult result = test::RunProgram(args, "", dir, {"ZORBIX_MAP=none"});
        EXPECT_EQ(result.status, 1);
        // The output must be this message and nothing more. In the second case game.log does not
        // exist either, so a run that turned to its files before the address would print something
        // else.
        EXPECT_EQ(result.output,
                  "Couldn't serve at 127.0.0.1:" + taken + ": Address already in use\n");
    }
    close(holder);
    // Nothing was started: no universe, no lock.
    EXPECT_FALSE(std::filesystem::exists(dir + "/game.Unv"));
}

TEST_F(LivePageTest, AFollowedDisplayIsToldOnTheEventStreamAndShownInTheDocuments) {
    StartFollowing();
    // This one connection stays open through the whole test, so the waits below see the events in
    // the order the follow sends them.
    int stream = test::ConnectLoopback(port);
    test::SendAll(stream, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const std::string first = test::ReceiveWithin(
        stream, 5s, [](const std::string& got) { return got.find("]}\n\n") != std::string::npos; });
    std::smatch found;
    ASSERT_TRUE(std::regex_search(first, found,
                                  std::regex("data: \\{\"version\": ([0-9]+), \"current\": 2, "
                                             "\"changed\": \\[\\]\\}\n\n")))
        << first;
    // The number at the start is not fixed by the test, so it is read here and later versions are
    // checked against it: one display appended must raise it by exactly one.
    const int version = std::stoi(found[1]);
    // Sector 4 is in neither display of the starting journal, so finding it on the map later shows
    // that the appended display put it there.
    EXPECT_THAT(Get("/map.svg").body, testing::Not(testing::HasSubstr("id=\"sector-4\"")));

    // Taken before the write, so the time measured covers the reading of the journal as well as
    // the sending of the event.
    const Clock::time_point written = Clock::now();
    Append(Display(3, "1 - 4", "Lode, 5"));
    const std::string news = test::ReceiveWithin(
        stream, 5s, [](const std::string& got) { return got.find("]}\n\n") != std::string::npos; });
    const auto took = Clock::now() - written;
    // The list names sector 3, whose display was read, and not sector 4, although that appears on
    // the map for the first time as one of its warps.
    EXPECT_THAT(news, testing::HasSubstr("data: {\"version\": " + std::to_string(version + 1) +
                                         ", \"current\": 3, \"changed\": [3]}\n\n"));
    EXPECT_LT(took, 2s) << "the event came late"; // a bound against hanging, not a timing
    const Answer map = Get("/map.svg");
    EXPECT_THAT(map.body, testing::HasSubstr("id=\"sector-4\""));
    // The tag of the map carries the version of the event, which ties a fetched document to the
    // news that announced it.
    EXPECT_THAT(map.head,
                testing::HasSubstr("\r\nETag: \"" + std::to_string(version + 1) + "\"\r\n"));
    EXPECT_THAT(Get("/universe.json").body,
                testing::HasSubstr("{\"name\": \"Lode\", \"class\": 5}"));
    // Moving to a sector already known changes nothing but the player's sector.
    Append(Display(1, "2 - 3"));
    EXPECT_THAT(test::ReceiveWithin(
                    stream, 5s,
                    [](const std::string& got) { return got.find("]}\n\n") != std::string::npos; }),
                testing::HasSubstr(", \"current\": 1, \"changed\": []}\n\n"));
    close(stream);
    run.Type("\n");
    EXPECT_EQ(run.Finish(), 0);
}

TEST_F(LivePageTest, HostileClientsHoldUpNeitherTheFollowNorItsSavesNorAnotherClient) {
    StartFollowing();
    // An event client that never reads, with the smallest buffer it can have.
    int stuck = socket(AF_INET, SOCK_STREAM, 0);
    const int small = 1024;
    // Has to come before connect, since the receive window offered to the server in the handshake
    // depends on it. With so small a buffer and no reading, the server's sends to this client soon
    // stop being taken.
    setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(stuck, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    test::SendAll(stuck, "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // Requests that never come whole, and headers over the limit.
    std::vector<int> unfinished;
    // The Host field breaks off and no blank line follows, so these requests stay unfinished. With
    // the stuck client they hold 41 connections, fewer than the 64 of the test of the limit below,
    // which leaves room for the other requests made here.
    for (int i = 0; i < 40; ++i) {
        unfinished.push_back(test::ConnectLoopback(port));
        test::SendAll(unfinished.back(), "GET /map.svg HTTP/1.1\r\nHost: local");
    }
    const Answer large =
        Split(test::HttpExchange(port, "GET / HTTP/1.1\r\nHost: localhost\r\nX-Pad: " +
                                           std::string(9000, 'x') + "\r\n\r\n"));
    EXPECT_EQ(large.head.rfind("HTTP/1.1 431", 0), 0U) << large.head;
    EXPECT_THAT(large.head, testing::HasSubstr(SecurityPolicy));

    // 500 displays, each one a change, written as a game writes them.
    const std::size_t from = run.Output().size();
    const Clock::time_point began = Clock::now();
    for (int i = 0; i < 500; ++i) {
        // Runs from 10 to 509, none of them scanned by the starting journal. Each warps to the
        // next number and to 1, as 10 does to 11 and 1, so every display brings a first scan.
        const int sector = 10 + i;
        Append(Display(sector, std::to_string(sector + 1) + " - 1"));
        if (i % 50 == 0) {
            // Another client is answered meanwhile.
            EXPECT_THAT(Get("/universe.json").head, testing::StartsWith("HTTP/1.1 200"));
        }
        // Spreads the writes over at least half a second, so the journal grows while it is being
        // followed instead of arriving at once.
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(WaitFor("Sector 509 scanned for the first time.\n", from, 20)) << run.Output();
    const auto followed = Clock::now() - began;
    ASSERT_TRUE(WaitFor("Writing Universe to game.Unv.\n", from, 10));
    const auto saved = Clock::now() - began;
    const std::string told = run.Output().substr(from);
    // Waiting for sector 509 proves just the last display. This goes through all 500 to show that
    // none was skipped on the way.
    for (int sector = 10; sector < 510; ++sector) {
        EXPECT_THAT(told, testing::HasSubstr("Sector " + std::to_string(sector) +
                                             " scanned for the first time.\n"));
    }
    // Bounds that a follow held up by a client would break by far (a save is due 2 s after
    // the first change).
    EXPECT_LT(followed, 10s);
    // The bound is the 2 s after which a save is due and 1 s to spare, counted from the last
    // display followed.
    EXPECT_LT(saved, followed + 3s);
    EXPECT_THAT(Get("/map.svg").body, testing::HasSubstr("id=\"sector-509\""));
    // The awkward clients are let go after the checks, so they were connected during the whole
    // follow and its save.
    for (int fd : unfinished) {
        close(fd);
    }
    close(stuck);
    run.Type("\n");
    EXPECT_EQ(run.Finish(), 0);
}

TEST_F(LivePageTest, MoreConnectionsThanTheLimitAreRefusedAndTheRestAnswered) {
    StartServing();
    std::vector<int> held;
    // Takes up as many connections as the server allows, each with a request that lacks its blank
    // line and so keeps its place.
    for (int i = 0; i < 64; ++i) {
        held.push_back(test::ConnectLoopback(port));
        ASSERT_GE(held.back(), 0);
        test::SendAll(held.back(), "GET /map.svg HTTP/1.1\r\n");
    }
    // A connect succeeds once the system has queued it, which can be before the program accepts
    // it. The pause lets the program take all 64, so that the next one is over the limit.
    std::this_thread::sleep_for(300ms);
    int extra = test::ConnectLoopback(port);
    test::SendAll(extra, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    // For the same reason the extra client may well connect; its refusal shows in the connection
    // being closed.
    EXPECT_TRUE(test::ClosedWithin(extra, 2s));
    close(extra);
    // One of them finishes its request and has its answer.
    test::SendAll(held.front(), "Host: localhost\r\nConnection: close\r\n\r\n");
    EXPECT_THAT(test::ReceiveWithin(held.front(), 5s, test::WholeHttpAnswer),
                testing::StartsWith("HTTP/1.1 200"));
    for (int fd : held) {
        close(fd);
    }
    // The places become free when the program has noticed that the clients are gone, which takes
    // it a moment.
    std::this_thread::sleep_for(300ms);
    EXPECT_THAT(Get("/").head, testing::StartsWith("HTTP/1.1 200"));
}

TEST_F(LivePageTest, WaitingWithEventClientsConnectedCostsNoProcessorTime) {
    StartFollowing();
    std::vector<int> streams;
    for (int i = 0; i < 8; ++i) {
        streams.push_back(test::ConnectLoopback(port));
        test::SendAll(streams.back(), "GET /events HTTP/1.1\r\nHost: localhost\r\n\r\n");
        // Waiting for each first event makes sure that the work of connecting is done before the
        // processor time is measured.
        test::ReceiveWithin(streams.back(), 5s, [](const std::string& got) {
            return got.find("]}\n\n") != std::string::npos;
        });
    }
    // A keep-alive connection left idle too.
    int idle = test::ConnectLoopback(port);
    test::SendAll(idle, "GET /zorbix.css HTTP/1.1\r\nHost: localhost\r\n\r\n");
    test::ReceiveWithin(idle, 5s, test::WholeHttpAnswer);
    std::this_thread::sleep_for(200ms);
    const auto before = ProcessorTime(run.Pid());
    std::this_thread::sleep_for(3s);
    const auto used = ProcessorTime(run.Pid()) - before;
    // A wait that polls would use some of every tick of the kernel's clock.
    EXPECT_LE(used, 20ms);
    for (int fd : streams) {
        close(fd);
    }
    close(idle);
}

// The page as a player uses it, in a real browser: the map and its labels, a search by
// name, a click that fills the panel, a followed display shown live, and no error or policy
// violation on the way. The pictures it takes are left in the build folder to look at.
TEST_F(LivePageTest, ThePageWorksInARealBrowser) {
    if (!test::HaveCommand("chromium")) {
        GTEST_SKIP() << "chromium is missing: it comes with the Debian package chromium";
    }
    test::WriteFile(dir + "/game.log", test::ReadFile(test::SamplePath("sample.Zbx")));
    Start({"--follow", "game.Unv", "game.log", "--serve", "0"}, "Done.\n\n");
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    const test::ShellResult checks =
        test::RunShell("python3 " ZORBIX_SOURCE_DIR "/tests/live_page_browser.py " + url + " " +
                       dir + "/game.log " ZORBIX_BUILD_DIR "/page-screenshots 2>&1");
    // Gathers the names of all checks that did not pass, so one run shows every failure and not
    // just the first.
    std::string missing;
    for (const char* check :
         {"the map is shown", "every sector placed has its label", "each label reads its sector",
          "the panels count from the player's sector", "the buttons zoom in and out",
          "the wheel zooms and Fit shows it all", "search centres the sector found by name",
          "a click selects the sector", "the panel gives the nearest port of each type",
          "a followed display shows on the page", "the page was not reloaded", "the view is kept",
          "the player's sector is ringed", "the page logs no error and no policy violation"}) {
        // A check counts as passed when the script prints "ok ", this exact name and a line end,
        // so a name changed here has to be changed in the script too.
        if (checks.output.find("ok " + std::string(check) + "\n") == std::string::npos) {
            missing += std::string(check) + "; ";
        }
    }
    EXPECT_EQ(missing, "") << checks.output;
    // The script can print each of these lines and still fail elsewhere, so its status is checked
    // as well.
    EXPECT_EQ(checks.status, 0) << checks.output;
    run.Type("\n");
    EXPECT_EQ(run.Finish(), 0);
}

// The stream lost when the program ends is said on the page, which takes it up again, and
// the map with it, once the program serves again.
TEST_F(LivePageTest, ThePageSaysALostStreamAndConnectsAgain) {
    if (!test::HaveCommand("chromium")) {
        GTEST_SKIP() << "chromium is missing: it comes with the Debian package chromium";
    }
    StartServing();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";
    // The script is given the run's process number, the program and the folder because it has to
    // see the server end and serve again while the browser stays on the page.
    const test::ShellResult checks =
        test::RunShell("python3 " ZORBIX_SOURCE_DIR "/tests/live_page_browser.py --lost " + url +
                       " " + std::to_string(run.Pid()) + " " ZORBIX_BINARY " " + dir +
                       " " ZORBIX_BUILD_DIR "/page-screenshots 2>&1");
    for (const char* check :
         {"the map is shown", "a lost stream is said", "the page connects again and shows the map",
          "the page logs no other error"}) {
        EXPECT_THAT(checks.output, testing::HasSubstr("ok " + std::string(check) + "\n"));
    }
    EXPECT_EQ(checks.status, 0) << checks.output;
    // This test sends no signal itself: the status shows that the first run was ended by the
    // SIGTERM that came while the script ran.
    EXPECT_EQ(run.Finish(), 128 + SIGTERM);
}

} // namespace
} // namespace zorbix
