/*
 * Serves HTTP from inside the program's own wait, through libmicrohttpd loaded at run time.
 * Opening makes the socket and starts the library without a thread of its own, so requests move
 * only when the library is run from a look of the wait or from a send. A request is passed to the
 * service's answer function; its answer goes back whole, or becomes an event stream that later
 * sends append to. One epoll descriptor joins the library's descriptor with the idle streams. All
 * state lies in one global, which the library's callbacks change too.
 */
#include "system/http_server.h"
#include "system/http_server_testing.h"

#include "system/shared_library.h"
#include "system/wait.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <list>
#include <netdb.h>
#include <netinet/in.h>
#include <optional>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <unordered_map>

#ifdef ZORBIX_HAVE_MICROHTTPD
#include <microhttpd.h>
#endif

namespace zorbix {

namespace {

using Clock = std::chrono::steady_clock;

#ifdef ZORBIX_HAVE_MICROHTTPD

// One open event stream: what it has yet to hand to the library, and whether the library
// has it set aside until there is more.
struct EventStream {
    MHD_Connection* connection = nullptr;
    // The library owns this socket; it is only watched and shut down here, not closed. It is
    // copied from the connection's entry when the stream opens.
    int descriptor = -1;
    std::string pending;
    std::size_t sent = 0; // of pending, already handed over
    // While this is set, the descriptor is also registered in server.events; the two change
    // together in ReadStream and Resume.
    bool suspended = false;
    bool dropped = false; // to be closed: too far behind, or its client gone
};

// One client connection: when its request began and whether it has come whole.
struct ClientConnection {
    int descriptor = -1;
    // Set when the connection opens and again when a request completes, so an idle kept connection
    // uses up the time of its next request.
    Clock::time_point since;
    bool requestTaken = false;
    // Keeps a connection that was shut down from being shut again, and its past deadline from
    // shortening the wait, until the library reports it closed.
    bool cutOff = false;
    std::size_t uriBytes = 0; // of the request line, as sent
};

// The library's functions, taken from it; the header only lends the types.
struct HttpLibraryFunctions {
    decltype(&MHD_start_daemon) startDaemon = nullptr;
    decltype(&MHD_stop_daemon) stopDaemon = nullptr;
    decltype(&MHD_run) run = nullptr;
    decltype(&MHD_get_timeout) getTimeout = nullptr;
    decltype(&MHD_get_daemon_info) getDaemonInfo = nullptr;
    decltype(&MHD_get_connection_info) getConnectionInfo = nullptr;
    decltype(&MHD_get_connection_values) getConnectionValues = nullptr;
    decltype(&MHD_lookup_connection_value) lookupConnectionValue = nullptr;
    decltype(&MHD_create_response_from_buffer) responseFromBuffer = nullptr;
    decltype(&MHD_create_response_from_callback) responseFromCallback = nullptr;
    decltype(&MHD_add_response_header) addResponseHeader = nullptr;
    decltype(&MHD_queue_response) queueResponse = nullptr;
    decltype(&MHD_destroy_response) destroyResponse = nullptr;
    decltype(&MHD_suspend_connection) suspendConnection = nullptr;
    decltype(&MHD_resume_connection) resumeConnection = nullptr;
    decltype(&MHD_set_connection_option) setConnectionOption = nullptr;
};

#endif

struct HttpServerState {
    std::string libraryName = HttpLibrary;
    bool loadTried = false;
    // Empty after a try means that the library is loaded; LoadLibrary answers later calls from it.
    std::string loadFailure;
    SharedLibrary library;
#ifdef ZORBIX_HAVE_MICROHTTPD
    HttpLibraryFunctions call;
    MHD_Daemon* daemon = nullptr;
    // A list, because the address of each element is handed to the library and to epoll and must
    // stay the same while other streams come and go.
    std::list<EventStream> streams;
    std::unordered_map<MHD_Connection*, ClientConnection> connections;
#endif
    HttpService service;
    // Held here only until the daemon starts; after that it is -1, so that the socket is not
    // closed twice.
    int listening = -1;
    // The one descriptor the wait watches: the library's own and the set-aside streams.
    int events = -1;
    int libraryEvents = -1;
    int source = -1;
    // Shared by all streams: any send moves it forward, so comments go out only after a quiet
    // spell.
    Clock::time_point nextComment;
};

HttpServerState server;

#ifdef ZORBIX_HAVE_MICROHTTPD

// A moment already past gives 0, and parts of a millisecond are dropped: 2.7 ms left gives 2. The
// upper bound keeps the value within an int.
int MillisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1LL << 30));
}

// A negative within means no limit yet: (-1, 500) gives 500 and (200, 500) gives 200. The other
// value must not be negative, or it would win as the smaller one.
int EarlierWithin(int within, int other) {
    return within < 0 ? other : std::min(within, other);
}

void CloseDescriptor(int& descriptor) {
    if (descriptor >= 0) {
        close(descriptor);
        descriptor = -1;
    }
}

// The first address of the name that takes a listening socket at the port.
int Listen(const std::string& address, int port, std::string& reason) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | AI_ADDRCONFIG;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    const int failure = getaddrinfo(address.c_str(), service.c_str(), &hints, &found);
    if (failure != 0) {
        reason = failure == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(failure);
        return -1;
    }
    int listening = -1;
    // Tries the addresses in the resolver's order until one can be bound and listened on. When
    // none can, the reason left is that of the last one tried.
    for (addrinfo* candidate = found; candidate != nullptr && listening < 0;
         candidate = candidate->ai_next) {
        int socketNumber =
            socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socketNumber < 0) {
            reason = std::strerror(errno);
            continue;
        }
        // Lets a restarted program bind the port again while connections of its earlier run still
        // linger in the system.
        const int yes = 1;
        setsockopt(socketNumber, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (bind(socketNumber, candidate->ai_addr, candidate->ai_addrlen) != 0 ||
            listen(socketNumber, SOMAXCONN) != 0) {
            reason = std::strerror(errno);
            close(socketNumber);
            continue;
        }
        listening = socketNumber;
    }
    freeaddrinfo(found);
    return listening;
}

// Asks the system for the port in use, which differs from the one requested when that was 0. Gives
// -1 when it cannot be told.
int BoundPort(int listening) {
    sockaddr_storage bound{};
    socklen_t size = sizeof bound;
    if (getsockname(listening, reinterpret_cast<sockaddr*>(&bound), &size) != 0) {
        return -1;
    }
    if (bound.ss_family == AF_INET6) {
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port);
    }
    return ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
}

template <typename Function> bool Take(Function& function, const char* name) {
    if (!TakeFunction(server.library, function, name)) {
        server.loadFailure = "HTTP library " + server.libraryName + " lacks " + name;
        return false;
    }
    return true;
}

// Tries once and remembers the outcome, good or bad, until UseHttpLibrary names a library again.
// The first function found missing ends the chain, so the failure names that one; the library is
// then closed and every pointer reset, leaving none that points into it.
bool LoadLibrary() {
    if (server.loadTried) {
        return server.loadFailure.empty();
    }
    server.loadTried = true;
    std::string why;
    if (!OpenSharedLibrary(server.library, server.libraryName, why)) {
        server.loadFailure = "HTTP library not available: " + why;
        return false;
    }
    HttpLibraryFunctions& call = server.call;
    if (!Take(call.startDaemon, "MHD_start_daemon") || !Take(call.stopDaemon, "MHD_stop_daemon") ||
        !Take(call.run, "MHD_run") || !Take(call.getTimeout, "MHD_get_timeout") ||
        !Take(call.getDaemonInfo, "MHD_get_daemon_info") ||
        !Take(call.getConnectionInfo, "MHD_get_connection_info") ||
        !Take(call.getConnectionValues, "MHD_get_connection_values") ||
        !Take(call.lookupConnectionValue, "MHD_lookup_connection_value") ||
        !Take(call.responseFromBuffer, "MHD_create_response_from_buffer") ||
        !Take(call.responseFromCallback, "MHD_create_response_from_callback") ||
        !Take(call.addResponseHeader, "MHD_add_response_header") ||
        !Take(call.queueResponse, "MHD_queue_response") ||
        !Take(call.destroyResponse, "MHD_destroy_response") ||
        !Take(call.suspendConnection, "MHD_suspend_connection") ||
        !Take(call.resumeConnection, "MHD_resume_connection") ||
        !Take(call.setConnectionOption, "MHD_set_connection_option")) {
        CloseSharedLibrary(server.library);
        call = HttpLibraryFunctions{};
        return false;
    }
    return true;
}

// A set-aside stream is watched for its client's going, which the library does not see
// while the stream is set aside.
void WatchStream(EventStream& stream, bool watched) {
    if (watched) {
        epoll_event event{};
        event.events = EPOLLRDHUP;
        // The stream's address tells ServerLook whose client has gone; the library's own
        // descriptor is registered with a null pointer instead.
        event.data.ptr = &stream;
        epoll_ctl(server.events, EPOLL_CTL_ADD, stream.descriptor, &event);
    } else {
        epoll_ctl(server.events, EPOLL_CTL_DEL, stream.descriptor, nullptr);
    }
}

// Does nothing for a stream that is not set aside, so callers need not check. The watch ends
// first, as the library sees the client's going by itself once it has the connection back.
void Resume(EventStream& stream) {
    if (stream.suspended) {
        stream.suspended = false;
        WatchStream(stream, false);
        server.call.resumeConnection(stream.connection);
    }
}

// A stream too far behind, or whose client has gone, is closed: the library ends it at its
// next turn, and shutting the socket makes that turn come even when the client reads
// nothing.
void DropStream(EventStream& stream) {
    if (stream.dropped) {
        return;
    }
    stream.dropped = true;
    // What the client has not taken is thrown away with the connection, not kept in the
    // system's buffers for a client that may never read it.
    const linger abort{1, 0};
    setsockopt(stream.descriptor, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    shutdown(stream.descriptor, SHUT_RDWR);
    // The dropped mark is already set, so when the library next asks for bytes ReadStream ends the
    // stream instead of sending what is pending.
    Resume(stream);
}

// Called by the library when it can send more. It gives pending bytes, ends a dropped stream with
// an error, or sets the connection aside when nothing is left.
ssize_t ReadStream(void* context, std::uint64_t /*position*/, char* buffer, std::size_t room) {
    auto& stream = *static_cast<EventStream*>(context);
    if (stream.dropped) {
        return MHD_CONTENT_READER_END_WITH_ERROR;
    }
    if (stream.sent == stream.pending.size()) {
        stream.pending.clear();
        stream.sent = 0;
        // Set aside until there is more to send, so that an idle stream costs nothing.
        stream.suspended = true;
        server.call.suspendConnection(stream.connection);
        WatchStream(stream, true);
        // Zero means no bytes for now. Without the suspension above, the library would keep asking
        // and the wait would spin.
        return 0;
    }
    // With 5000 bytes pending and room for 4096, the first call hands over 4096 and the second
    // 904; the third finds sent equal to the size and empties the buffer.
    const std::size_t count = std::min(room, stream.pending.size() - stream.sent);
    stream.pending.copy(buffer, count, stream.sent);
    stream.sent += count;
    return static_cast<ssize_t>(count);
}

// The library calls this when it frees the response. The watch must go before the element does, or
// epoll would hold the address of a stream that no longer exists.
void StreamEnded(void* context) {
    auto* ended = static_cast<EventStream*>(context);
    if (ended->suspended) {
        WatchStream(*ended, false);
    }
    server.streams.remove_if([ended](const EventStream& stream) { return &stream == ended; });
}

MHD_Result AddField(void* context, MHD_ValueKind /*kind*/, const char* name, const char* value) {
    // A query argument without "=" comes with a null value and is kept as an empty one.
    static_cast<HttpFields*>(context)->emplace_back(name != nullptr ? name : "",
                                                    value != nullptr ? value : "");
    return MHD_YES;
}

std::size_t HeaderBytes(MHD_Connection* connection, const ClientConnection& client,
                        std::string_view method, std::string_view version) {
    HttpFields headers;
    server.call.getConnectionValues(connection, MHD_HEADER_KIND, AddField, &headers);
    // The request line: the method, the address and the version, two blanks and its end.
    std::size_t bytes = method.size() + client.uriBytes + version.size() + 4;
    for (const auto& [name, value] : headers) {
        bytes += name.size() + value.size() + 4; // ": " and the line end
    }
    return bytes + 2; // the empty line that ends them
}

bool Queue(MHD_Connection* connection, const HttpAnswer& answer, MHD_Response* response) {
    for (const auto& [name, value] : server.service.everyAnswer) {
        server.call.addResponseHeader(response, name.c_str(), value.c_str());
    }
    for (const auto& [name, value] : answer.headers) {
        server.call.addResponseHeader(response, name.c_str(), value.c_str());
    }
    const MHD_Result queued =
        server.call.queueResponse(connection, static_cast<unsigned>(answer.status), response);
    // Gives up this side's reference; a queued response lives on until the library has sent it. If
    // queueing failed, this frees the response at once, and for a stream StreamEnded then removes
    // its element.
    server.call.destroyResponse(response);
    return queued == MHD_YES;
}

// The library calls this more than once for a request. A context that is not null marks the later
// calls, and setting the upload size to 0 tells the library that the body bytes are used up.
MHD_Result Answer(void* /*context*/, MHD_Connection* connection, const char* url,
                  const char* method, const char* version, const char* /*upload*/,
                  std::size_t* uploadSize, void** requestContext) {
    // Only the first call of a request answers; a body that comes with it is not read.
    if (*requestContext != nullptr) {
        *uploadSize = 0;
        return MHD_YES;
    }
    *requestContext = connection;
    auto client = server.connections.find(connection);
    if (client != server.connections.end()) {
        // From here the request's time no longer counts, so a slow answer or a long stream is not
        // cut off; RequestDone starts it again.
        client->second.requestTaken = true;
    }
    HttpAnswer answer;
    const bool head = std::strcmp(method, "HEAD") == 0;
    // A head of exactly the limit still passes. One above it is answered with 431 and never
    // reaches the service.
    if (client != server.connections.end() &&
        HeaderBytes(connection, client->second, method, version) >
            server.service.limits.headerBytes) {
        answer.status = 431;
        answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
        answer.body = "Request header fields too large\n";
    } else {
        HttpRequest request;
        request.method = method;
        request.path = url;
        request.version = version;
        server.call.getConnectionValues(connection, MHD_GET_ARGUMENT_KIND, AddField,
                                        &request.query);
        const char* host = server.call.lookupConnectionValue(connection, MHD_HEADER_KIND, "Host");
        request.host = host != nullptr ? host : "";
        answer = server.service.answer(request);
    }
    // HEAD wants headers only, so it takes the plain path below even when the service answers with
    // a stream.
    if (answer.eventStream && !head) {
        // With no stream open the time of the next comment may be long past; the first stream
        // starts it afresh.
        if (server.streams.empty()) {
            server.nextComment = Clock::now() + server.service.limits.streamComment;
        }
        EventStream& stream = server.streams.emplace_back();
        stream.connection = connection;
        stream.descriptor = client != server.connections.end() ? client->second.descriptor : -1;
        // The answer's body becomes the first bytes of the stream.
        stream.pending = std::move(answer.body);
        // A stream is held open by its comments, not by the connection's time.
        server.call.setConnectionOption(connection, MHD_CONNECTION_OPTION_TIMEOUT, 0U);
        MHD_Response* response = server.call.responseFromCallback(MHD_SIZE_UNKNOWN, 4096,
                                                                  ReadStream, &stream, StreamEnded);
        return Queue(connection, answer, response) ? MHD_YES : MHD_NO;
    }
    // The library must copy the body, because answer is gone when this function returns while the
    // sending may go on later.
    MHD_Response* response = server.call.responseFromBuffer(answer.body.size(), answer.body.data(),
                                                            MHD_RESPMEM_MUST_COPY);
    return Queue(connection, answer, response) ? MHD_YES : MHD_NO;
}

void* RequestBegins(void* /*context*/, const char* uri, MHD_Connection* connection) {
    auto client = server.connections.find(connection);
    if (client != server.connections.end()) {
        client->second.uriBytes = std::strlen(uri);
    }
    // The library takes this value as the request's first context; it must be null, or Answer
    // would take its first call for a later one.
    return nullptr;
}

// A connection over the limit is closed at once. The library's own limit would leave it
// waiting unanswered until another one closes.
MHD_Result Admit(void* /*context*/, const sockaddr* /*address*/, socklen_t /*size*/) {
    // The daemon is started with room for one connection more than the limit, so that the extra
    // one gets as far as this refusal. With a limit of 10, the eleventh is turned away here.
    return server.connections.size() < server.service.limits.connections ? MHD_YES : MHD_NO;
}

void RequestDone(void* /*context*/, MHD_Connection* connection, void** /*requestContext*/,
                 MHD_RequestTerminationCode /*why*/) {
    auto client = server.connections.find(connection);
    if (client != server.connections.end()) {
        // The next request on a kept connection has its own time.
        client->second.since = Clock::now();
        client->second.requestTaken = false;
    }
}

void ConnectionNews(void* /*context*/, MHD_Connection* connection, void** /*socketContext*/,
                    MHD_ConnectionNotificationCode what) {
    if (what == MHD_CONNECTION_NOTIFY_CLOSED) {
        server.connections.erase(connection);
        return;
    }
    // Entries are made only here and erased on closing, so the size of the map is the number of
    // open connections that Admit compares.
    ClientConnection& client = server.connections[connection];
    client.since = Clock::now();
    const MHD_ConnectionInfo* info =
        server.call.getConnectionInfo(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    client.descriptor = info != nullptr ? info->connect_fd : -1;
}

// A request that has not come whole in its time is cut off, however slowly its bytes still
// trickle in; the library's own time only counts from the last byte.
int CutOffLateRequests() {
    const Clock::time_point now = Clock::now();
    int within = -1;
    for (auto& [connection, client] : server.connections) {
        if (client.requestTaken || client.cutOff) {
            continue;
        }
        const Clock::time_point due = client.since + server.service.limits.requestTime;
        if (due <= now) {
            client.cutOff = true;
            // Shutting the socket makes the library notice the end and close the connection
            // itself; the entry stays until ConnectionNews removes it.
            shutdown(client.descriptor, SHUT_RDWR);
        } else {
            within = EarlierWithin(within, MillisecondsUntil(due));
        }
    }
    return within;
}

void SendComments() {
    if (server.streams.empty()) {
        return;
    }
    if (Clock::now() >= server.nextComment) {
        // A line that starts with a colon is a comment in an event stream, which clients ignore.
        // It keeps the connection in use, and for a client that has stopped reading it adds to the
        // backlog until the stream is dropped.
        SendToEventStreams(":\n\n");
    }
}

// Gives the milliseconds until the earliest of the library's own timeout, a request's deadline and
// the next comment, or -1 when none of them is due.
int ServerLookWithin() {
    int within = -1;
    MHD_UNSIGNED_LONG_LONG libraryWithin = 0;
    if (server.call.getTimeout(server.daemon, &libraryWithin) == MHD_YES) {
        within = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(libraryWithin, 1U << 30));
    }
    for (const auto& [connection, client] : server.connections) {
        // The same test as in CutOffLateRequests. Counting a connection which that function skips
        // would give 0 for a deadline long past, and the wait would never rest.
        if (!client.requestTaken && !client.cutOff) {
            within = EarlierWithin(
                within, MillisecondsUntil(client.since + server.service.limits.requestTime));
        }
    }
    if (!server.streams.empty()) {
        within = EarlierWithin(within, MillisecondsUntil(server.nextComment));
    }
    return within;
}

bool ServerLook(char& /*key*/) {
    epoll_event ready[16];
    int count = 0;
    while ((count = epoll_wait(server.events, ready, 16, 0)) > 0) {
        bool libraryReady = false;
        for (int i = 0; i < count; ++i) {
            if (ready[i].data.ptr == nullptr) {
                libraryReady = true;
            } else {
                // Only the client's going is watched for on a stream, so any event on it means
                // that it can be dropped.
                DropStream(*static_cast<EventStream*>(ready[i].data.ptr));
            }
        }
        // The library's descriptor stays ready until the library runs, so looping on after seeing
        // it would not end. Another round is needed only when streams alone filled the array.
        if (libraryReady || count < 16) {
            break;
        }
    }
    CutOffLateRequests();
    SendComments();
    // Runs even when no descriptor was ready, since the library's own timeouts must be handled
    // too. Coming last, it also deals with the sockets just shut down.
    server.call.run(server.daemon);
    return false;
}

#endif

} // namespace

void UseHttpLibrary(const std::string& name) {
    server.libraryName = name;
    server.loadTried = false;
    server.loadFailure.clear();
}

#ifdef ZORBIX_HAVE_MICROHTTPD

// Closes a server that is already open first, even if the new one then fails. A successful open
// only listens: clients wait in the system's queue until AnswerHttpRequests joins the server to
// the wait.
bool OpenHttpServer(const std::string& address, int port, const HttpService& service,
                    int& boundPort, std::string& reason) {
    CloseHttpServer();
    if (!LoadLibrary()) {
        reason = server.loadFailure;
        return false;
    }
    server.service = service;
    server.listening = Listen(address, port, reason);
    if (server.listening < 0) {
        return false;
    }
    boundPort = BoundPort(server.listening);
    const HttpLimits& limits = service.limits;
    // The library counts whole seconds and takes 0 as no timeout, so the time is rounded up and
    // kept at 1 or more: 1500 ms gives 2.
    const auto idleSeconds = static_cast<unsigned>(std::max<long long>(
        1, std::chrono::ceil<std::chrono::seconds>(limits.requestTime).count()));
    // The options are variadic arguments, which the compiler does not convert to the type the
    // library reads; hence the explicit size_t for the memory limit.
    server.daemon = server.call.startDaemon(
        MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME, 0, Admit, nullptr, Answer, nullptr,
        MHD_OPTION_LISTEN_SOCKET, server.listening, MHD_OPTION_CONNECTION_LIMIT,
        limits.connections + 1, MHD_OPTION_CONNECTION_TIMEOUT, idleSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<std::size_t>(32 * 1024),
        MHD_OPTION_URI_LOG_CALLBACK, RequestBegins, nullptr, MHD_OPTION_NOTIFY_COMPLETED,
        RequestDone, nullptr, MHD_OPTION_NOTIFY_CONNECTION, ConnectionNews, nullptr,
        MHD_OPTION_END);
    if (server.daemon != nullptr) {
        server.listening = -1; // the library's from now on, closed with it
    }
    const MHD_DaemonInfo* info =
        server.daemon != nullptr
            ? server.call.getDaemonInfo(server.daemon, MHD_DAEMON_INFO_EPOLL_FD)
            : nullptr;
    server.events = epoll_create1(EPOLL_CLOEXEC);
    if (info == nullptr || server.events < 0) {
        reason = server.daemon == nullptr ? "the HTTP library could not start its server"
                                          : "the HTTP library gave no descriptor to wait on";
        CloseHttpServer();
        return false;
    }
    server.libraryEvents = info->epoll_fd;
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.ptr = nullptr;
    epoll_ctl(server.events, EPOLL_CTL_ADD, server.libraryEvents, &event);
    return true;
}

void AnswerHttpRequests() {
    // Joins the wait once; further calls, or a call with no server open, do nothing.
    if (server.daemon != nullptr && server.source < 0) {
        server.source = AddInputSource({server.events, ServerLookWithin, ServerLook});
    }
}

void SendToEventStreams(std::string_view text) {
    server.nextComment = Clock::now() + server.service.limits.streamComment;
    bool resumed = false;
    for (EventStream& stream : server.streams) {
        if (stream.dropped) {
            continue;
        }
        // Counts only what the library has not taken yet. With a backlog of 1000, 900 pending and
        // 200 of them sent, a text of 300 just fits, while one of 400 makes 1100 and drops the
        // stream.
        if (stream.pending.size() - stream.sent + text.size() >
            server.service.limits.streamBacklog) {
            DropStream(stream);
            resumed = true;
            continue;
        }
        stream.pending.append(text);
        // Must be noted before Resume clears the flag.
        resumed = resumed || stream.suspended;
        Resume(stream);
    }
    // What was resumed goes out now, not at the next wait.
    if (resumed) {
        // Run after the loop, not inside it: running can end streams and remove them from the list
        // being walked.
        server.call.run(server.daemon);
    }
}

std::size_t OpenEventStreams() {
    // Dropped streams stay in the list until the library ends them, and are not counted.
    return static_cast<std::size_t>(
        std::count_if(server.streams.begin(), server.streams.end(),
                      [](const EventStream& stream) { return !stream.dropped; }));
}

// May be called at any time, also after a failed open. The source goes first, so that no look
// reaches a server being taken down.
void CloseHttpServer() {
    if (server.source >= 0) {
        RemoveInputSource(server.source);
        server.source = -1;
    }
    if (server.daemon != nullptr) {
        // The library must not be stopped with connections set aside.
        for (EventStream& stream : server.streams) {
            stream.dropped = true;
            Resume(stream);
        }
        // Stopping calls StreamEnded and ConnectionNews for what is still open, so the lists are
        // cleared and the epoll descriptor closed only afterwards.
        server.call.stopDaemon(server.daemon);
        server.daemon = nullptr;
    }
    server.streams.clear();
    server.connections.clear();
    CloseDescriptor(server.events);
    CloseDescriptor(server.listening);
    // Only forgotten, not closed: this descriptor belongs to the library and goes with its daemon.
    server.libraryEvents = -1;
}

#else

// Without the library's header at build time, opening fails with this reason and the other
// functions do nothing, so callers need no condition of their own.
bool OpenHttpServer(const std::string&, int, const HttpService&, int&, std::string& reason) {
    reason = "the web page is not built into this program";
    return false;
}

void AnswerHttpRequests() {}

void SendToEventStreams(std::string_view) {}

std::size_t OpenEventStreams() {
    return 0;
}

void CloseHttpServer() {}

#endif

} // namespace zorbix
