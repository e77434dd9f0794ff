#include "terminal/console_streams.h"
#include "terminal/console_text.h"
#include "terminal/terminal_testing.h"

namespace zorbix {

namespace {

struct ScriptState {
    std::string input;
    bool given = false; // the whole input has been read
    bool keysMayFollow = false;
    std::string output;
};

ScriptState script;

bool ReadScript(std::string& bytes) {
    if (script.given) {
        return false;
    }
    script.given = true;
    bytes.append(script.input);
    return !script.input.empty();
}

// Bytes not yet read are ready, and so is the end of a script, unless keys may still follow
// from elsewhere.
bool ScriptReady() {
    return (!script.given && !script.input.empty()) || !script.keysMayFollow;
}

void CollectOutput(std::string_view text) {
    script.output.append(text);
}

} // namespace

void UseScriptedConsole(std::string_view input, bool keysMayFollow) {
    script.input.assign(input);
    script.given = false;
    script.keysMayFollow = keysMayFollow;
    script.output.clear();
    UseConsoleStreams({-1, ReadScript, ScriptReady, CollectOutput});
}

std::string TakeConsoleOutput() {
    FlushConsole();
    std::string output;
    output.swap(script.output);
    return output;
}

} // namespace zorbix
