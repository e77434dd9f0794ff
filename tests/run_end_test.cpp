#include "test_support.h"

#include "console/run_end.h"
#include "system/wait.h"
#include "terminal/console_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace zorbix {
namespace {

bool GraphicsCannotGoOn(RunEnd& end) {
    end = RunEnd{RunEndCause::GraphicsLost, 1,
                 "Display connection lost: test; the graphics "
                 "library cannot go on."};
    return true;
}

// A library that ends the process itself (Xlib after a broken display connection, where it
// cannot let the program go on) leaves its end with the console: the process's exit still
// says why and rescues the work, as the run's end would.
TEST(RunEndTest, AnEndThatALibraryForcesIsFinishedAsTheProcessExits) {
    const std::string dir = test::MakeTempDir();
    test::ChildResult child = test::InChild([&] {
        static std::string universe;
        universe = dir + "/u.Unv";
        const int said = open((dir + "/said").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(said, STDOUT_FILENO);
        BeginRun({[] { return true; }, []() -> const std::string& { return universe; }});
        AddInputSource({-1, nullptr, [](char&) { return false; }, GraphicsCannotGoOn});
        std::exit(1); // as the library does
        return std::string("the run went on");
    });
    EXPECT_EQ(child.status, 1);
    EXPECT_EQ(test::ReadFile(dir + "/said"),
              "Display connection lost: test; the graphics library cannot go on.\n"
              "Interrupted; universe saved to " +
                  dir + "/u.Unv.save.\n");
    EXPECT_TRUE(std::filesystem::exists(dir + "/u.Unv.save"));
}

} // namespace
} // namespace zorbix
