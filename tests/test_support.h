// Helpers shared by the tests: a clean universe and console, temporary folders, and runs of
// the real program.
#pragma once

#include "console/arguments.h"
#include "universe/universe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>
#include <utility>
#include <vector>

namespace zorbix::test {

// The menus and the closing line as the program writes them, without their key echo and
// line ends.
inline const std::string TopMenu = "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map >";
inline const std::string FileMenu = "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn >";
inline const std::string PortMenu = "1:DSwP 2:DSwpPT 3:AdjP";
inline const std::string SectorMenu = "1:DS 2:LSS 3:DAS >";
inline const std::string MapMenu = "1:Map 2:MapReCalc >";
inline const std::string ClosingLine = "     Thank you for using Zorbix.";

// Every sector back to its state at the start of a run, warps freed.
void ResetUniverse();

// Adds a warp from `from` to each of the targets, in order.
void Warps(SectorNumber from, std::initializer_list<SectorNumber> targets);

// Sectors first..last, each warping to the next one only.
void Chain(SectorNumber first, SectorNumber last);

// The targets of a warp list, in list order.
std::vector<SectorNumber> Targets(const WarpNode* list);

// The environment for a run of the program: this process's, without DISPLAY,
// WAYLAND_DISPLAY and ZORBIX_PRINTER, and with the NAME=value entries of `extra` in place of
// any of the same name; an entry NAME without "=" only removes that name.
std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra);

// In a child process: replaces it by build/zorbix with the arguments and the environment of
// ChildEnvironment(env), ended after a minute should it hang. Exits with 127 if it cannot.
[[noreturn]] void ExecZorbix(const std::vector<std::string>& args,
                             const std::vector<std::string>& env);

// What TakeArguments makes of a command line (the program's name put before the arguments):
// the status it gives, if any, what it writes to standard error, and the arguments taken.
struct TakenArguments {
    std::optional<int> status;
    std::string errors;
    Arguments arguments;
};
TakenArguments TakeCommandLine(std::vector<std::string> args);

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

// Sets environment variables for one test and puts the old values back when it goes.
class EnvironmentGuard {
  public:
    EnvironmentGuard() = default;
    EnvironmentGuard(const EnvironmentGuard&) = delete;
    EnvironmentGuard& operator=(const EnvironmentGuard&) = delete;
    ~EnvironmentGuard();
    // A null value removes the variable.
    void Set(const char* name, const char* value);

  private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A new empty folder, removed with everything in it at the end of the test program.
std::string MakeTempDir();

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, std::string_view bytes);

// Whether a command of that name is on the PATH, for the checks that use outside tools.
bool HaveCommand(const std::string& name);

struct ShellResult {
    std::string output; // standard output
    int status = -1;    // exit status, -1 when the command did not exit
};

// Runs a command line through the shell, for the checks that use outside tools.
ShellResult RunShell(const std::string& commandLine);

struct RunResult {
    std::string output;   // standard output
    std::string errors;   // standard error
    int status = -1;      // exit status, or 128 + signal number
    long writeCalls = -1; // write calls the run made, to every file together; -1 if unknown
};

// How many write calls this process has made so far, as the kernel counts them; -1 if the
// count cannot be read.
long WriteCallsSoFar();

// Runs build/zorbix in workDir with the arguments, the keys as its standard input and the
// extra NAME=value environment entries. DISPLAY, WAYLAND_DISPLAY and ZORBIX_PRINTER are
// removed from the environment unless given in env. With outputTo, standard output goes to
// that path (such as /dev/full) and is not given back.
RunResult RunProgram(const std::vector<std::string>& args, std::string_view keys,
                     const std::string& workDir, const std::vector<std::string>& env = {},
                     const std::string& outputTo = "");

// A run of the real program whose keys are typed while it runs.
class LiveRun {
  public:
    LiveRun() = default;
    LiveRun(const LiveRun&) = delete;
    LiveRun& operator=(const LiveRun&) = delete;
    ~LiveRun();
    void Start(const std::vector<std::string>& args, const std::string& workDir,
               const std::vector<std::string>& env);
    void Type(const std::string& text);
    std::string Output() const;
    // Whether the run has ended; its status is kept for Finish.
    bool Ended();
    // Ends the input and waits for the end of the run; gives its exit status, or 128 + the
    // signal that ended it.
    int Finish();
    pid_t Pid() const {
        return child_;
    }
    // Ends the input and leaves the run going.
    void CloseInput();

  private:
    pid_t child_ = -1;
    bool ended_ = false;
    int waitStatus_ = 0;
    int keys_ = -1;
    std::string outputPath_;
};

// Waits until the run's output holds the text after `from`, for at most the seconds given;
// gives whether it came (false at once when the run ended without it).
bool WaitForOutput(LiveRun& run, const std::string& text, std::size_t from = 0, int seconds = 10);

// A test of the real program running in a folder of its own, killed at the end of the test
// when it still runs.
class LiveRunTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    // Waits until the run's output holds the text after `from`; gives whether it came.
    bool WaitFor(const std::string& text, std::size_t from = 0, int seconds = 10) {
        return WaitForOutput(run, text, from, seconds);
    }

    std::string dir;
    LiveRun run;
};

// Runs the program like RunProgram, but types the keys in two goes: the second only once
// `ready` holds for the output so far (or after half a minute), so that a dump started by the
// first is not cut short by keys already waiting.
RunResult RunProgramInTwoGoes(const std::vector<std::string>& args, const std::string& first,
                              const std::function<bool(const std::string&)>& ready,
                              const std::string& second, const std::string& workDir,
                              const std::vector<std::string>& env);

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

// A PNG file as libpng reads it back; `problem` says why when it could not be read.
struct PngPicture {
    std::string problem;
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    bool palette = false;               // a palette image
    std::vector<std::uint32_t> colours; // its palette as 0xRRGGBB
    std::vector<std::uint8_t> pixels;   // palette indices, row by row from the top
    std::vector<std::uint32_t> rgb;     // or, of an 8-bit colour image, 0xRRGGBB each
};
PngPicture ReadPng(const std::string& path);

// How a run on a pseudo-terminal starts: as a user's terminal is, ready to be ended by a
// crash signal, or as an interactive shell with job control, whose prompt is ShellPrompt,
// into which the test types the command.
enum class PtyStart { AsIs, ForACrash, InAShell };

extern const std::string ShellPrompt;

// Runs the program on a pseudo-terminal, with the environment of ChildEnvironment(env); the
// test keeps the terminal's other side open so that it can read the settings the program
// leaves behind, and plays the terminal: it reads what the program writes and types keys.
class PtyRun {
  public:
    explicit PtyRun(const std::vector<std::string>& args = {}, PtyStart start = PtyStart::AsIs,
                    std::string workDir = "", const std::vector<std::string>& env = {});
    ~PtyRun();
    PtyRun(const PtyRun&) = delete;
    PtyRun& operator=(const PtyRun&) = delete;

    // Reads the program's output until it holds text after what earlier waits took; gives
    // what came before the text.
    std::string WaitFor(const std::string& text);
    // Waits until the program has put the terminal into line mode (canonical, with echo) or
    // into key mode, so that what is typed next meets that mode.
    void WaitForLineMode(bool lines);
    void Type(std::string_view keys);
    // The terminal's size in characters and in pixels, as the system tells it.
    void SetWindowSize(int rows, int columns, int pixelWidth, int pixelHeight);
    // The exit status, or 128 + the signal that ended the program.
    int Finish();
    void ExpectSettingsRestored() const;
    pid_t Pid() const {
        return child_;
    }
    // Ends the input and leaves the run going.
    void CloseInput();
    // Sends the signal and gives the exit status as Finish does.
    int KillWith(int signalNumber);
    termios Now() const;
    termios Before() const {
        return before_;
    }
    char EraseKey() const {
        return static_cast<char>(before_.c_cc[VERASE]);
    }

  private:
    [[noreturn]] static void ExecShell(const std::vector<std::string>& env);

    int master_ = -1;
    int slave_ = -1;
    pid_t child_ = -1;
    termios before_{};
    std::string output_;
    std::size_t taken_ = 0;
};

// A display of a sector with its warps (such as "2 - 3") and a port (such as "Depot, 3"),
// its lines ended as a capture on Linux ends them.
std::string DisplayOf(int sector, const std::string& warps, const std::string& port = "");
// Appends the bytes in one write, as a program that captures a session does.
void AppendToFile(const std::string& path, std::string_view bytes);

// A client socket connected to a server of this machine at the port; -1 when refused.
int ConnectLoopback(int port);
// Sends every byte, unless the peer has gone.
void SendAll(int socket, std::string_view bytes);
// What comes on the socket until `until` holds for it, the peer closes, or the time is up.
std::string ReceiveWithin(int socket, std::chrono::milliseconds within,
                          const std::function<bool(const std::string&)>& until = nullptr);
// Whether the bytes hold a whole HTTP answer: its header and as much body as it announces.
bool WholeHttpAnswer(const std::string& bytes);
// Whether the peer closes the socket within the time (or resets it); what it sends before
// is read and dropped.
bool ClosedWithin(int socket, std::chrono::milliseconds within);
// One request on a connection of its own, and the whole answer that comes within 5 s.
std::string HttpExchange(int port, std::string_view request);
// A socket of this machine that listens on a free port of loopback, so that the port cannot
// be had by another; gives the socket and sets the port.
int HoldLoopbackPort(int& port);

} // namespace zorbix::test
