#include "universe/universe_file.h"

#include "system/disk_file.h"
#include "system/ending.h"
#include "system/file_lock.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"
#include "universe/record_file.h"
#include "universe/universe.h"

#include <array>
#include <bitset>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

namespace zorbix {

namespace {

const std::string Magic = "Zorbix";
// Where a rescue goes when the universe has no file name yet.
constexpr std::string_view RescueFallbackName = "zorbix.Unv";
constexpr int LastRescueSuffix = 9;

struct UniverseFileState {
    UniverseLoad lastLoad = UniverseLoad::NotOpened; // what the last load did with its file
    // Whether the run may save, and so keeps the universe files it loads and saves.
    bool keeping = false;
    bool following = false;
    std::set<std::string> saidUnguarded; // names whose "cannot be locked" line is written
};

UniverseFileState files;

// What the entries of one sector add up to, held back until the whole file has been
// checked. Each entry is applied here as the merge applies it to a sector's record, so that
// merging this once gives what merging the entries one after another would, while a file of
// any size needs no more than one of these per sector.
struct StagedSector {
    bool present = false;
    std::uint8_t scanned = 0;
    bool scannedEntry = false; // a scanned entry gave portClass and planetName
    PortClass portClass = NoPort;
    std::string planetName;
    bool portNamed = false; // a scanned entry with a port gave portName
    std::string portName;
    std::int16_t mapX = 0;
    std::int16_t mapY = 0;
    std::uint8_t mapLevel = 0;
    std::vector<SectorNumber> warps; // each target once, in the order first met
    std::bitset<MaxSector + 1> holdsWarp;
};

using StagedUniverse = std::array<StagedSector, MaxSector + 1>;

struct FileLayout {
    int version = 0;
    bool withCoordinates = false;
};

enum class Verdict { Sound, BadData, TooShort };

// A name as a sector record keeps it: cut to its length, with no control character that
// could drive the terminal or the printer when the name is shown.
std::string CleanName(std::string_view text) {
    return CleanedText(CutName(text));
}

// The lock of the file for this run (at once when it holds it already); the reason when it
// is Unguarded.
UniverseKeeping TakeLock(const std::string& name, LockHolder& holder, std::string& reason) {
    switch (LockFileOfOneRun(name, files.following, holder, reason)) {
    case FileLock::Held:
        return UniverseKeeping::Kept;
    case FileLock::HeldByOther:
        return UniverseKeeping::InUse;
    case FileLock::Unavailable:
        break;
    }
    return UniverseKeeping::Unguarded;
}

// Said once for each name.
void SayUnguarded(const std::string& name, const std::string& reason) {
    if (files.saidUnguarded.insert(name).second) {
        ConsoleWriteLine("Universe " + CleanedText(name) +
                         " cannot be locked: " + CleanedText(reason) + ".");
    }
}

enum class SaveTarget { Replaceable, NotAUniverse, Unreadable };

// Whether a save may replace what the name holds: nothing, an empty file or a file that
// begins with the magic as the file holds it (a counted string), of whatever version. An
// existing file that cannot be read to tell counts as one that cannot be opened.
SaveTarget ExamineSaveTarget(const std::string& name) {
    std::vector<std::uint8_t> counted = {static_cast<std::uint8_t>(Magic.size())};
    counted.insert(counted.end(), Magic.begin(), Magic.end());
    switch (CheckReplaceable(name, counted)) {
    case ReplaceVerdict::Replaceable:
        return SaveTarget::Replaceable;
    case ReplaceVerdict::OtherKind:
        return SaveTarget::NotAUniverse;
    case ReplaceVerdict::Unreadable:
        break;
    }
    return SaveTarget::Unreadable;
}

// Reads the entries up to the end marker into staged, each applied onto what earlier
// entries of its sector gave. The first fault met decides: a value out of range, or data
// that ends first (every read then gives 0, which ends the loops).
Verdict ReadSectorEntries(const FileLayout& layout, StagedUniverse& staged) {
    for (SectorNumber sector = ReadWord(); sector != 0; sector = ReadWord()) {
        if (!IsSectorNumber(sector)) {
            return Verdict::BadData;
        }
        StagedSector& entry = staged[static_cast<std::size_t>(sector)];
        entry.present = true;
        entry.scanned = ReadByte();
        if (entry.scanned != 0) {
            PortClass portClass = ReadByte();
            if (portClass > NoPort) {
                return Verdict::BadData;
            }
            entry.scannedEntry = true;
            entry.portClass = portClass;
            if (portClass != NoPort) {
                entry.portNamed = true;
                entry.portName = CleanName(ReadString());
            }
            // empty for files before planets were kept
            entry.planetName = layout.version >= 2 ? CleanName(ReadString()) : std::string();
        }
        if (layout.withCoordinates) {
            entry.mapX = ReadWord();
            entry.mapY = ReadWord();
        }
        if (layout.version >= 5) {
            entry.mapLevel = ReadByte();
        }
        for (SectorNumber target = ReadWord(); target != 0; target = ReadWord()) {
            if (!IsSectorNumber(target)) {
                return Verdict::BadData;
            }
            if (!entry.holdsWarp[static_cast<std::size_t>(target)]) {
                entry.holdsWarp[static_cast<std::size_t>(target)] = true;
                entry.warps.push_back(target);
            }
        }
    }
    return DataRanOut() ? Verdict::TooShort : Verdict::Sound;
}

void MergeStaged(SectorRecord& record, const StagedSector& staged, const FileLayout& layout) {
    record.scanned = staged.scanned;
    if (staged.scannedEntry) {
        record.portClass = staged.portClass;
        record.planetName = staged.planetName;
    }
    if (staged.portNamed) {
        record.portName = staged.portName;
    }
    if (layout.withCoordinates) {
        record.mapX = staged.mapX;
        record.mapY = staged.mapY;
    }
    if (layout.version >= 5) {
        record.mapLevel = staged.mapLevel;
    }
    for (SectorNumber target : staged.warps) {
        AddWarp(record, target);
    }
}

// Writes the whole universe and ends the file; false when it could not be completed.
bool WriteUniverseBody(bool withCoordinates) {
    WriteString(Magic);
    WriteByte(UniverseFileVersion);
    WriteByte(withCoordinates ? 1 : 0);
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        const SectorRecord& sector = Universe[number];
        // A sector that the last layout did not reach is kept as well, with its level of 0.
        if (!IsPlaced(sector) && !IsScanned(sector) && !IsKnown(sector)) {
            continue;
        }
        WriteWord(number);
        WriteByte(sector.scanned);
        if (IsScanned(sector)) {
            WriteByte(sector.portClass);
            if (HasPort(sector)) {
                WriteString(sector.portName);
            }
            WriteString(sector.planetName);
        }
        if (withCoordinates) {
            WriteWord(sector.mapX);
            WriteWord(sector.mapY);
        }
        WriteByte(sector.mapLevel);
        for (const WarpNode* node = sector.warps; node != nullptr; node = node->next) {
            WriteWord(node->target);
        }
        WriteWord(0);
    }
    WriteWord(0);
    return Close();
}

// The rescue file names tried in turn: base, then base.1 to base.9.
std::string RescueFileName(const std::string& base, int suffix) {
    return suffix == 0 ? base : base + "." + std::to_string(suffix);
}

// The universe, with coordinates, to the first of base, base.1 .. base.9 that does not
// exist; false with the reason when it cannot be written or every name is taken.
bool WriteRescueFile(const std::string& base, std::string& path, std::string& reason) {
    for (int suffix = 0; suffix <= LastRescueSuffix; ++suffix) {
        path = RescueFileName(base, suffix);
        if (PathExists(path)) {
            continue;
        }
        if (!OpenWrite(path, true) || !WriteUniverseBody(true)) {
            reason = RecordFileFailure();
            return false;
        }
        return true;
    }
    reason = "every rescue file name up to " + path + " is taken";
    return false;
}

} // namespace

// Names are not cut to a length: a Linux path may be longer than 255 characters, and a cut
// one would name another file.
std::string UniverseFileName(const std::string& fileName) {
    std::string name = fileName;
    if (name.find('.') == std::string::npos) {
        name += ".Unv";
    }
    return name;
}

bool NoUniverseFileYet(const std::string& fileName) {
    return FileMissing(UniverseFileName(fileName));
}

void KeepUniverseFiles(bool following) {
    files.keeping = true;
    files.following = following;
}

UniverseKeeping KeepUniverseFile(const std::string& fileName) {
    const std::string name = UniverseFileName(fileName);
    LockHolder holder;
    std::string reason;
    const UniverseKeeping kept = TakeLock(name, holder, reason);
    if (kept == UniverseKeeping::Unguarded) {
        SayUnguarded(name, reason);
    }
    if (kept == UniverseKeeping::InUse) {
        ConsoleWriteLine(
            "Universe " + CleanedText(name) +
            (holder.follows ? " is already followed by process " : " is in use by process ") +
            std::to_string(holder.process) + ".");
    }
    return kept;
}

bool WriteUniverse(const std::string& fileName, bool withCoordinates) {
    std::string name = UniverseFileName(fileName);
    LockHolder holder;
    std::string reason;
    const UniverseKeeping kept =
        files.keeping ? TakeLock(name, holder, reason) : UniverseKeeping::Kept;
    if (kept == UniverseKeeping::InUse) {
        ConsoleWriteLine("Couldn't write Universe " + CleanedText(name) + ": in use by process " +
                         std::to_string(holder.process) + ".");
        return false;
    }
    if (kept == UniverseKeeping::Unguarded) {
        SayUnguarded(name, reason);
    }
    SaveTarget target = ExamineSaveTarget(name);
    if (target == SaveTarget::NotAUniverse) {
        ConsoleWriteLine("Couldn't write Universe " + CleanedText(name) + ": not a universe file.");
        return false;
    }
    if (target == SaveTarget::Unreadable || !OpenWrite(name)) {
        ConsoleWriteLine("Couldn't open Universe " + CleanedText(name) + ".");
        return false;
    }
    ConsoleWriteLine("Writing Universe to " + CleanedText(name) + ".");
    if (!WriteUniverseBody(withCoordinates)) {
        ConsoleWriteLine("Couldn't write Universe " + CleanedText(name) + ": " +
                         RecordFileFailure() + ".");
        return false;
    }
    return true;
}

void SaveUniverse(char& menuChoice, const std::string& fileName, bool withCoordinates) {
    if (!WriteUniverse(fileName, withCoordinates)) {
        menuChoice = '9';
    }
}

bool SaveRescueUniverse(const std::string& fileName, std::string& path, std::string& reason) {
    const std::string fallback = std::string(RescueFallbackName) + ".save";
    // Beside the universe; where that folder cannot be written (the installed samples, say),
    // or the name is too long for one more suffix, the current folder; where that is gone
    // too, the home folder.
    std::vector<std::string> places;
    places.push_back(fileName.empty() ? fallback : UniverseFileName(fileName) + ".save");
    if (places.back() != fallback) {
        places.push_back(fallback);
    }
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        std::string folder(home);
        places.push_back(folder + (folder.back() == '/' ? "" : "/") + fallback);
    }
    std::string reasons;
    for (const std::string& base : places) {
        std::string why;
        if (WriteRescueFile(base, path, why)) {
            return true;
        }
        const bool named = why.find(path) != std::string::npos;
        reasons += (reasons.empty() ? "" : "; ") + (named ? why : CleanedText(path) + ": " + why);
    }
    reason = reasons;
    return false;
}

namespace {

// A sector's record as it was before a merge, so that a merge that cannot get its memory
// leaves the universe as it found it.
struct MergedSector {
    SectorNumber number = 0;
    std::uint8_t scanned = 0;
    PortClass portClass = NoPort;
    std::string portName;
    std::string planetName;
    std::int16_t mapX = 0;
    std::int16_t mapY = 0;
    std::uint8_t mapLevel = 0;
    WarpNode* lastWarp = nullptr;
    SectorSet warpTargets;
};

void PutBack(MergedSector& before) {
    SectorRecord& record = Universe[before.number];
    // The nodes added are let go unused: keeping them for later lists could need memory.
    if (before.lastWarp != nullptr) {
        before.lastWarp->next = nullptr;
    } else {
        record.warps = nullptr;
    }
    record.lastWarp = before.lastWarp;
    record.warpTargets = before.warpTargets;
    record.scanned = before.scanned;
    record.portClass = before.portClass;
    record.portName = std::move(before.portName);
    record.planetName = std::move(before.planetName);
    record.mapX = before.mapX;
    record.mapY = before.mapY;
    record.mapLevel = before.mapLevel;
}

// Merges every staged sector, all or nothing: false, the universe as it was, when memory
// ran out.
bool MergeAll(const StagedUniverse& staged, const FileLayout& layout) {
    std::vector<MergedSector> merged;
    try {
        merged.reserve(MaxSector);
        for (SectorNumber number = 1; number <= MaxSector; ++number) {
            const StagedSector& sector = staged[static_cast<std::size_t>(number)];
            if (!sector.present) {
                continue;
            }
            const SectorRecord& record = Universe[number];
            merged.push_back({number, record.scanned, record.portClass, record.portName,
                              record.planetName, record.mapX, record.mapY, record.mapLevel,
                              record.lastWarp, record.warpTargets});
            MergeStaged(Universe[number], sector, layout);
        }
    } catch (const std::bad_alloc&) {
        for (MergedSector& before : merged) { // each sector once, so any order serves
            PutBack(before);
        }
        return false;
    }
    return true;
}

enum class LoadResult { Merged, Refused, OutOfMemory };

LoadResult ReadAndMerge(const std::string& name, bool recalcWanted, bool& recalc) {
    ConsoleWriteLine("Loading Universe from " + CleanedText(name) + ".");
    if (FileSizeOf() <= 8 && !ReadFailed()) {
        ConsoleWriteLine("Unknown file type.");
        Close();
        return LoadResult::Refused;
    }
    std::string magic = ReadString();
    if (ReadFailed() || ReadInterrupted()) {
        Close();
        return LoadResult::Refused;
    }
    if (DataRanOut()) {
        // A first byte that asks for more than the file holds: the record file said so.
        Close();
        files.lastLoad = UniverseLoad::EndedEarly;
        return LoadResult::Refused;
    }
    if (magic != Magic) {
        ConsoleWriteLine("Unknown file type.");
        Close();
        return LoadResult::Refused;
    }
    FileLayout layout;
    layout.version = ReadByte();
    if (layout.version > UniverseFileVersion && !ReadFailed() && !ReadInterrupted()) {
        ConsoleWriteLine("Universe was not created by this program - " +
                         std::to_string(layout.version));
        Close();
        return LoadResult::Refused;
    }
    int flag = layout.version >= 3 ? ReadByte() : 0;
    layout.withCoordinates = flag == 1;
    // Some 230 kB: kept off the stack.
    std::unique_ptr<StagedUniverse> staged;
    Verdict verdict = Verdict::BadData;
    try {
        staged = std::make_unique<StagedUniverse>();
        verdict = flag == 0 || flag == 1 ? ReadSectorEntries(layout, *staged) : Verdict::BadData;
    } catch (const std::bad_alloc&) {
        Close();
        return LoadResult::OutOfMemory;
    }
    const bool closed = Close();
    if (ReadFailed() || ReadInterrupted() || !closed) {
        return LoadResult::Refused; // the reading said why, or the run ends for the signal
    }
    if (verdict == Verdict::BadData) {
        ConsoleWriteLine("Bad data in Universe " + CleanedText(name) + ".");
        return LoadResult::Refused;
    }
    if (verdict == Verdict::TooShort) {
        files.lastLoad = UniverseLoad::EndedEarly; // the record file has written why
        return LoadResult::Refused;
    }
    if (!MergeAll(*staged, layout)) {
        return LoadResult::OutOfMemory;
    }
    recalc = recalcWanted && flag == 0;
    return LoadResult::Merged;
}

} // namespace

namespace {

// Loads the named file and sets what became of it.
bool LoadNamed(const std::string& name, bool recalcWanted) {
    files.lastLoad = UniverseLoad::Refused;
    if (!OpenRead(name)) {
        files.lastLoad = ReadFailed()           ? UniverseLoad::ReadFailed
                         : ReadInterrupted()    ? UniverseLoad::Interrupted
                         : OpenedFileWasEmpty() ? UniverseLoad::Empty
                                                : UniverseLoad::NotOpened;
        if (files.lastLoad == UniverseLoad::NotOpened || files.lastLoad == UniverseLoad::Empty) {
            ConsoleWriteLine("Couldn't open Universe " + CleanedText(name) + ".");
        }
        return false;
    }
    bool recalc = false;
    BeginRefusableAllocations();
    const LoadResult result = ReadAndMerge(name, recalcWanted, recalc);
    EndRefusableAllocations();
    if (ReadFailed()) {
        files.lastLoad = UniverseLoad::ReadFailed;
    } else if (ReadInterrupted()) {
        files.lastLoad = UniverseLoad::Interrupted;
    } else if (result == LoadResult::OutOfMemory) {
        files.lastLoad = UniverseLoad::OutOfMemory;
        ConsoleWriteLine("Not enough memory to load Universe " + CleanedText(name) + ".");
    } else if (result == LoadResult::Merged) {
        files.lastLoad = UniverseLoad::Merged;
    }
    return result == LoadResult::Merged && recalc;
}

} // namespace

// The file's lock is taken before it is read, so that no other run saves it between the
// reading and the lock; what the lock found is said after the load's own lines.
bool LoadUniverse(const std::string& fileName, bool recalcWanted) {
    const std::string name = UniverseFileName(fileName);
    LockHolder holder;
    std::string reason;
    UniverseKeeping kept = UniverseKeeping::Kept;
    if (files.keeping) {
        kept = TakeLock(name, holder, reason);
        if (kept != UniverseKeeping::Kept) {
            UnlockFileOfOneRun(); // the run works on this file now, not the one it kept
        }
    }
    const bool recalc = LoadNamed(name, recalcWanted);
    if (kept == UniverseKeeping::Unguarded) {
        SayUnguarded(name, reason);
    }
    if (kept == UniverseKeeping::InUse) {
        ConsoleWriteLine("Universe " + CleanedText(name) + " is in use by process " +
                         std::to_string(holder.process) + "; saves to it are refused while it is.");
    }
    return recalc;
}

UniverseLoad LastUniverseLoad() {
    return files.lastLoad;
}

void TellRescueFile(const std::string& fileName) {
    if (fileName.empty()) {
        return;
    }
    const std::string name = UniverseFileName(fileName);
    std::int64_t universeWritten = 0;
    const bool universeThere = FileWrittenAt(name, universeWritten);
    std::string newest;
    std::int64_t newestWritten = 0;
    for (int suffix = 0; suffix <= LastRescueSuffix; ++suffix) {
        const std::string path = RescueFileName(name + ".save", suffix);
        std::int64_t written = 0;
        if (FileWrittenAt(path, written) && (!universeThere || written > universeWritten) &&
            (newest.empty() || written > newestWritten)) {
            newest = path;
            newestWritten = written;
        }
    }
    if (newest.empty()) {
        return;
    }
    const auto seconds = static_cast<std::time_t>(newestWritten / 1000000000);
    char date[32] = "";
    if (const std::tm* local = std::localtime(&seconds)) {
        std::strftime(date, sizeof date, "%Y-%m-%d %H:%M", local);
    }
    ConsoleWriteLine("Unsaved work of an earlier run is in " + CleanedText(newest) + " (" + date +
                     "); File, LdUnv loads it.");
}

} // namespace zorbix
