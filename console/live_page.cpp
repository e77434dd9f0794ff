#include "console/live_page.h"

#include "console/page_files.h"
#include "console/question_options.h"
#include "console/run_end.h"
#include "console/whole_map.h"
#include "journal/loader.h"
#include "map/layout.h"
#include "map/svg_picture.h"
#include "reports/export_json.h"
#include "reports/questions.h"
#include "system/http_server.h"
#include "system/outside_text.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"

#include <algorithm>
#include <cstdint>

namespace zorbix {

namespace {

// What every answer carries: the page runs only its own script and style, loads nothing
// from elsewhere, and nothing of it is taken for another type or leaks where it came from.
constexpr std::string_view SecurityPolicy = "default-src 'none'; script-src 'self'; "
                                            "style-src 'self'; img-src 'self'; connect-src 'self'";

// Before a lost stream is opened again, milliseconds.
constexpr int StreamRetry = 1000;

// A document made from the universe, kept until the universe changes.
struct KeptDocument {
    std::uint64_t version = 0; // 0: never made
    std::string body;
};

struct LivePageState {
    ServeAddress where;
    int port = 0;
    bool open = false;
    // Counts the changes served, so that a page can tell whether what it shows is current.
    std::uint64_t version = 1;
    SectorNumber current = 1;
    KeptDocument map;
    KeptDocument universe;
};

LivePageState page;

// The address as a URL holds it.
std::string ShownAddress(const ServeAddress& where) {
    return where.address.find(':') != std::string::npos ? "[" + where.address + "]" : where.address;
}

char LowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string LowerCased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerCase);
    return lower;
}

bool IsPortNumber(std::string_view text, int& port) {
    if (text.empty() || text.size() > 5 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    port = std::stoi(std::string(text));
    return port <= 65535;
}

// A numeric address, which no name server can make point elsewhere.
bool IsAddressLiteral(std::string_view host) {
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
        });
    }
    return !host.empty() && std::all_of(host.begin(), host.end(),
                                        [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// The Host of a request must name the address served or localhost, so that a page
// elsewhere cannot reach this one through a name of its own that points here. A server on
// every address is reached by any of its numbers.
bool HostAllowed(std::string_view hostField) {
    if (hostField.empty()) {
        return true; // an HTTP/1.0 client; no browser sends a request without the field
    }
    std::string host = LowerCased(hostField);
    const std::size_t close = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    if (colon != std::string::npos && (close == std::string::npos || colon > close)) {
        host.erase(colon);
    }
    const std::string served = LowerCased(ShownAddress(page.where));
    if (host == served || host == "localhost") {
        return true;
    }
    const bool everyAddress = page.where.address == "0.0.0.0" || page.where.address == "::";
    return everyAddress && IsAddressLiteral(host);
}

HttpAnswer TextAnswer(int status, std::string_view text) {
    HttpAnswer answer;
    answer.status = status;
    answer.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    answer.body = std::string(text) + "\n";
    return answer;
}

HttpAnswer DocumentAnswer(std::string_view type, std::string body) {
    HttpAnswer answer;
    answer.headers = {{"Content-Type", std::string(type)}, {"Cache-Control", "no-store"}};
    answer.body = std::move(body);
    return answer;
}

const std::string& MapDocument() {
    if (page.map.version != page.version) {
        const SectorNumber ringed = HasMapPosition(page.current) ? page.current : SectorNumber{0};
        page.map.body = MapSvg(ringed, WholeMapTitles());
        page.map.version = page.version;
    }
    return page.map.body;
}

const std::string& UniverseDocument() {
    if (page.universe.version != page.version) {
        page.universe.body = UniverseJson();
        page.universe.version = page.version;
    }
    return page.universe.body;
}

std::string StateEvent(const std::vector<SectorNumber>& changed) {
    std::string data = "{\"version\": " + std::to_string(page.version) +
                       ", \"current\": " + std::to_string(page.current) + ", \"changed\": [";
    for (std::size_t i = 0; i < changed.size(); ++i) {
        data += (i == 0 ? "" : ", ") + std::to_string(changed[i]);
    }
    return "data: " + data + "]}\n\n";
}

HttpAnswer EventsAnswer() {
    HttpAnswer answer;
    answer.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-store"}};
    // The state as it stands, so that a page that comes back after a lost stream knows at
    // once whether it missed a change.
    answer.body = "retry: " + std::to_string(StreamRetry) + "\n" + StateEvent({});
    answer.eventStream = true;
    return answer;
}

// A question of the page: the query's names are the command line's options without their
// dashes, so that it is taken and checked by the same rules; the answer is always JSON.
HttpAnswer QueryAnswer(const HttpRequest& request) {
    std::vector<std::string> words = {"zorbix"};
    for (const auto& [name, value] : request.query) {
        const std::string option = "--" + name;
        if (!IsQuestionOption(option) || option == "--json") {
            return TextAnswer(400, "Not a part of a question: " + CleanedText(name));
        }
        words.push_back(option);
        if (option == "--unexplored") {
            if (!value.empty()) {
                return TextAnswer(400, "unexplored takes no value");
            }
        } else if (!value.empty()) {
            words.push_back(value);
        }
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    QuestionOptions options;
    for (int i = 1; i < argc; ++i) {
        if (!IsQuestionOption(argv[static_cast<std::size_t>(i)])) {
            return TextAnswer(400, "A value stands where a name is wanted: " +
                                       CleanedText(argv[static_cast<std::size_t>(i)]));
        }
        if (std::optional<std::string> problem =
                TakeQuestionOption(argc, argv.data(), i, options)) {
            return TextAnswer(400, *problem);
        }
    }
    if (options.option.empty()) {
        return TextAnswer(400, "A question is one of nearest, unexplored, routes, find and path");
    }
    if (std::optional<std::string> problem = QuestionOptionsProblem(options)) {
        return TextAnswer(400, *problem);
    }
    return DocumentAnswer("application/json", AnswerJson(AskQuestion(AskedQuestion(options))));
}

HttpAnswer AnswerRequest(const HttpRequest& request) {
    if (!HostAllowed(request.host)) {
        return TextAnswer(421, "Misdirected request: this page is served as " +
                                   ShownAddress(page.where) + " and localhost");
    }
    if (request.method != "GET" && request.method != "HEAD") {
        HttpAnswer answer = TextAnswer(405, "Only GET and HEAD are answered");
        answer.headers.emplace_back("Allow", "GET, HEAD");
        return answer;
    }
    for (const PageFile& file : PageFiles()) {
        if (request.path == file.path) {
            return DocumentAnswer(file.type, std::string(file.body));
        }
    }
    // The documents of the universe are tagged with the version they show.
    const std::string tag = "\"" + std::to_string(page.version) + "\"";
    if (request.path == "/map.svg") {
        HttpAnswer answer = DocumentAnswer("image/svg+xml", MapDocument());
        answer.headers.emplace_back("ETag", tag);
        return answer;
    }
    if (request.path == "/universe.json") {
        HttpAnswer answer = DocumentAnswer("application/json", UniverseDocument());
        answer.headers.emplace_back("ETag", tag);
        return answer;
    }
    if (request.path == "/query") {
        return QueryAnswer(request);
    }
    if (request.path == "/events") {
        return EventsAnswer();
    }
    return TextAnswer(404, "Not found");
}

} // namespace

bool TakeServeAddress(std::string_view text, ServeAddress& where) {
    ServeAddress taken;
    std::string_view port = text;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos || close == 1) {
            return false;
        }
        taken.address = std::string(text.substr(1, close - 1));
        port = text.substr(close + 2);
    } else if (const std::size_t colon = text.find(':'); colon != std::string_view::npos) {
        if (colon == 0 || text.find(':', colon + 1) != std::string_view::npos) {
            return false;
        }
        taken.address = std::string(text.substr(0, colon));
        port = text.substr(colon + 1);
    }
    if (!IsPortNumber(port, taken.port)) {
        return false;
    }
    where = taken;
    return true;
}

bool OpenLivePage(const ServeAddress& where) {
    page = LivePageState();
    page.where = where;
    HttpService service;
    service.answer = AnswerRequest;
    service.everyAnswer = {{"Content-Security-Policy", std::string(SecurityPolicy)},
                           {"X-Content-Type-Options", "nosniff"},
                           {"Referrer-Policy", "no-referrer"}};
    std::string reason;
    if (!OpenHttpServer(where.address, where.port, service, page.port, reason)) {
        ConsoleWriteLine("Couldn't serve at " + CleanedText(ShownAddress(where)) + ":" +
                         std::to_string(where.port) + ": " + CleanedText(reason));
        return false;
    }
    page.open = true;
    ConsoleWriteLine("Serving the map at http://" + CleanedText(ShownAddress(where)) + ":" +
                     std::to_string(page.port) + "/");
    return true;
}

void ServeLivePage(SectorNumber current) {
    if (!page.open) {
        return;
    }
    page.current = current;
    ++page.version; // what was loaded meanwhile
    AnswerHttpRequests();
}

void LivePageChanged(const std::vector<SectorNumber>& changed, SectorNumber current) {
    if (!page.open) {
        return;
    }
    if (changed.empty() && current == page.current) {
        return; // nothing the page shows
    }
    std::vector<SectorNumber> sectors = changed;
    std::sort(sectors.begin(), sectors.end());
    sectors.erase(std::unique(sectors.begin(), sectors.end()), sectors.end());
    page.current = current;
    ++page.version;
    SendToEventStreams(StateEvent(sectors));
}

void CloseLivePage() {
    if (page.open) {
        CloseHttpServer();
        page = LivePageState();
    }
}

int ServeUntilEnd() {
    // Only Enter or a signal ends the serving: a run started with no input to read goes on.
    KeepWaitingAfterInputEnds();
    // The player was where the journals' last display shows them.
    const SectorNumber last = LastDisplayRead().value_or(1);
    ServeLivePage(IsSectorNumber(last) ? last : SectorNumber{1});
    while (ReadKeyOrEnd() != EnterKey) {
    }
    CloseLivePage();
    return 0;
}

} // namespace zorbix
