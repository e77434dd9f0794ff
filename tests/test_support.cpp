#include "test_support.h"

#include "console/report_output.h"
#include "platform/terminal.h"
#include "universe/universe.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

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
    pid_t owner = getpid();
    ~TempDirCleanup() {
        if (getpid() != owner) {
            return;
        }
        for (const std::string& dir : TempDirs()) {
            std::error_code ignored;
            std::filesystem::permissions(dir, std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
            std::filesystem::remove_all(dir, ignored);
        }
    }
} tempDirCleanup;

} // namespace

void ResetUniverse() {
    for (SectorRecord& sector : Universe) {
        FreeWarps(sector.warps);
        sector = SectorRecord{};
    }
}

void Warps(SectorNumber from, std::initializer_list<SectorNumber> targets) {
    for (SectorNumber target : targets) {
        AddWarp(Universe[from].warps, target);
    }
}

std::vector<SectorNumber> Targets(const WarpNode* list) {
    std::vector<SectorNumber> targets;
    for (const WarpNode* node = list; node != nullptr; node = node->next) {
        targets.push_back(node->target);
    }
    return targets;
}

std::vector<std::string> ChildEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        std::string_view text(*entry);
        std::string name(text.substr(0, text.find('=')));
        bool replaced = name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "ZORBIX_PRINTER";
        for (const std::string& given : extra) {
            replaced = replaced || given.rfind(name + "=", 0) == 0;
        }
        if (!replaced) {
            environment.emplace_back(text);
        }
    }
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

void ConsoleTest::SetUp() {
    ResetUniverse();
    InitUniverse();
    UseScriptedConsole("");
    OpenReportOutput();
}

void ConsoleTest::TearDown() {
    CloseReportOutput();
    ResetUniverse();
}

void ConsoleTest::Type(std::string_view keys) {
    UseScriptedConsole(keys);
}

std::string ConsoleTest::Output() {
    return TakeConsoleOutput();
}

std::string MakeTempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zorbix-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    if (made == nullptr) {
        ADD_FAILURE() << "cannot make a temporary folder";
        return {};
    }
    TempDirs().push_back(made);
    return made;
}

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
    alarm(60); // a run that hangs is ended rather than stalling the tests
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
}

namespace {

int WaitForRun(pid_t child) {
    int waitStatus = 0;
    if (child <= 0 || waitpid(child, &waitStatus, 0) != child) {
        return -1;
    }
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

} // namespace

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
        if (in < 0 || out < 0 || errors < 0 || chdir(workDir.c_str()) != 0) {
            _exit(126);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(errors, STDERR_FILENO);
        ExecZorbix(args, env);
    }
    RunResult result;
    result.status = WaitForRun(child);
    if (outputTo.empty()) {
        result.output = ReadFile(outputPath);
    }
    result.errors = ReadFile(errorPath);
    return result;
}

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
    close(output[1]);
    pid_t writer = fork();
    if (writer == 0) {
        close(output[0]);
        std::string block(4096, key);
        while (write(keys[1], block.data(), block.size()) > 0) {
        }
        _exit(0);
    }
    close(keys[1]);
    RunResult result;
    while (result.output.find(until) == std::string::npos) {
        char block[256];
        ssize_t got = read(output[0], block, sizeof block);
        if (got <= 0) {
            break;
        }
        result.output.append(block, static_cast<std::size_t>(got));
    }
    close(output[0]);
    result.status = WaitForRun(child);
    kill(writer, SIGKILL);
    WaitForRun(writer);
    result.errors = ReadFile(errorPath);
    return result;
}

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
    for (ssize_t got; (got = read(channel[0], block, sizeof block)) > 0;) {
        result.report.append(block, static_cast<std::size_t>(got));
    }
    close(channel[0]);
    result.status = WaitForRun(child);
    return result;
}

const char* const TripJournal = "Sector  : 1\r\n"
                                "Warps   : 2\r\n"
                                "Sector  : 2\r\n"
                                "Ports   : Depot, Class 3\r\n"
                                "Warps   : 3\r\n";

std::string SamplePath(const std::string& name) {
    return std::string(ZORBIX_SOURCE_DIR) + "/samples/" + name;
}

} // namespace zorbix::test
