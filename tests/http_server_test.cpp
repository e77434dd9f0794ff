/*
 * Talks to the HTTP server through real loopback sockets and checks its answers, its limits, its
 * event streams and the reasons it gives for not serving. The server does its work inside
 * WaitForSources on the test's own thread, so a client that blocks has to run on a second thread
 * while the first keeps waiting. WithClient arranges that: the client stores what it saw in the
 * test's locals, and the test checks them after the join. Each test opens the server on a free
 * port, with limits cut short where it has to see one reached.
 */
#include "test_support.h"

#include "system/http_server.h"
#include "system/http_server_testing.h"

#include "system/wait.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorbix {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The server's answers: the path and the query echoed, an event stream at /events.
HttpAnswer EchoAnswer(const HttpRequest& request) {
    HttpAnswer answer;
    if (request.path == "/events") {
        // Marks the answer as a stream: the body is only its first text, and the connection stays
        // open for what is sent later. A blank line ends each event.
        answer.eventStream = true;
        answer.headers = {{"Content-Type", "text/event-stream"}};
        answer.body = "data: hello\n\n";
        return answer;
    }
    answer.headers = {{"Content-Type", "text/plain"}};
    // Puts the parsed parts into one line that a test can search for, such as "GET /a b
    // host=here:1 x=1 y=two words", which shows that path and query arrive decoded.
    answer.body = request.method + " " + request.path + " host=" + request.host;
    for (const auto& [name, value] : request.query) {
        answer.body += " " + name + "=" + value;
    }
    return answer;
}

HttpService EchoService() {
    HttpService service;
    service.answer = EchoAnswer;
    // Tests look for this field on refusals too, where the echo's own text is not expected.
    service.everyAnswer = {{"X-Every", "yes"}};
    return service;
}

using test::ClosedWithin;
using test::SendAll;

int Connect(int port) {
    return test::ConnectLoopback(port);
}

std::string Receive(int fd, std::chrono::milliseconds within,
                    const std::function<bool(const std::string&)>& until = nullptr) {
    return test::ReceiveWithin(fd, within, until);
}

class HttpServerTest : public ::testing::Test {
  protected:
    void TearDown() override {
        stop_ = true;
        // A std::thread that is still joinable ends the program when it is destroyed. WithClient
        // joins its own, but the event stream test starts client_ by hand and leaves the join to
        // this place.
        if (client_.joinable()) {
            client_.join();
        }
        CloseHttpServer();
        // One test names a library that does not exist; without this the tests after it could not
        // open a server.
        UseHttpLibrary(HttpLibrary);
    }

    void Open(const HttpService& service) {
        std::string reason;
        // Port 0 lets the system pick a free port, and port_ receives the one chosen, so tests do
        // not collide with other programs.
        ASSERT_TRUE(OpenHttpServer("127.0.0.1", 0, service, port_, reason)) << reason;
        ASSERT_GT(port_, 0);
        AnswerHttpRequests();
    }

    // Runs the client beside the server's wait until the client is done.
    void WithClient(const std::function<void()>& work) {
        // Reset on each call, because one test may run several clients in turn, as those using Get
        // twice or in a loop do.
        done_ = false;
        client_ = std::thread([this, work] {
            work();
            done_ = true;
        });
        std::string keys;
        // After 30 seconds the serving stops, but the join below still waits for the client.
        // Whatever work does must therefore have time limits of its own.
        const Clock::time_point end = Clock::now() + 30s;
        while (!done_ && Clock::now() < end) {
            // Short waits, so that done_ is noticed soon after the client finishes.
            WaitForSources(20, keys);
        }
        client_.join();
    }

    // Serves for the time given, as the program's wait does.
    static void Serve(std::chrono::milliseconds time) {
        std::string keys;
        const Clock::time_point end = Clock::now() + time;
        while (Clock::now() < end) {
            WaitForSources(10, keys);
        }
    }

    std::string Get(const std::string& request) {
        std::string got;
        // The client writes got, and it is read only after WithClient has joined the thread, so it
        // needs no lock.
        WithClient([&] {
            int fd = Connect(port_);
            SendAll(fd, request);
            got = Receive(fd, 5s, test::WholeHttpAnswer);
            close(fd);
        });
        return got;
    }

    int port_ = 0;
    std::thread client_;
    std::atomic<bool> done_{false};
    std::atomic<bool> stop_{false};
};

TEST_F(HttpServerTest, AnswersWithTheServicesAnswerAndTheHeadersOfEveryAnswer) {
    Open(EchoService());
    const std::string got = Get("GET /a%20b?x=1&y=two%20words HTTP/1.1\r\nHost: here:1\r\n\r\n");
    // Found at position 0, so the answer starts with this status line.
    EXPECT_EQ(got.find("HTTP/1.1 200"), 0U) << got;
    EXPECT_NE(got.find("\r\nX-Every: yes\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\nContent-Type: text/plain\r\n"), std::string::npos) << got;
    EXPECT_NE(got.find("\r\n\r\nGET /a b host=here:1 x=1 y=two words"), std::string::npos) << got;

    // HEAD has the answer's header fields and no body.
    const std::string head = Get("HEAD /a HTTP/1.1\r\nHost: here\r\n\r\n");
    EXPECT_EQ(head.find("HTTP/1.1 200"), 0U) << head;
    EXPECT_NE(head.find("\r\nX-Every: yes\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.find("\r\n\r\n") + 4), "") << head;
}

TEST_F(HttpServerTest, RefusesHeadersOverTheLimitWithTheHeadersOfEveryAnswer) {
    Open(EchoService());
    // The request line and the fields count; a field that brings them to the limit passes.
    const std::string start = "GET /a HTTP/1.1\r\nHost: here\r\nX-Pad: ";
    struct Case {
        std::size_t total;
        const char* status;
    };
    for (Case c :
         {Case{8192, "HTTP/1.1 200"}, Case{8193, "HTTP/1.1 431"}, Case{20000, "HTTP/1.1 431"}}) {
        SCOPED_TRACE(c.total);
        // The total counts the closing "\r\n\r\n" as well. The start is 36 bytes, so for 8192 the
        // padding is 8192 - 36 - 4 = 8152; one more byte must bring the 431.
        const std::string pad(c.total - start.size() - 4, 'p');
        const std::string got = Get(start + pad + "\r\n\r\n");
        EXPECT_EQ(got.find(c.status), 0U) << got.substr(0, 200);
        EXPECT_NE(got.find("\r\nX-Every: yes\r\n"), std::string::npos) << got.substr(0, 200);
    }
}

TEST_F(HttpServerTest, AnswersBesideRequestsThatNeverComeWholeAndClosesThemInTheirTime) {
    HttpService service = EchoService();
    // A limit on the whole request, not on the pause between bytes: the trickling client never
    // pauses for long and must be cut off all the same.
    service.limits.requestTime = 1500ms;
    Open(service);
    std::vector<int> unfinished;
    std::string answer;
    bool unfinishedClosed = false;
    bool trickleClosed = false;
    WithClient([&] {
        for (int i = 0; i < 40; ++i) {
            unfinished.push_back(Connect(port_));
            SendAll(unfinished.back(), "GET /slow HTTP/1.1\r\nHost: he");
        }
        // A request whose bytes keep coming, each well within the library's own idle time.
        int trickle = Connect(port_);
        SendAll(trickle, "GET /trickle HTTP/1.1\r\n");
        int normal = Connect(port_);
        SendAll(normal, "GET /normal HTTP/1.1\r\nHost: here\r\n\r\n");
        // One second is less than the request time, so the answer has to come while the 40
        // unfinished requests are still open.
        answer = Receive(normal, 1s, test::WholeHttpAnswer);
        close(normal);
        const Clock::time_point began = Clock::now();
        bool cut = false;
        // Up to 30 rounds of 100 ms make 3 seconds, twice the request time, so the loop ends by
        // itself even if the server never closes the connection.
        for (int i = 0; i < 30 && !cut; ++i) {
            SendAll(trickle, "X-A: b\r\n");
            cut = ClosedWithin(trickle, 100ms);
        }
        trickleClosed = cut && Clock::now() - began < 2500ms;
        unfinishedClosed = true;
        for (int fd : unfinished) {
            // Once one connection is found open, the && skips the wait for the rest; otherwise a
            // failure could take a second for each of the 40.
            unfinishedClosed = unfinishedClosed && ClosedWithin(fd, 1s);
            close(fd);
        }
        close(trickle);
    });
    EXPECT_NE(answer.find("GET /normal host=here"), std::string::npos) << answer;
    EXPECT_TRUE(trickleClosed);
    EXPECT_TRUE(unfinishedClosed);
}

TEST_F(HttpServerTest, RefusesConnectionsOverTheLimit) {
    HttpService service = EchoService();
    service.limits.connections = 4;
    Open(service);
    std::vector<int> held;
    bool extraClosed = false;
    std::string afterwards;
    WithClient([&] {
        for (int i = 0; i < 4; ++i) {
            held.push_back(Connect(port_));
            // The request has no closing blank line, so it gets no answer and its connection goes
            // on counting towards the limit.
            SendAll(held.back(), "GET /held HTTP/1.1\r\n");
        }
        // Gives the server time to take in the four connections before the fifth arrives. The
        // pause further down likewise lets it notice that they have closed.
        std::this_thread::sleep_for(200ms);
        int extra = Connect(port_);
        SendAll(extra, "GET /extra HTTP/1.1\r\nHost: here\r\n\r\n");
        extraClosed = ClosedWithin(extra, 1s);
        close(extra);
        for (int fd : held) {
            close(fd);
        }
        std::this_thread::sleep_for(200ms);
        int again = Connect(port_);
        SendAll(again, "GET /again HTTP/1.1\r\nHost: here\r\n\r\n");
        afterwards = Receive(again, 2s, test::WholeHttpAnswer);
        close(again);
    });
    EXPECT_TRUE(extraClosed);
    EXPECT_NE(afterwards.find("GET /again"), std::string::npos) << afterwards;
}

TEST_F(HttpServerTest, EventStreamsTakeWhatIsSentAndAreKeptOpenByComments) {
    HttpService service = EchoService();
    // A stream that has been quiet for this long gets ":\n\n", a comment that event stream clients
    // ignore. The client waits up to 2 seconds for it, several times the interval.
    service.limits.streamComment = 300ms;
    Open(service);
    std::atomic<int> stage{0};
    std::string first;
    std::string second;
    std::string comment;
    done_ = false;
    // Started by hand because the test's thread has to send an event between its waits, which
    // WithClient's loop leaves no room for.
    client_ = std::thread([&] {
        int fd = Connect(port_);
        SendAll(fd, "GET /events HTTP/1.1\r\nHost: here\r\n\r\n");
        first = Receive(fd, 2s, [](const std::string& got) {
            return got.find("data: hello\n\n") != std::string::npos;
        });
        // Tells the other thread that the stream is open and its first text has arrived. News sent
        // any earlier might find no stream to go to.
        stage = 1;
        second = Receive(fd, 2s, [](const std::string& got) {
            return got.find("data: news\n\n") != std::string::npos;
        });
        comment = Receive(
            fd, 2s, [](const std::string& got) { return got.find(":\n\n") != std::string::npos; });
        close(fd);
        done_ = true;
    });
    std::string keys;
    const Clock::time_point end = Clock::now() + 10s;
    bool sent = false;
    while (!done_ && Clock::now() < end) {
        WaitForSources(20, keys);
        if (stage == 1 && !sent) {
            EXPECT_EQ(OpenEventStreams(), 1U);
            SendToEventStreams("data: news\n\n");
            sent = true;
        }
    }
    EXPECT_EQ(first.find("HTTP/1.1 200"), 0U) << first;
    EXPECT_NE(first.find("\r\nX-Every: yes\r\n"), std::string::npos) << first;
    EXPECT_NE(first.find("data: hello\n\n"), std::string::npos) << first;
    EXPECT_NE(second.find("data: news\n\n"), std::string::npos) << second;
    EXPECT_NE(comment.find(":\n\n"), std::string::npos) << comment;
    // The stream of a client that has gone is let go without waiting for the next text.
    Serve(200ms);
    EXPECT_EQ(OpenEventStreams(), 0U);
}

TEST_F(HttpServerTest, AStreamWhoseClientNeverReadsIsClosedAndHoldsUpNoOther) {
    HttpService service = EchoService();
    service.limits.streamBacklog = 64 * 1024;
    Open(service);
    int stuck = -1;
    int reader = -1;
    WithClient([&] {
        stuck = Connect(port_);
        const int small = 4096;
        // Keeps down what the system holds for the client that does not read, so that the unsent
        // text soon piles up in the server.
        setsockopt(stuck, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        SendAll(stuck, "GET /events HTTP/1.1\r\nHost: here\r\n\r\n");
        reader = Connect(port_);
        SendAll(reader, "GET /events HTTP/1.1\r\nHost: here\r\n\r\n");
        Receive(reader, 2s, [](const std::string& got) {
            return got.find("data: hello") != std::string::npos;
        });
    });
    // Both sockets were opened on the client's thread but are still open, and from here on this
    // thread both serves and reads.
    ASSERT_EQ(OpenEventStreams(), 2U);
    // Far more than the socket's buffers and the backlog hold, while one client reads it
    // all and the other reads nothing.
    const std::string event = "data: " + std::string(1000, 'e') + "\n\n";
    std::size_t read = 0;
    std::size_t expected = 0;
    // One wait of the server, then what has come to the reader is taken.
    auto serveAndRead = [&](int milliseconds) {
        std::string keys;
        WaitForSources(milliseconds, keys);
        char buffer[65536];
        ssize_t count = 0;
        // Must not block: the server runs on this same thread, so waiting here for more would keep
        // it from sending any.
        while ((count = recv(reader, buffer, sizeof buffer, MSG_DONTWAIT)) > 0) {
            read += static_cast<std::size_t>(count);
        }
    };
    for (int i = 0; i < 5000; ++i) {
        SendToEventStreams(event);
        expected += event.size();
        serveAndRead(0);
    }
    // Only the stream that was never read is gone; the other one has lived through all 5000
    // events.
    EXPECT_EQ(OpenEventStreams(), 1U);
    const Clock::time_point end = Clock::now() + 5s;
    while (read < expected && Clock::now() < end) {
        serveAndRead(10);
    }
    // At least as much, since read counts all bytes received, including any that are not part of
    // these events.
    EXPECT_GE(read, expected);
    std::size_t stuckRead = 0;
    bool closed = false;
    for (int i = 0; i < 500 && !closed; ++i) {
        std::string keys;
        WaitForSources(5, keys);
        char buffer[65536];
        ssize_t count = recv(stuck, buffer, sizeof buffer, MSG_DONTWAIT);
        // What was sent before the closing is still to be read, so the end shows only after that:
        // 0 for an orderly close, ECONNRESET for a reset. Both count as closed.
        closed = count == 0 || (count < 0 && errno == ECONNRESET);
        stuckRead += count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    EXPECT_TRUE(closed) << stuckRead;
    close(stuck);
    close(reader);
}

TEST_F(HttpServerTest, SaysWhyItCannotServe) {
    std::string reason;
    int port = 0;
    int held = 0;
    // The helper keeps a loopback port in use and stores its number in held, so opening the server
    // on that port must fail until holder is closed.
    const int holder = test::HoldLoopbackPort(held);
    ASSERT_GE(holder, 0);
    EXPECT_FALSE(OpenHttpServer("127.0.0.1", held, EchoService(), port, reason));
    EXPECT_EQ(reason, "Address already in use");
    close(holder);
    // Names under .invalid are reserved never to resolve. The wording comes from elsewhere and can
    // differ, so only its presence is checked.
    EXPECT_FALSE(OpenHttpServer("no.such.host.invalid", 0, EchoService(), port, reason));
    EXPECT_FALSE(reason.empty());
    UseHttpLibrary("libzorbix-no-such-library.so.1");
    EXPECT_FALSE(OpenHttpServer("127.0.0.1", 0, EchoService(), port, reason));
    // rfind from position 0 tests for a prefix: the message must begin with this text, and
    // whatever follows is left open.
    EXPECT_EQ(reason.rfind("HTTP library not available: libzorbix-no-such-library.so.1", 0), 0U)
        << reason;
}

} // namespace
} // namespace zorbix
