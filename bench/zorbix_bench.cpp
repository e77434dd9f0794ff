// Benchmarks of journal import, universe loading, the reports, the map print, the whole
// map's SVG picture and the JSON export on a full universe of 1000 sectors. They reach the
// program only through what it offers its menu (loaders, reports, the dump, the pictures)
// and through runs of the program itself, so that the same source measures an older build
// side by side with a newer one (doc/performance.md).
#include "console/whole_map.h"
#include "graphics/graphics.h"
#include "graphics/graphics_testing.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"
#include "map/screen_dump.h"
#include "map/screen_dump_testing.h"
#include "reports/export_json.h"
#include "reports/path_finder.h"
#include "reports/port_search.h"
#include "reports/questions.h"
#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "reports/statistics.h"
#include "terminal/terminal_testing.h"
#include "tests/write_calls.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace zorbix {
namespace {

using test::WriteCallsOf;

constexpr std::size_t JournalSize = 10 * 1024 * 1024;

// A folder of the run's own, removed with its files when the run ends.
struct BenchFolder {
    std::filesystem::path path;
    BenchFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorbix-bench-XXXXXX");
        char* made = mkdtemp(pattern.data());
        if (made == nullptr) {
            std::perror("zorbix_bench: no temporary folder");
            std::exit(1);
        }
        path = made;
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

std::filesystem::path WorkDir() {
    static const BenchFolder folder;
    return folder.path;
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Every sector as at the start of a run, map fields included.
void ClearUniverse() {
    InitUniverse();
    for (SectorRecord& sector : Universe) {
        sector.mapLevel = 0;
        sector.mapX = 0;
        sector.mapY = 0;
    }
}

// ---- Universe files, written byte by byte as the file format lays them out.

struct UniverseBytes {
    std::string bytes;
    void Byte(int value) {
        bytes.push_back(static_cast<char>(value & 0xFF));
    }
    void Word(int value) {
        Byte(value >> 8);
        Byte(value);
    }
    void Text(const std::string& text) {
        Byte(static_cast<int>(text.size()));
        bytes += text;
    }
};

// Each sector's warps in a realistic universe: to its successor, so that all are reachable,
// and one to five others. The journal below shows the same universe.
std::vector<std::vector<int>> RealisticWarps() {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> anySector(1, MaxSector);
    std::uniform_int_distribution<int> extraWarps(1, 5);
    std::vector<std::vector<int>> warps(MaxSector + 1);
    for (int number = 1; number <= MaxSector; ++number) {
        warps[number].push_back(number % MaxSector + 1);
        for (int extra = extraWarps(random); extra > 0; --extra) {
            int target = anySector(random);
            if (std::find(warps[number].begin(), warps[number].end(), target) ==
                warps[number].end()) {
                warps[number].push_back(target);
            }
        }
    }
    return warps;
}

// A full universe: every sector scanned and placed, with a port, a planet in every seventh,
// and the warps given.
std::string FullUniverseFile(const std::vector<std::vector<int>>& warps) {
    UniverseBytes file;
    file.Text("Zorbix");
    file.Byte(5);
    file.Byte(1);
    for (int number = 1; number <= MaxSector; ++number) {
        file.Word(number);
        file.Byte(1);
        file.Byte(number % 9);
        file.Text("Depot " + std::to_string(number));
        file.Text(number % 7 == 0 ? "Rock " + std::to_string(number) : "");
        file.Word(number % 40 * 12 - 240);
        file.Word(number / 40 * 8 - 100);
        file.Byte(1 + number % 30);
        for (int target : warps[number]) {
            file.Word(target);
        }
        file.Word(0);
    }
    file.Word(0);
    return file.bytes;
}

// Every sector with the given number of warps, all different: the lists a long play of a
// crowded universe gathers.
std::string LongListsFile(int listLength) {
    UniverseBytes file;
    file.Text("Zorbix");
    file.Byte(5);
    file.Byte(0);
    for (int number = 1; number <= MaxSector; ++number) {
        file.Word(number);
        file.Byte(0);
        file.Byte(1);
        for (int step = 0; step < listLength; ++step) {
            file.Word((number + step * 7) % MaxSector + 1); // 7 and 1000 share no factor
        }
        file.Word(0);
    }
    file.Word(0);
    return file.bytes;
}

std::string FullUniversePath() {
    static const std::string path = [] {
        std::filesystem::path file = WorkDir() / "full.Unv";
        WriteBytes(file, FullUniverseFile(RealisticWarps()));
        return file.string();
    }();
    return path;
}

void LoadFullUniverse() {
    ClearUniverse();
    UseScriptedConsole("");
    LoadUniverse(FullUniversePath(), false);
    if (!IsScanned(Universe[MaxSector])) {
        std::fputs("zorbix_bench: the full universe did not load\n", stderr);
        std::exit(1);
    }
    TakeConsoleOutput();
}

// ---- Journals.

void Display(std::string& journal, int number, const std::string& warps) {
    journal += "Command [TL=00:00:00]:[" + std::to_string(number) + "] (?=Help)? D\r\n\r\n";
    journal += "Sector  : " + std::to_string(number) + " in uncharted space.\r\n";
    journal += "Beacon  : Keep moving, traveller\r\n";
    journal += "Ports   : Depot " + std::to_string(number) + ", Class " +
               std::to_string(number % 9) + " (Buying, Selling)\r\n";
    if (number % 5 == 0) {
        journal += "Planets : Rock " + std::to_string(number) + "\r\n";
    }
    journal += "Warps to Sector(s) :  " + warps + "\r\n\r\n";
}

// Displays of one fixed universe, shown over and over in random order with the prompts a
// capture holds between them (bench/make_journal.py writes the same shape).
std::string RealisticJournal(std::size_t size) {
    const std::vector<std::vector<int>> warps = RealisticWarps();
    std::vector<std::string> warpsOf(MaxSector + 1);
    for (int number = 1; number <= MaxSector; ++number) {
        std::string text = std::to_string(warps[number][0]);
        for (std::size_t extra = 1; extra < warps[number].size(); ++extra) {
            text += " - (" + std::to_string(warps[number][extra]) + ")";
        }
        warpsOf[static_cast<std::size_t>(number)] = text;
    }
    std::mt19937 random(11);
    std::uniform_int_distribution<int> anySector(1, MaxSector);
    std::string journal;
    journal.reserve(size + 512);
    while (journal.size() < size) {
        int number = anySector(random);
        Display(journal, number, warpsOf[static_cast<std::size_t>(number)]);
    }
    return journal;
}

// The worst case: every display a random sector with six random warps, nearly all of them
// new to it, so the sectors' lists grow long.
std::string WorstCaseJournal(std::size_t size) {
    std::mt19937 random(13);
    std::uniform_int_distribution<int> anySector(1, MaxSector);
    std::string journal;
    journal.reserve(size + 512);
    while (journal.size() < size) {
        std::string warps = std::to_string(anySector(random));
        for (int extra = 1; extra < 6; ++extra) {
            warps += " - " + std::to_string(anySector(random));
        }
        Display(journal, anySector(random), warps);
    }
    return journal;
}

std::string JournalPath(const char* name, std::string (*make)(std::size_t)) {
    std::filesystem::path file = WorkDir() / name;
    if (!std::filesystem::exists(file)) {
        WriteBytes(file, make(JournalSize));
    }
    return file.string();
}

// The least an import can do, in the same run: the journal read in 64 KiB blocks and its
// line feeds found by the C library's vector search, as `grep` and `wc -l` find them.
void BM_LineCountFloor(benchmark::State& state) {
    std::string path = JournalPath("realistic.Zbx", RealisticJournal);
    std::vector<char> block(64 * 1024);
    long lines = 0;
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        lines = 0;
        for (std::size_t got; (got = std::fread(block.data(), 1, block.size(), file)) > 0;) {
            const char* end = block.data() + got;
            for (const char* at = block.data();
                 (at = static_cast<const char*>(
                      std::memchr(at, '\n', static_cast<std::size_t>(end - at)))) != nullptr;
                 ++at) {
                ++lines;
            }
        }
        std::fclose(file);
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * JournalSize));
}
BENCHMARK(BM_LineCountFloor)->Unit(benchmark::kMillisecond);

void ImportJournal(benchmark::State& state, const std::string& path) {
    for (auto _ : state) {
        state.PauseTiming();
        ClearUniverse();
        UseScriptedConsole("");
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadJournal(path));
    }
    TakeConsoleOutput();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * JournalSize));
}

void BM_JournalImport(benchmark::State& state) {
    ImportJournal(state, JournalPath("realistic.Zbx", RealisticJournal));
}
BENCHMARK(BM_JournalImport)->Unit(benchmark::kMillisecond);

void BM_JournalImportWorstCase(benchmark::State& state) {
    ImportJournal(state, JournalPath("worst.Zbx", WorstCaseJournal));
}
BENCHMARK(BM_JournalImportWorstCase)->Unit(benchmark::kMillisecond);

// ---- Universe files.

void BM_LoadUniverseLongLists(benchmark::State& state) {
    const int listLength = static_cast<int>(state.range(0));
    std::filesystem::path file = WorkDir() / ("long" + std::to_string(listLength) + ".Unv");
    std::string bytes = LongListsFile(listLength);
    WriteBytes(file, bytes);
    for (auto _ : state) {
        state.PauseTiming();
        ClearUniverse();
        UseScriptedConsole("");
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadUniverse(file.string(), false));
    }
    TakeConsoleOutput();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.SetComplexityN(static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_LoadUniverseLongLists)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

void BM_LoadUniverse(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        ClearUniverse();
        UseScriptedConsole("");
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadUniverse(FullUniversePath(), false));
    }
    TakeConsoleOutput();
}
BENCHMARK(BM_LoadUniverse)->Unit(benchmark::kMicrosecond);

void BM_SaveUniverse(benchmark::State& state) {
    LoadFullUniverse();
    std::string name = (WorkDir() / "save.Unv").string();
    for (auto _ : state) {
        char menuChoice = '1';
        SaveUniverse(menuChoice, name, true);
        TakeConsoleOutput();
    }
}
BENCHMARK(BM_SaveUniverse)->Unit(benchmark::kMicrosecond);

void BM_RecalculateMap(benchmark::State& state) {
    LoadFullUniverse();
    for (auto _ : state) {
        RecalculateMap();
        TakeConsoleOutput();
    }
}
BENCHMARK(BM_RecalculateMap)->Unit(benchmark::kMicrosecond);

// ---- Documents for other programs: the whole map as SVG, the universe as JSON.

// The universe of long lists, laid out as the menu lays out a file without coordinates.
void LoadLongListsUniverse(int listLength) {
    std::filesystem::path file = WorkDir() / ("long" + std::to_string(listLength) + ".Unv");
    WriteBytes(file, LongListsFile(listLength));
    ClearUniverse();
    UseScriptedConsole("");
    LoadUniverse(file.string(), false);
    RecalculateMap();
    TakeConsoleOutput();
}

// Argument 0: the full universe of a few warps a sector; otherwise every sector has that
// many warps.
void BM_MapSvg(benchmark::State& state) {
    const int listLength = static_cast<int>(state.range(0));
    if (listLength == 0) {
        LoadFullUniverse();
        RecalculateMap();
        TakeConsoleOutput();
    } else {
        LoadLongListsUniverse(listLength);
    }
    const std::string path = (WorkDir() / "map.svg").string();
    for (auto _ : state) {
        benchmark::DoNotOptimize(WriteWholeMapPicture(1, path));
    }
    TakeConsoleOutput();
    state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(path));
}
BENCHMARK(BM_MapSvg)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ExportJson(benchmark::State& state) {
    const int listLength = static_cast<int>(state.range(0));
    LoadLongListsUniverse(listLength);
    std::size_t size = 0;
    for (auto _ : state) {
        const std::string document = UniverseJson();
        size = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
    state.SetComplexityN(static_cast<int64_t>(listLength) * MaxSector); // warps
}
BENCHMARK(BM_ExportJson)
    ->Arg(125)
    ->Arg(250)
    ->Arg(500)
    ->Arg(1000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// ---- Questions, each held to loading the same universe and exporting it.

// The full universe with the realistic few warps a sector (0), or with every sector warping
// to that many others, all different: the most the passes of a question can have to walk.
std::string QuestionUniversePath(int listLength) {
    if (listLength == 0) {
        return FullUniversePath();
    }
    std::vector<std::vector<int>> warps(MaxSector + 1);
    for (int number = 1; number <= MaxSector; ++number) {
        for (int step = 0; step < listLength; ++step) {
            warps[number].push_back((number + step * 7) % MaxSector + 1); // as LongListsFile
        }
    }
    std::filesystem::path file = WorkDir() / ("crowded" + std::to_string(listLength) + ".Unv");
    WriteBytes(file, FullUniverseFile(warps));
    return file.string();
}

void LoadForQuestion(const std::string& path) {
    ClearUniverse();
    UseScriptedConsole("");
    LoadUniverse(path, false);
}

void BM_LoadAndExportJson(benchmark::State& state) {
    const std::string path = QuestionUniversePath(static_cast<int>(state.range(0)));
    std::size_t size = 0;
    for (auto _ : state) {
        LoadForQuestion(path);
        const std::string document = UniverseJson();
        size = document.size();
        benchmark::DoNotOptimize(document.data());
    }
    TakeConsoleOutput();
    state.counters["bytes"] = static_cast<double>(size);
}
BENCHMARK(BM_LoadAndExportJson)->Arg(0)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// Each question in its heaviest form on a universe where every sector is scanned and has a
// port: every Ore port with its path; the passes over all, finding nothing unexplored; every
// Equip and Org pair, ranked; every sector by name, each as the export writes it; a path
// across the universe around ten sectors.
Question HeaviestQuestion(int kind) {
    Question question;
    question.kind = static_cast<QuestionKind>(kind);
    question.from = 1;
    question.limit = MaxSector;
    question.portType = kind == 0 ? 3 : 1;
    question.secondType = 2;
    question.text = "depot";
    question.to = 500;
    question.avoided = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    return question;
}

// Loads, asks and writes the answer, as text or (json 1) as JSON.
void BM_LoadAndAsk(benchmark::State& state) {
    const std::string path = QuestionUniversePath(static_cast<int>(state.range(0)));
    const Question question = HeaviestQuestion(static_cast<int>(state.range(1)));
    const bool json = state.range(2) != 0;
    std::size_t size = 0;
    int total = 0;
    for (auto _ : state) {
        LoadForQuestion(path);
        const Answer answer = AskQuestion(question);
        const std::string document = json ? AnswerJson(answer) : AnswerText(answer);
        size = document.size();
        total = answer.total;
        benchmark::DoNotOptimize(document.data());
    }
    TakeConsoleOutput();
    state.counters["bytes"] = static_cast<double>(size);
    state.counters["results"] = total;
}
BENCHMARK(BM_LoadAndAsk)
    ->ArgsProduct({{0, 100, 1000}, {0, 1, 2, 3, 4}, {0, 1}})
    ->ArgNames({"warps", "question", "json"})
    ->Unit(benchmark::kMillisecond);

// The question alone, on the universe loaded once.
void BM_Ask(benchmark::State& state) {
    LoadForQuestion(QuestionUniversePath(static_cast<int>(state.range(0))));
    TakeConsoleOutput();
    const Question question = HeaviestQuestion(static_cast<int>(state.range(1)));
    for (auto _ : state) {
        const std::string document = AnswerJson(AskQuestion(question));
        benchmark::DoNotOptimize(document.data());
    }
}
BENCHMARK(BM_Ask)
    ->ArgsProduct({{0, 100, 1000}, {0, 1, 2, 3, 4}})
    ->ArgNames({"warps", "question"})
    ->Unit(benchmark::kMicrosecond);

// ---- Reports.

// Every report the menus offer, each once: the lists of ports, of each port type, of
// adjacent port pairs, one sector, the scanned, known and planet lists, and a path.
void EveryReport() {
    BeginReport();
    ListPortSectors();
    for (int portType = 0; portType <= 5; ++portType) {
        BeginReport();
        ListPortsOfType(portType);
    }
    for (auto [first, second] : {std::pair{0, 3}, std::pair{4, 5}, std::pair{1, 2}}) {
        BeginReport();
        ListAdjacentPorts(first, second);
    }
    BeginReport();
    WriteSectorReport(500);
    BeginReport();
    ListScannedSectors();
    BeginReport();
    ListKnownSectors();
    BeginReport();
    FindPath(1, 999);
    BeginReport();
    ListPlanetSectors();
}

// The same reports through the menus of a run of the program.
const std::string EveryReportKeys = "21"
                                    "220221222223224225"
                                    "230323452312"
                                    "31500\n"
                                    "32"
                                    "33"
                                    "41\n999\n"
                                    "5";

void BM_EveryReportToPrinter(benchmark::State& state) {
    LoadFullUniverse();
    std::string printed = (WorkDir() / "printed").string();
    setenv("ZORBIX_PRINTER", printed.c_str(), 1);
    OpenReportOutput();
    ToggleReportOutput();
    std::filesystem::resize_file(printed, 0);
    long before = WriteCallsOf("/proc/self/io");
    EveryReport(); // once to count its lines and writes
    long writes = WriteCallsOf("/proc/self/io") - before;
    CloseReportOutput();
    std::ifstream in(printed, std::ios::binary);
    long lines = std::count(std::istreambuf_iterator<char>(in), {}, '\n');

    setenv("ZORBIX_PRINTER", "/dev/null", 1);
    OpenReportOutput();
    ToggleReportOutput();
    for (auto _ : state) {
        EveryReport();
    }
    CloseReportOutput();
    unsetenv("ZORBIX_PRINTER");
    TakeConsoleOutput();
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["writes_per_line"] = static_cast<double>(writes) / static_cast<double>(lines);
}
BENCHMARK(BM_EveryReportToPrinter)->Unit(benchmark::kMillisecond);

// ---- Runs of the program itself.

std::string ProgramPath() {
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
    return (self.parent_path() / "zorbix").string();
}

struct ProgramRun {
    double seconds = 0;    // wall clock
    double cpuSeconds = 0; // user and system time of the run
    long writeCalls = -1;  // as the kernel counts them
};

// Runs the program on the full universe with the keys as its input and its output in the
// named file, with ZORBIX_PRINTER set to printer.
ProgramRun RunProgram(const std::string& keys, const std::string& output,
                      const std::string& printer) {
    std::filesystem::path keysFile = WorkDir() / "keys";
    WriteBytes(keysFile, keys);
    std::string program = ProgramPath();
    std::string universe = FullUniversePath();
    // Spawned, not forked: copying this process's large memory would be timed with the run.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, keysFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    setenv("ZORBIX_PRINTER", printer.c_str(), 1);
    char* arguments[] = {program.data(), universe.data(), nullptr};
    auto start = std::chrono::steady_clock::now();
    pid_t child = -1;
    int failure = posix_spawn(&child, program.c_str(), &actions, nullptr, arguments, environ);
    posix_spawn_file_actions_destroy(&actions);
    unsetenv("ZORBIX_PRINTER");
    if (failure != 0) {
        std::fprintf(stderr, "zorbix_bench: cannot run %s: %s\n", program.c_str(),
                     std::strerror(failure));
        std::exit(1);
    }
    ProgramRun run;
    siginfo_t ended{};
    waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT);
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.writeCalls = WriteCallsOf("/proc/" + std::to_string(child) + "/io");
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "zorbix_bench: %s ended with status %d\n", program.c_str(), status);
        std::exit(1);
    }
    return run;
}

long LinesIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::count(std::istreambuf_iterator<char>(in), {}, '\n');
}

// Times runs of the program (wall clock, as manual time; CPU time as a counter) with its
// output on the null device; one run before, into files, counts lines and write calls.
void TimeProgram(benchmark::State& state, const std::string& keys, bool toPrinter) {
    std::string console = (WorkDir() / "console").string();
    std::string printer = (WorkDir() / "printer").string();
    std::filesystem::remove(printer);
    ProgramRun counted = RunProgram(keys, console, printer);
    long lines = LinesIn(console) + (toPrinter ? LinesIn(printer) : 0);
    double cpu = 0;
    for (auto _ : state) {
        ProgramRun run = RunProgram(keys, "/dev/null", "/dev/null");
        state.SetIterationTime(run.seconds);
        cpu += run.cpuSeconds;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpu * 1000, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = static_cast<double>(lines);
    state.counters["writes_per_line"] =
        static_cast<double>(counted.writeCalls) / static_cast<double>(lines);
}

void BM_ProgramLoadAndQuit(benchmark::State& state) {
    TimeProgram(state, "10", false);
}
BENCHMARK(BM_ProgramLoadAndQuit)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramEveryReportToConsole(benchmark::State& state) {
    TimeProgram(state, EveryReportKeys + "10", false);
}
BENCHMARK(BM_ProgramEveryReportToConsole)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ProgramEveryReportToPrinter(benchmark::State& state) {
    TimeProgram(state, "14" + EveryReportKeys + "10", true);
}
BENCHMARK(BM_ProgramEveryReportToPrinter)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- The map print.

bool NoKeyWaiting() {
    return false;
}

void BM_MapPrint(benchmark::State& state) {
    LoadFullUniverse();
    RecalculateMap();
    TakeConsoleOutput();
    UseTestScreen(TestScreen{});
    UseScriptedConsole("\r"); // Enter leaves the map's key loop; the drawing stays
    if (!OpenGraphics()) {
        state.SkipWithError("no graphics screen");
        return;
    }
    DrawMap(1);
    SetDumpKeyTest(NoKeyWaiting);
    setenv("ZORBIX_PRINTER", "/dev/null", 1);
    const int bands = (GetMaxY() + 7) / 8;
    long writes = 0;
    for (auto _ : state) {
        long before = WriteCallsOf("/proc/self/io");
        PrintScreenEpson(VgaDriver);
        writes += WriteCallsOf("/proc/self/io") - before;
    }
    unsetenv("ZORBIX_PRINTER");
    SetDumpKeyTest(nullptr);
    CloseGraphics();
    UseScreenSink(WindowSink);
    TakeConsoleOutput();
    state.counters["writes_per_band"] =
        static_cast<double>(writes) / static_cast<double>(state.iterations() * bands);
}
BENCHMARK(BM_MapPrint)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zorbix

BENCHMARK_MAIN();
