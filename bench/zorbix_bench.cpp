// Benchmarks of the whole-universe operations on a full universe of 1000 sectors.
#include "console/report_output.h"
#include "journal/loader.h"
#include "map/layout.h"
#include "platform/terminal.h"
#include "reports/path_finder.h"
#include "reports/statistics.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace zorbix {
namespace {

// A folder of the run's own, removed with its 10 MB journal when the run ends.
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

void ClearUniverse() {
    for (SectorRecord& sector : Universe) {
        FreeWarps(sector);
        sector = SectorRecord{};
    }
    InitUniverse();
}

// Every sector warps to its successor (so all are reachable from sector 1) and to a few
// others chosen by a fixed seed; sector 1000 is left without a way in, for the failed path.
void FillUniverse() {
    ClearUniverse();
    std::mt19937 random(1000);
    std::uniform_int_distribution<int> anySector(1, MaxSector - 1);
    for (SectorNumber number = 1; number < MaxSector; ++number) {
        SectorRecord& sector = Universe[number];
        sector.scanned = 1;
        sector.portClass = static_cast<PortClass>(number % 10);
        sector.portName = sector.portClass == NoPort ? "" : "Port " + std::to_string(number);
        sector.planetName = number % 7 == 0 ? "Planet " + std::to_string(number) : "";
        AddWarp(sector, static_cast<SectorNumber>(number % (MaxSector - 1) + 1));
        for (int extra = 0; extra < 3; ++extra) {
            AddWarp(sector, static_cast<SectorNumber>(anySector(random)));
        }
    }
    AddWarp(Universe[MaxSector], 1);
}

// A journal of about the given size: displays of one fixed universe of 1000 sectors, each
// with two to six warps, shown over and over in random order with the chatter a capture
// holds between them. (bench/make_journal.py writes the same shape for whole-program runs.)
std::string MakeJournal(std::size_t size) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> anySector(1, MaxSector);
    std::uniform_int_distribution<int> extraWarps(1, 5);
    std::vector<std::string> warpsOf(MaxSector + 1);
    for (int number = 1; number <= MaxSector; ++number) {
        std::string warps = std::to_string(number % MaxSector + 1);
        for (int extra = extraWarps(random); extra > 0; --extra) {
            warps += " - (" + std::to_string(anySector(random)) + ")";
        }
        warpsOf[static_cast<std::size_t>(number)] = warps;
    }
    std::string journal;
    journal.reserve(size + 512);
    while (journal.size() < size) {
        int number = anySector(random);
        journal += "<helm " + std::to_string(number) + "> look\r\n\r\n";
        journal += "Sector  : " + std::to_string(number) + ", on the Drift chart\r\n";
        journal += "Beacon  : Keep moving, traveller\r\n";
        journal += "Ports   : Depot " + std::to_string(number) + ", Class " +
                   std::to_string(number % 9) + " (Buying, Selling)\r\n";
        if (number % 5 == 0) {
            journal += "Planets : Rock " + std::to_string(number) + "\r\n";
        }
        journal +=
            "Warps to Sector(s) :  " + warpsOf[static_cast<std::size_t>(number)] + "\r\n\r\n";
    }
    return journal;
}

void BM_JournalImport(benchmark::State& state) {
    std::filesystem::path journal = WorkDir() / "import.Zbx";
    std::string text = MakeJournal(10 * 1024 * 1024);
    std::ofstream(journal, std::ios::binary) << text;
    for (auto _ : state) {
        state.PauseTiming();
        ClearUniverse();
        UseScriptedConsole("");
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadJournal(journal.string()));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    TakeConsoleOutput();
}
BENCHMARK(BM_JournalImport)->Unit(benchmark::kMillisecond);

void BM_SaveUniverse(benchmark::State& state) {
    FillUniverse();
    UseScriptedConsole("");
    RecalculateMap();
    std::string name = (WorkDir() / "save.Unv").string();
    for (auto _ : state) {
        char menuChoice = '1';
        SaveUniverse(menuChoice, name, true);
        TakeConsoleOutput();
    }
}
BENCHMARK(BM_SaveUniverse)->Unit(benchmark::kMicrosecond);

void BM_LoadUniverse(benchmark::State& state) {
    FillUniverse();
    UseScriptedConsole("");
    RecalculateMap();
    std::string name = (WorkDir() / "load.Unv").string();
    char menuChoice = '1';
    SaveUniverse(menuChoice, name, true);
    for (auto _ : state) {
        state.PauseTiming();
        ClearUniverse();
        state.ResumeTiming();
        benchmark::DoNotOptimize(LoadUniverse(name, true));
        TakeConsoleOutput();
    }
}
BENCHMARK(BM_LoadUniverse)->Unit(benchmark::kMicrosecond);

void BM_RecalculateMap(benchmark::State& state) {
    FillUniverse();
    UseScriptedConsole("");
    for (auto _ : state) {
        RecalculateMap();
        TakeConsoleOutput();
    }
}
BENCHMARK(BM_RecalculateMap)->Unit(benchmark::kMicrosecond);

void BM_FindPathUnreachable(benchmark::State& state) {
    FillUniverse();
    UseScriptedConsole("");
    OpenReportOutput();
    for (auto _ : state) {
        FindPath(1, MaxSector); // nothing leads into sector 1000: all 99 passes run
        TakeConsoleOutput();
    }
    CloseReportOutput();
}
BENCHMARK(BM_FindPathUnreachable)->Unit(benchmark::kMicrosecond);

void BM_ListKnownSectors(benchmark::State& state) {
    FillUniverse();
    UseScriptedConsole("");
    setenv("ZORBIX_PRINTER", "/dev/null", 1);
    OpenReportOutput();
    ToggleReportOutput(); // reports to the printer, which is the null device here
    for (auto _ : state) {
        BeginReport();
        ListKnownSectors();
    }
    CloseReportOutput();
    TakeConsoleOutput();
}
BENCHMARK(BM_ListKnownSectors)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace zorbix

BENCHMARK_MAIN();
