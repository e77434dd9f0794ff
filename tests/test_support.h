// Helpers shared by the tests: a clean universe and console, temporary folders, and runs of
// the real program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace zorbix::test {

// Every sector back to its state at the start of a run, warps freed.
void ResetUniverse();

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
    std::string output;
    int status = -1; // exit status, or 128 + signal number
};

// Runs build/zorbix in workDir with the arguments, the keys as its standard input and the
// extra NAME=value environment entries. DISPLAY, WAYLAND_DISPLAY and ZORBIX_PRINTER are
// removed from the environment unless given in env.
RunResult RunZorbix(const std::vector<std::string>& args, std::string_view keys,
                    const std::string& workDir, const std::vector<std::string>& env = {});

// The sample files shipped with the project.
std::string SamplePath(const std::string& name);

} // namespace zorbix::test
