// Helpers shared by the tests: a clean universe and console, temporary folders, and runs of
// the real program.
#pragma once

#include "universe/universe.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zorbix::test {

// Every sector back to its state at the start of a run, warps freed.
void ResetUniverse();

// Adds a warp from `from` to each of the targets, in order.
void Warps(SectorNumber from, std::initializer_list<SectorNumber> targets);

// The targets of a warp list, in list order.
std::vector<SectorNumber> Targets(const WarpNode* list);

// The environment for a run of the program: this process's, without DISPLAY,
// WAYLAND_DISPLAY and ZORBIX_PRINTER, and with the NAME=value entries of `extra` in place of
// any of the same name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// In a child process: replaces it by build/zorbix with the arguments and the environment of
// ChildEnvironment(env), ended after a minute should it hang. Exits with 127 if it cannot.
[[noreturn]] void ExecZorbix(const std::vector<std::string>& args,
                             const std::vector<std::string>& env);

// A fresh universe (after InitUniverse), a scripted console with the given input and the
// report output open on the console.
class ConsoleTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Replaces the console's pending input.
    void Type(std::string_view keys);
    // What was written to the console (reports included) since the last call.
    std::string Output();
};

// A new empty folder, removed with everything in it at the end of the test program.
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

struct RunResult {
    std::string output; // standard output
    std::string errors; // standard error
    int status = -1;    // exit status, or 128 + signal number
};

// Runs build/zorbix in workDir with the arguments, the keys as its standard input and the
// extra NAME=value environment entries. DISPLAY, WAYLAND_DISPLAY and ZORBIX_PRINTER are
// removed from the environment unless given in env. With outputTo, standard output goes to
// that path (such as /dev/full) and is not given back.
RunResult RunProgram(const std::vector<std::string>& args, std::string_view keys,
                     const std::string& workDir, const std::vector<std::string>& env = {},
                     const std::string& outputTo = "");

// Runs build/zorbix in workDir with the key repeated without end on its standard input, and
// closes its standard output as soon as the text `until` has come out.
RunResult RunProgramEndless(const std::vector<std::string>& args, char key, std::string_view until,
                            const std::string& workDir);

// Runs work in a child process, so that what it changes (limits, the universe, the
// console) stays there, and gives back the text it returned and how the child ended (as
// RunResult's status).
struct ChildResult {
    std::string report;
    int status = -1;
};
ChildResult InChild(const std::function<std::string()>& work);

// A small journal for runs of the program: sector 1 warps one way to sector 2, which has a
// port of class 3 named Depot and warps to sector 3, never displayed.
extern const char* const TripJournal;

// The sample files shipped with the project.
std::string SamplePath(const std::string& name);

} // namespace zorbix::test
