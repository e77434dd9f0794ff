// One universe file per input: loaded into a fresh universe and, when it was taken, saved,
// loaded into another fresh universe and saved again; the two saved files must be equal.
#include "fuzz/fuzz_support.h"
#include "map/layout.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

using namespace zorbix;

namespace {

std::string workDir;

std::string WorkDir() {
    if (workDir.empty()) {
        // Every input is written once and saved twice: fuzz/run points TMPDIR at a folder
        // in memory where the machine has one.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zorbix-fuzz-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            fuzz::Fail("cannot make a work folder");
        }
        workDir = pattern;
        std::atexit([] {
            for (const char* name : {"input.Unv", "first.Unv", "second.Unv"}) {
                unlink((workDir + "/" + name).c_str());
            }
            rmdir(workDir.c_str());
        });
    }
    return workDir;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void Save(const std::string& path) {
    const bool saved = WriteUniverse(path, true);
    std::string said = TakeConsoleOutput();
    if (!saved || said != "Writing Universe to " + path + ".\n") {
        fuzz::Fail("the save of " + path + " said " + said);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string input = WorkDir() + "/input.Unv";
    std::string first = WorkDir() + "/first.Unv";
    std::string second = WorkDir() + "/second.Unv";
    {
        std::ofstream file(input, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }

    fuzz::FreshUniverse();
    bool recalculate = false;
    try {
        recalculate = LoadUniverse(input, true);
    } catch (const fuzz::FatalEnd& end) {
        // Only the start-up ends the run for a file that ends too early; a load never does.
        fuzz::Fail("a load ended the program with status " + std::to_string(end.status) +
                   " after " + TakeConsoleOutput());
    }
    std::string said = TakeConsoleOutput();
    fuzz::CheckUniverse();
    const std::string tooShort = "(2)Not enough data in file\n";
    bool saidTooShort = said.size() >= tooShort.size() &&
                        said.compare(said.size() - tooShort.size(), tooShort.size(), tooShort) == 0;
    if (saidTooShort != (LastUniverseLoad() == UniverseLoad::EndedEarly)) {
        fuzz::Fail("a file that ended too early was not told apart: " + said);
    }
    if (said != "Loading Universe from " + input + ".\n") {
        // Refused, for ending too early as for anything else: nothing of the file may have
        // reached the universe.
        if (recalculate || !fuzz::UniverseIsFresh()) {
            fuzz::Fail("a refused file changed the universe: " + said);
        }
        return 0;
    }
    if (recalculate) {
        RecalculateMap();
        TakeConsoleOutput();
    }
    Save(first);

    fuzz::FreshUniverse();
    if (LoadUniverse(first, true)) {
        fuzz::Fail("a saved file asked for a new layout");
    }
    said = TakeConsoleOutput();
    if (said != "Loading Universe from " + first + ".\n") {
        fuzz::Fail("a saved file was not taken: " + said);
    }
    fuzz::CheckUniverse();
    Save(second);
    if (ReadWhole(first) != ReadWhole(second)) {
        fuzz::Fail("saving what was loaded from a saved file gave another file");
    }
    return 0;
}
