// A web server that the program's one wait drives: it is one source of the wait, and every
// request is answered inside a look of it, so that no other thread runs the program's code
// and a slow client never holds up the rest. The HTTP library is opened at run time, when a
// server is first opened, so that a machine without it runs everything else.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbix {

// Names and values in order, of header fields or of a query.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;    // decoded, without the query
    HttpFields query;    // the query's names and values, decoded, in order
    std::string host;    // the Host header field; empty when there is none
    std::string version; // such as "HTTP/1.1"
};

struct HttpAnswer {
    int status = 200;
    HttpFields headers;
    std::string body;
    // The answer opens an event stream: the body is its first text, every text given to
    // SendToEventStreams follows, and the stream stays open until the client goes. To a
    // HEAD request it is answered as an empty body.
    bool eventStream = false;
};

struct HttpLimits {
    unsigned connections = 64;      // open at once; more are refused
    std::size_t headerBytes = 8192; // the request line and header fields; more: status 431
    std::chrono::milliseconds requestTime{10000};   // for a whole request to come
    std::chrono::milliseconds streamComment{15000}; // between the comments that keep streams open
    std::size_t streamBacklog = 64 * 1024; // unsent on one event stream; more: it is closed
};

struct HttpService {
    HttpAnswer (*answer)(const HttpRequest& request) = nullptr;
    HttpFields everyAnswer; // header fields of every answer, the server's own ones too
    HttpLimits limits;
};

// The HTTP library's file, opened with the first server.
constexpr const char* HttpLibrary = "libmicrohttpd.so.12";

// Loads the HTTP library, binds the address (numeric, or a name; port 0: any free port)
// and sets the server up, not yet answering. Gives the port bound; false with the reason
// when a step fails.
bool OpenHttpServer(const std::string& address, int port, const HttpService& service,
                    int& boundPort, std::string& reason);
// The server joins the wait, and answers from now on.
void AnswerHttpRequests();
// Appends the text to every open event stream.
void SendToEventStreams(std::string_view text);
std::size_t OpenEventStreams();
// Closes every connection and the server; the wait no longer has it.
void CloseHttpServer();

} // namespace zorbix
