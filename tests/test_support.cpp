/*
 * Lets tests drive the program from outside and from within. For outside runs, a forked child
 * redirects its input and output to files, pipes or a pseudo-terminal and then becomes the program
 * through ExecZorbix, while the parent feeds keys, gathers output and turns the wait status into a
 * number: the exit code, or 128 plus the signal. A child that cannot set itself up exits with 126,
 * and one that cannot start its program with 127. For tests within this process, the console
 * fixture rebuilds the shared Universe and scripts the keys. The rest are helpers for temporary
 * folders, environment variables, PNG pictures and loopback sockets; folders from MakeTempDir go
 * on one shared list that is emptied as the process exits.
 */
#include "test_support.h"
#include "write_calls.h"

#include "reports/report_output.h"
#include "system/ending.h"
#include "terminal/terminal_testing.h"
#include "universe/universe.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utmp.h>

extern char** environ;

namespace zorbix::test {

namespace {

std::vector<std::string>& TempDirs() {
    // Never destroyed: the cleanup below runs at exit and must still find the list.
    static auto* dirs = new std::vector<std::string>;
    return *dirs;
}

// Only the process that made the folders removes them: a death test's child also runs the
// exit-time cleanup and must not take the folders from under its parent.
struct TempDirCleanup {
    // Taken while the static object below is built at program start. A forked child inherits this
    // stored number but has a different getpid(), which is how the destructor tells them apart.
    pid_t owner = getpid();
    ~TempDirCleanup() {
        if (getpid() != owner) {
            return;
        }
        for (const std::string& dir : TempDirs()) {
            // Errors are swallowed because this runs in a destructor at exit, where a throw would
            // end the process.
            std::error_code ignored;
            // A test may have taken rights off its folder, and without write and search rights the
            // folder could not be emptied.
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(dir, ignored);
        }
    }
} tempDirCleanup;

} // namespace

long WriteCallsSoFar() {
    return WriteCallsOf("/proc/self/io");
}

void ResetUniverse() {
    for (SectorRecord& sector : Universe) {
        // The warps are released before the record is overwritten, because the assignment replaces
        // the fields they are reached through.
        FreeWarps(sector);
        sector = SectorRecord{};
    }
    // A run starts with entry 0 at port class 0, the all-zero record no reset touches.
    Universe[0].portClass = 0;
}

void Warps(SectorNumber from, std::initializer_list<SectorNumber> targets) {
    for (SectorNumber target : targets) {
        AddWarp(Universe[from], target);
    }
}

// Links run one way: Chain(1, 4) adds 1 to 2, 2 to 3 and 3 to 4. Nothing is added when first is
// not below last.
void Chain(SectorNumber first, SectorNumber last) {
    for (SectorNumber sector = first; sector < last; ++sector) {
        AddWarp(Universe[sector], static_cast<SectorNumber>(sector + 1));
    }
}

// Builds an argv as main would get it, with a program name in front. The pointers lead into the
// strings of args, so args must not change once they are collected.
TakenArguments TakeCommandLine(std::vector<std::string> args) {
    args.insert(args.begin(), "zorbix");
    std::vector<char*> argv;
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    // The closing null is part of argv but not of the count, which is taken from args.
    argv.push_back(nullptr);
    TakenArguments taken;
    // Standard error is captured just around the call, so that the messages can be checked along
    // with the status.
    testing::internal::CaptureStderr();
    taken.status = TakeArguments(static_cast<int>(args.size()), argv.data(), taken.arguments);
    taken.errors = testing::internal::GetCapturedStderr();
    return taken;
}

std::vector<SectorNumber> Targets(const WarpNode* list) {
    std::vector<SectorNumber> targets;
    for (const WarpNode* node = list; node != nullptr; node = node->next) {
        targets.push_back(node->target);
    }
    return targets;
}

// Starts from this process's environment and lets extra change it: "NAME=x" replaces or adds the
// variable, "NAME=" sets it to nothing, and a bare "NAME" removes it.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        // These three are dropped even when extra does not name them, so a run sees them just when
        // a test passes them in.
        bool replaced = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "ZORBIX_PRINTER";
        for (const std::string& given : extra) {
            // The "=" is part of the comparison so that a longer name is not mistaken for this
            // one: "PATHS=x" must not remove PATH.
            replaced = replaced || given.rfind(name + "=", 0) == 0 || given == name;
        }
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    for (const std::string& given : extra) {
        // A bare name has done its work in the loop above by keeping the inherited entry out.
        if (given.find('=') != std::string::npos) {
            environment.push_back(given);
        }
    }
    return environment;
}

namespace {

// A test whose script of keys runs out would otherwise end the test program with status 0
// (the run's end at the end of input), the rest of it unrun and counted as passed.
bool inConsoleTest = false;

void InputRanOutInATest() {
    // Both conditions matter: an exit outside a console test, or one with keys still left, passes
    // through. The abort turns the exit into a death by signal, which cannot be taken for success.
    if (inConsoleTest && InputEnded()) {
        std::fputs("The test's keys ran out: the input ended.\n", stderr);
        std::abort();
    }
}

} // namespace

// Clears the universe before InitUniverse fills it, so nothing is carried over from an earlier
// test. The exit handler is registered through a static, once for the process however many tests
// run; the flag switches it on for each test.
void ConsoleTest::SetUp() {
    ResetUniverse();
    InitUniverse();
    UseScriptedConsole("");
    // The run's end now ends the process itself: the guard looks as the process exits.
    static const bool guarded = std::atexit(InputRanOutInATest) == 0;
    (void)guarded;
    inConsoleTest = true;
    OpenReportOutput();
}

void ConsoleTest::TearDown() {
    // Cleared first, so that an exit from here on is no longer taken for keys running out.
    inConsoleTest = false;
    CloseReportOutput();
    ResetUniverse();
}

void ConsoleTest::Type(std::string_view keys) {
    UseScriptedConsole(keys);
}

std::string ConsoleTest::Output() {
    return TakeConsoleOutput();
}

// Puts back what Set recorded. An entry without a value stands for a variable that was not set
// before, so it is removed rather than set to an empty text.
EnvironmentGuard::~EnvironmentGuard() {
    for (auto& [name, value] : saved_) {
        if (value) {
            setenv(name.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name.c_str());
        }
    }
}

// Records the old value just the first time a name is set. With X=a, Set(X, b) and then Set(X, c)
// still leave "a" recorded, so the destructor returns to the state before the guard. A null value
// removes the variable.
void EnvironmentGuard::Set(const char* name, const char* value) {
    bool kept = false;
    for (const auto& entry : saved_) {
        kept = kept || entry.first == name;
    }
    if (!kept) {
        const char* old = std::getenv(name);
        // The old value is copied into a string here because the pointer from getenv may stop
        // being valid once setenv changes the variable.
        saved_.emplace_back(name, old != nullptr ? std::optional<std::string>(old) : std::nullopt);
    }
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
}

// The name goes into the shell line unquoted, so it has to be one plain word.
bool HaveCommand(const std::string& name) {
    return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Gathers standard output; standard error is not part of it unless the command line redirects it
// with 2>&1. The status is -1 when the shell was ended by a signal.
ShellResult RunShell(const std::string& commandLine) {
    ShellResult result;
    std::FILE* pipe = popen(commandLine.c_str(), "r");
    if (pipe == nullptr) {
        ADD_FAILURE() << "cannot run " << commandLine;
        return result;
    }
    char block[4096];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, pipe)) > 0;) {
        result.output.append(block, got);
    }
    const int waitStatus = pclose(pipe);
    result.status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    return result;
}

std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorbix-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own buffer
    // and made points into it.
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return {};
    }
    // Registered for removal at exit, so callers need not delete the folder.
    TempDirs().push_back(made);
    return made;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns the calling process into the program and never returns, so it belongs in a forked child.
// Both string lists are complete before pointers into them are taken, since a growing vector could
// move the strings.
void ExecZorbix(const std::vector<std::string>& args, const std::vector<std::string>& env) {
    std::vector<std::string> strings{ZORBIX_BINARY};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<std::string> environment = ChildEnvironment(env);
    std::vector<char*> argv;
    for (std::string& arg : strings) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (std::string& entry : environment) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // A pending alarm outlives execve. If the program leaves SIGALRM at its default, the run dies
    // of signal 14 and is reported as 142.
    alarm(60); // a run that hangs is ended rather than stalling the tests
    execve(argv[0], argv.data(), envp.data());
    // _exit rather than exit: the child must not run the test program's exit handlers or flush its
    // copy of the parent's buffered output.
    _exit(127);
}

namespace {

// Exit code 3 gives 3, death by signal 9 gives 137, and a failed fork or wait gives -1. Testing
// child first matters because waitpid(-1) would collect whichever child ended.
int WaitForRun(pid_t child) {
    int waitStatus = 0;
    if (child <= 0 || waitpid(child, &waitStatus, 0) != child) {
        return -1;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

} // namespace

// Runs the program to its end with the keys in a file, so it meets the end of input after the last
// key. When outputTo is given, the output stays in that file and result.output is left empty.
RunResult RunProgram(const std::vector<std::string>& args, std::string_view keys,
                     const std::string& workDir, const std::vector<std::string>& env,
                     const std::string& outputTo) {
    std::string scratch = MakeTempDir();
    std::string inputPath = scratch + "/keys";
    std::string outputPath = outputTo.empty() ? scratch + "/output" : outputTo;
    std::string errorPath = scratch + "/errors";
    WriteFile(inputPath, keys);

    pid_t child = fork();
    if (child == 0) {
        int in = open(inputPath.c_str(), O_RDONLY);
        int out = open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The files are opened before the change of folder, so a relative outputTo is taken from
        // the test's folder and not from workDir.
        if (in < 0 || out < 0 || errors < 0 || chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        ExecZorbix(args, env);
    }
    RunResult result;
    // The count is read while the ended run still waits to be collected.
    siginfo_t ended{};
    if (child > 0 && waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) == 0) {
        result.writeCalls = WriteCallsOf("/proc/" + std::to_string(child) + "/io");
    }
    result.status = WaitForRun(child);
    if (outputTo.empty()) {
        result.output = ReadFile(outputPath);
    }
    result.errors = ReadFile(errorPath);
    return result;
}

// Kills and collects a program that is still running. One that Ended has already collected is left
// alone, since its process number may belong to another process by now.
LiveRun::~LiveRun() {
    if (keys_ >= 0) {
        close(keys_);
    }
    if (child_ > 0 && !ended_) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
}

// Starts the program with its keys coming from a pipe that stays open and its output going to a
// file, so a test can type and look in turns. Standard error is not redirected.
void LiveRun::Start(const std::vector<std::string>& args, const std::string& workDir,
                    const std::vector<std::string>& env) {
    outputPath_ = MakeTempDir() + "/output";
    int keys[2];
    ASSERT_EQ(pipe(keys), 0);
    child_ = fork();
    if (child_ == 0) {
        int out = open(outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        dup2(keys[0], STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        close(keys[0]);
        // If the child kept this write end, the program would hold its own input open and never
        // see it end.
        close(keys[1]);
        ExecZorbix(args, env);
    }
    close(keys[0]);
    keys_ = keys[1];
    ended_ = false;
    // A write to an ended program then fails and is reported by Type, instead of a signal ending
    // the whole test program. The setting stays in force for the process.
    signal(SIGPIPE, SIG_IGN); // the program may have ended already
}

void LiveRun::Type(const std::string& text) {
    EXPECT_EQ(write(keys_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Searches from the given offset, so a text already seen earlier is not found again: in "a>b>", a
// search for ">" from 2 finds the second one. Gives false when the time is up or the program has
// ended.
bool WaitForOutput(LiveRun& run, const std::string& text, std::size_t from, int seconds) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < giveUp) {
        const std::string output = run.Output();
        if (output.size() > from && output.find(text, from) != std::string::npos) {
            return true;
        }
        if (run.Ended()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void LiveRunTest::SetUp() {
    dir = MakeTempDir();
}

// Finish collects the killed process, so none is left over when a test stops halfway.
void LiveRunTest::TearDown() {
    if (run.Pid() > 0 && !run.Ended()) {
        kill(run.Pid(), SIGKILL);
        run.Finish();
    }
}

// Reads the whole file again at each call, so it also works while the program is still writing.
std::string LiveRun::Output() const {
    return ReadFile(outputPath_);
}

// Asks without waiting. A successful waitpid uses up the child, so the status is kept in
// waitStatus_ for Finish and ended_ stops a second wait on the same number.
bool LiveRun::Ended() {
    if (child_ > 0 && !ended_ && waitpid(child_, &waitStatus_, WNOHANG) == child_) {
        ended_ = true;
    }
    return ended_;
}

// Closing the write end lets the program read the end of its input while the test goes on. The -1
// keeps Finish and the destructor from closing the number again.
void LiveRun::CloseInput() {
    if (keys_ >= 0) {
        close(keys_);
        keys_ = -1;
    }
}

// Closes the input before waiting, because a program still reading keys would otherwise wait for
// the test while the test waits for it.
int LiveRun::Finish() {
    if (keys_ >= 0) {
        close(keys_);
        keys_ = -1;
    }
    if (child_ <= 0 || (!ended_ && waitpid(child_, &waitStatus_, 0) != child_)) {
        return -1;
    }
    // With no child recorded, the destructor has nothing to kill and a second Finish returns -1.
    child_ = -1;
    ended_ = false;
    return WIFEXITED(waitStatus_) ? WEXITSTATUS(waitStatus_) : 128 + WTERMSIG(waitStatus_);
}

// Types the first keys, waits until ready accepts the output so far, then types the second. After
// 30 seconds without that, the second keys are typed anyway; a program that has ended gets none.
RunResult RunProgramInTwoGoes(const std::vector<std::string>& args, const std::string& first,
                              const std::function<bool(const std::string&)>& ready,
                              const std::string& second, const std::string& workDir,
                              const std::vector<std::string>& env) {
    LiveRun run;
    run.Start(args, workDir, env);
    run.Type(first);
    auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ready(run.Output()) && !run.Ended() && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!run.Ended()) {
        run.Type(second);
    }
    RunResult result;
    result.status = run.Finish();
    // Read after Finish, when the program has ended and its output is complete.
    result.output = run.Output();
    return result;
}

// Uses three processes: the program, a writer that repeats one key without end, and this one,
// which reads output until the text appears or the output ends.
RunResult RunProgramEndless(const std::vector<std::string>& args, char key, std::string_view until,
                            const std::string& workDir) {
    std::string errorPath = MakeTempDir() + "/errors";
    int keys[2];
    int output[2];
    if (pipe(keys) != 0 || pipe(output) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        int errors = open(errorPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errors < 0 || chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        dup2(keys[0], STDIN_FILENO);
        dup2(output[1], STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        for (int end : {keys[0], keys[1], output[0], output[1]}) {
            close(end);
        }
        ExecZorbix(args, {});
    }
    close(keys[0]);
    // While this process held a write end, the read below would never report the end of the
    // output.
    close(output[1]);
    pid_t writer = fork();
    if (writer == 0) {
        close(output[0]);
        std::string block(4096, key);
        // Blocks whenever the pipe is full, so the keys flow as fast as the program takes them. It
        // stops when the program's read end is gone or when the parent kills it.
        while (write(keys[1], block.data(), block.size()) > 0) {
        }
        _exit(0);
    }
    close(keys[1]);
    RunResult result;
    // Looks through everything gathered so far, so a text split between two reads is still found.
    while (result.output.find(until) == std::string::npos) {
        char block[256];
        ssize_t got = read(output[0], block, sizeof block);
        if (got <= 0) {
            break;
        }
        result.output.append(block, static_cast<std::size_t>(got));
    }
    // From here the program's writes to its output fail. The keys still flow while it is waited
    // for, so its input never ends and the writer is stopped last.
    close(output[0]);
    result.status = WaitForRun(child);
    kill(writer, SIGKILL);
    WaitForRun(writer);
    result.errors = ReadFile(errorPath);
    return result;
}

// Runs work in a forked copy, so its changes to memory do not reach the test, and brings its text
// back through a pipe. Status 125 means that the text could not be written.
ChildResult InChild(const std::function<std::string()>& work) {
    int channel[2];
    if (pipe(channel) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return {};
    }
    pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        std::string report = work();
        // One write may take just part of the text, so the rest is offered again until nothing is
        // left.
        for (std::string_view rest = report; !rest.empty();) {
            ssize_t written = write(channel[1], rest.data(), rest.size());
            if (written <= 0) {
                _exit(125);
            }
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        _exit(0);
    }
    close(channel[1]);
    ChildResult result;
    char block[256];
    // Reads to the end before waiting: a report larger than the pipe holds would block the child,
    // and waiting first would block both. The end comes because the parent closed its own write
    // end above.
    for (ssize_t got; (got = read(channel[0], block, sizeof block)) > 0;) {
        result.report.append(block, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    result.status = WaitForRun(child);
    return result;
}

// The same text as DisplayOf(1, "2", "") followed by DisplayOf(2, "3", "Depot, Class 3").
const char* const TripJournal = "Sector  : 1\r\n"
                                "Warps   : 2\r\n"
                                "Sector  : 2\r\n"
                                "Ports   : Depot, Class 3\r\n"
                                "Warps   : 3\r\n";

std::string SamplePath(const std::string& name) {
    return std::string(ZORBIX_SOURCE_DIR) + "/samples/" + name;
}

namespace {

// libpng must not get control back after an error, so this keeps the message in the picture and
// jumps to the setjmp in ReadPngFrom.
void PngProblem(png_structp png, png_const_charp message) {
    static_cast<PngPicture*>(png_get_error_ptr(png))->problem = message;
    png_longjmp(png, 1);
}

// Taking the warnings here keeps libpng from printing them to standard error.
void PngWarning(png_structp, png_const_charp) {}

// Only plain values live in this frame, so libpng's jump back into it skips nothing that
// needs cleaning up but what png_destroy_read_struct frees.
void ReadPngFrom(std::FILE* file, PngPicture& picture) {
    png_structp png =
        png_create_read_struct(PNG_LIBPNG_VER_STRING, &picture, PngProblem, PngWarning);
    png_infop info = png_create_info_struct(png);
    // Gives 0 on the way in and something else when PngProblem jumps back. The picture then keeps
    // what was filled in before the error.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    picture.width = static_cast<int>(png_get_image_width(png, info));
    picture.height = static_cast<int>(png_get_image_height(png, info));
    picture.bitDepth = png_get_bit_depth(png, info);
    picture.palette = png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    png_colorp entries = nullptr;
    int count = 0;
    if (png_get_PLTE(png, info, &entries, &count) != 0) {
        for (int i = 0; i < count; ++i) {
            // Packed as 0xRRGGBB: red 255, green 128 and blue 0 become 0xFF8000.
            picture.colours.push_back(static_cast<std::uint32_t>(entries[i].red) << 16 |
                                      static_cast<std::uint32_t>(entries[i].green) << 8 |
                                      entries[i].blue);
        }
    }
    if (!picture.palette) {
        const int type = png_get_color_type(png, info);
        // Other kinds without a palette get their size and depth filled in, but rgb stays empty
        // and no problem is set.
        if (picture.bitDepth == 8 && (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_RGBA)) {
            // Without alpha each pixel takes three bytes, which is what the row buffer and the
            // loop's step of 3 count on.
            png_set_strip_alpha(png);
            png_read_update_info(png, info);
            std::vector<png_byte> row(static_cast<std::size_t>(picture.width) * 3);
            for (int y = 0; y < picture.height; ++y) {
                png_read_row(png, row.data(), nullptr);
                for (std::size_t at = 0; at < row.size(); at += 3) {
                    picture.rgb.push_back(static_cast<std::uint32_t>(row[at]) << 16 |
                                          static_cast<std::uint32_t>(row[at + 1]) << 8 |
                                          row[at + 2]);
                }
            }
            png_read_end(png, nullptr);
        }
        png_destroy_read_struct(&png, &info, nullptr);
        return;
    }
    png_set_packing(png); // one byte for each index
    png_read_update_info(png, info);
    // Row after row, so the index of column x in row y is at y * width + x.
    picture.pixels.assign(
        static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height), 0);
    for (int row = 0; row < picture.height; ++row) {
        png_read_row(png,
                     picture.pixels.data() +
                         static_cast<std::size_t>(row) * static_cast<std::size_t>(picture.width),
                     nullptr);
    }
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

} // namespace

PngPicture ReadPng(const std::string& path) {
    PngPicture picture;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        picture.problem = path + ": " + std::strerror(errno);
        return picture;
    }
    ReadPngFrom(file, picture);
    std::fclose(file);
    return picture;
}

// ExecShell hands this to bash as PS1, so a test can wait for a known prompt.
const std::string ShellPrompt = "zb$ ";

// Opens a pseudo-terminal and starts the program or a shell on its slave side. This process keeps
// the slave open too, so the settings can still be read after the child has ended.
PtyRun::PtyRun(const std::vector<std::string>& args, PtyStart start, std::string workDir,
               const std::vector<std::string>& env) {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "openpty: " << std::strerror(errno);
        return;
    }
    std::vector<std::string> extra = env;
    if (start == PtyStart::ForACrash) {
        // Echo off at the start, so that the program's line mode (with echo) and its key
        // mode (without canonical input) both differ from what it must restore.
        tcgetattr(slave_, &before_);
        before_.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(slave_, TCSANOW, &before_);
        // A checking tool's own crash handlers are turned off, so that the program's
        // handlers are the ones that meet the signal.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Placed after the inherited options, so those are kept. ChildEnvironment lets this entry
        // replace the inherited variable.
        extra.push_back(std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                        ":handle_segv=0:handle_sigbus=0:handle_sigfpe=0");
    }
    // Read back from the terminal rather than assumed, because ExpectSettingsRestored compares
    // against exactly this.
    tcgetattr(slave_, &before_);
    if (workDir.empty()) {
        workDir = MakeTempDir();
    }
    child_ = fork();
    if (child_ == 0) {
        close(master_);
        if (start == PtyStart::ForACrash) {
            rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore); // the crash is wanted; its core is not
        }
        // Makes the slave the child's controlling terminal and its standard input, output and
        // error, so typed control characters can reach it as signals.
        if (login_tty(slave_) != 0 || chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        if (start == PtyStart::InAShell) {
            // Does not return, so the program's own start below is not reached and args plays no
            // part.
            ExecShell(extra);
        }
        ExecZorbix(args, extra);
    }
}

PtyRun::~PtyRun() {
    // The test is essential: Finish leaves -1 here, and kill(-1) would signal every process this
    // user may signal.
    if (child_ > 0) {
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    close(master_);
    close(slave_);
}

// Returns what came between the last match and this one, and moves past the match. With "abc> def>
// ", waiting twice for "> " gives "abc" and then "def", with taken_ at 5 after the first. After 20
// seconds the test fails and the result is empty.
std::string PtyRun::WaitFor(const std::string& text) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        std::size_t at = output_.find(text, taken_);
        if (at != std::string::npos) {
            std::string before = output_.substr(taken_, at - taken_);
            taken_ = at + text.size();
            return before;
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "no " << testing::PrintToString(text) << " in "
                          << testing::PrintToString(output_.substr(taken_));
            return {};
        }
        pollfd request{master_, POLLIN, 0};
        // The short wait brings the loop back to its deadline even when the program is silent.
        if (poll(&request, 1, 50) > 0) {
            char block[4096];
            ssize_t got = read(master_, block, sizeof block);
            if (got > 0) {
                output_.append(block, static_cast<std::size_t>(got));
            }
        }
    }
}

// Waits for ICANON and ECHO both on for line mode, or both off for key mode. A mixed state, such
// as the one a crash test starts with, counts as neither.
void PtyRun::WaitForLineMode(bool lines) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        termios now{};
        tcgetattr(slave_, &now);
        bool canonical = (now.c_lflag & ICANON) != 0 && (now.c_lflag & ECHO) != 0;
        bool keys = (now.c_lflag & (ICANON | ECHO)) == 0;
        if (lines ? canonical : keys) {
            return;
        }
        usleep(2000);
    }
    ADD_FAILURE() << "the terminal never went into " << (lines ? "line" : "key") << " mode";
}

// Bytes written to the master arrive as typed input, so the terminal's current settings decide on
// echo and control characters.
void PtyRun::Type(std::string_view keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

// A changed size makes the kernel send SIGWINCH to the terminal's foreground processes. The
// numbers must fit an unsigned short.
void PtyRun::SetWindowSize(int rows, int columns, int pixelWidth, int pixelHeight) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_xpixel = static_cast<unsigned short>(pixelWidth);
    size.ws_ypixel = static_cast<unsigned short>(pixelHeight);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &size), 0) << std::strerror(errno);
}

// Looks every 10 ms up to 2000 times, about 20 seconds. On giving up, child_ stays set, so the
// destructor still kills the program.
int PtyRun::Finish() {
    int waitStatus = 0;
    for (int tries = 0; tries < 2000; ++tries) {
        pid_t done = waitpid(child_, &waitStatus, WNOHANG);
        if (done == child_) {
            child_ = -1;
            return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
        }
        usleep(10000);
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
}

void PtyRun::ExpectSettingsRestored() const {
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_oflag, before_.c_oflag);
    EXPECT_EQ(after.c_cflag, before_.c_cflag);
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, before_.c_cc, sizeof after.c_cc), 0);
}

// A signal that ends the program gives 128 plus its number, so SIGSEGV (11) gives 139; a program
// that catches it and exits gives its own code.
int PtyRun::KillWith(int signalNumber) {
    kill(child_, signalNumber);
    return Finish();
}

termios PtyRun::Now() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

// The start-up files are skipped so that they cannot replace the prompt, and an empty HISTFILE
// keeps the shell from saving a history.
void PtyRun::ExecShell(const std::vector<std::string>& extra) {
    std::vector<std::string> extraWithPrompt = extra;
    extraWithPrompt.push_back("PS1=" + ShellPrompt);
    extraWithPrompt.push_back("HISTFILE=");
    std::vector<std::string> env = ChildEnvironment(extraWithPrompt);
    std::vector<char*> envp;
    for (std::string& entry : env) {
        envp.push_back(entry.data());
    }
    envp.push_back(nullptr);
    // Writable arrays, because execvpe takes pointers to non-const characters.
    char bash[] = "bash";
    char noRc[] = "--norc";
    char noProfile[] = "--noprofile";
    char interactive[] = "-i";
    char* argv[] = {bash, noRc, noProfile, interactive, nullptr};
    execvpe("bash", argv, envp.data());
    _exit(127);
}

std::string DisplayOf(int sector, const std::string& warps, const std::string& port) {
    std::string text = "Sector  : " + std::to_string(sector) + "\r\n";
    if (!port.empty()) {
        text += "Ports   : " + port + "\r\n";
    }
    return text + "Warps   : " + warps + "\r\n";
}

void AppendToFile(const std::string& path, std::string_view bytes) {
    // O_APPEND puts the bytes at the file's current end at the moment of writing, even if another
    // process has made it longer since the open.
    int handle = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(handle, 0);
    ASSERT_EQ(write(handle, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(handle);
}

// Returns a connected socket that the caller must close, or -1. SOCK_CLOEXEC keeps it out of
// programs started later, whose copy would hold the connection open.
int ConnectLoopback(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

void SendAll(int socket, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        // MSG_NOSIGNAL turns a connection closed by the other side into an error return instead of
        // a SIGPIPE.
        ssize_t done = send(socket, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (done <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(done);
    }
}

// Returns whatever arrived by the time until is satisfied, the time is up or the connection ends.
// An empty until leaves just the last two.
std::string ReceiveWithin(int socket, std::chrono::milliseconds within,
                          const std::function<bool(const std::string&)>& until) {
    std::string got;
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end && (!until || !until(got))) {
        pollfd request{socket, POLLIN, 0};
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        // The time can run out between the loop's check and this one, and a negative timeout would
        // make poll wait without limit.
        if (poll(&request, 1, static_cast<int>(std::max<long long>(left.count(), 0))) <= 0) {
            break;
        }
        char buffer[65536];
        ssize_t count = recv(socket, buffer, sizeof buffer, 0);
        if (count <= 0) {
            break;
        }
        got.append(buffer, static_cast<std::size_t>(count));
    }
    return got;
}

// Tells whether the headers and the announced body are there. If the blank line starts at 40 and
// the length is 5, the answer is whole from 40 + 4 + 5 = 49 bytes on.
bool WholeHttpAnswer(const std::string& bytes) {
    const std::size_t end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) {
        return false;
    }
    const std::size_t length = bytes.find("\r\nContent-Length: ");
    // Without a length among the headers, the end of the headers is enough. A match beyond end
    // lies in the body and does not count.
    if (length == std::string::npos || length > end) {
        return true;
    }
    // 18 is the length of the text searched for, line break and space included; stoul stops at the
    // end of the digits.
    return bytes.size() >= end + 4 + std::stoul(bytes.substr(length + 18));
}

bool ClosedWithin(int socket, std::chrono::milliseconds within) {
    const auto end = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < end) {
        pollfd request{socket, POLLIN, 0};
        if (poll(&request, 1, 20) > 0) {
            char buffer[65536];
            ssize_t count = recv(socket, buffer, sizeof buffer, 0);
            // A peer that closes with unread data can cause a reset instead of an orderly end, so
            // both count as closed. Data that arrives first is read and dropped.
            if (count == 0 || (count < 0 && errno == ECONNRESET)) {
                return true;
            }
        }
    }
    return false;
}

std::string HttpExchange(int port, std::string_view request) {
    int socket = ConnectLoopback(port);
    if (socket < 0) {
        return "";
    }
    SendAll(socket, request);
    // Stopping at a whole answer saves waiting out the 5 seconds when the server keeps the
    // connection open.
    std::string answer = ReceiveWithin(socket, std::chrono::seconds(5), WholeHttpAnswer);
    close(socket);
    return answer;
}

// Leaves the port number at 0, so the kernel picks a free one, and reads it back with getsockname.
// The port stays taken until the caller closes the returned socket; on failure port is unchanged
// and the result is -1.
int HoldLoopbackPort(int& port) {
    int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(holder, 1) != 0 ||
        getsockname(holder, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        close(holder);
        return -1;
    }
    port = ntohs(address.sin_port);
    return holder;
}

} // namespace zorbix::test
