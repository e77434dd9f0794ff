#include "console/follow.h"

#include "console/run_end.h"
#include "journal/loader.h"
#include "journal/parser.h"
#include "map/display.h"
#include "map/layout.h"
#include "platform/console_input.h"
#include "platform/console_text.h"
#include "platform/disk_file.h"
#include "platform/file_follow.h"
#include "platform/follow_lock.h"
#include "platform/graphics.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace zorbix {

namespace {

using Clock = std::chrono::steady_clock;

// How long the journals must stay quiet after a change before the universe is saved.
constexpr auto SavePause = std::chrono::seconds(2);

// One followed journal: where its reading stands. Each file has its own, so that lines of
// two journals written at once never mix their displays.
struct FollowedJournal {
    std::string shown; // the path as the console shows it
    JournalReading reading;
    JournalImport import;
};

struct FollowRun {
    std::string universeName; // as given; a save adds the default extension
    std::string directoryPart;
    std::string pattern;
    std::map<int, std::unique_ptr<FollowedJournal>> journals; // by the follow's file id
    bool importing = true; // the first import: the lines of each display are not told
    bool changedSinceSave = false;
    bool saveDue = false; // a change waits for the journals to pause
    Clock::time_point saveAt;
    bool layoutWanted = false;
    bool redrawWanted = false;
    bool mapShown = false;
    bool saving = false;
    bool reading = false;        // the follow is reading the journals
    SectorNumber lastSector = 0; // of the last display read, 0 before the first
    SectorNumber centre = 1;     // of the map shown
    int source = -1;             // the follow's input source, and the descriptor it watches
    int sourceDescriptor = -1;
};

FollowRun run;

void ArmSave() {
    run.saveDue = true;
    run.saveAt = Clock::now() + SavePause;
}

void Merged(const MergedDisplay& display) {
    if (display.sector != run.lastSector) {
        run.redrawWanted = true;
    }
    run.lastSector = display.sector;
    if (!display.changed) {
        return;
    }
    run.changedSinceSave = true;
    ArmSave();
    run.redrawWanted = true;
    // A sector's place depends on the warps of every sector laid out before it, so the
    // layout runs after each change (well under a millisecond): a new sector is placed, and
    // the map and the file are as a layout of the whole journal would make them.
    run.layoutWanted = true;
    if (!run.importing) {
        ConsoleWriteLine("Sector " + std::to_string(display.sector) +
                         (display.newlyScanned ? " scanned for the first time." : " updated."));
    }
}

void StartJournal(int id, const std::string& shown) {
    auto journal = std::make_unique<FollowedJournal>();
    journal->shown = shown;
    journal->import.merged = Merged;
    run.journals[id] = std::move(journal);
}

void JournalLines(int id, std::string_view bytes) {
    auto found = run.journals.find(id);
    if (found == run.journals.end()) {
        return;
    }
    FollowedJournal& journal = *found->second;
    ImportJournalPiece(bytes, journal.reading, journal.import);
    // The save waits for a pause in the writing, not merely in the changes.
    if (run.saveDue) {
        run.saveAt = Clock::now() + SavePause;
    }
}

void JournalNews(FollowNews what, int id, const std::string& name, const std::string& reason) {
    const std::string shown = CleanedText(run.directoryPart + name);
    switch (what) {
    case FollowNews::Found:
    case FollowNews::Replaced:
        StartJournal(id, shown);
        ConsoleWriteLine("Loading Journal from " + shown + ".");
        break;
    case FollowNews::Truncated:
        StartJournal(id, shown);
        ConsoleWriteLine("Journal " + shown + " was truncated; reading it from its start.");
        break;
    case FollowNews::Removed:
        run.journals.erase(id);
        break;
    case FollowNews::Unreadable:
        // Found but never read: as an import says of a journal it cannot open.
        if (run.journals.erase(id) == 0) {
            ConsoleWriteLine("Journal " + shown + " does not exist, no data loaded.");
        } else {
            ConsoleWriteLine("Journal " + shown +
                             " could not be read to its end: " + CleanedText(reason) + ".");
        }
        break;
    case FollowNews::LookingOnce:
        ConsoleWriteLine("Following by looking once a second: " + CleanedText(reason) + ".");
        break;
    }
}

// A failed save is reported by the save and tried again after the next change.
bool Save() {
    run.saveDue = false;
    run.saving = true;
    const bool saved = WriteUniverse(run.universeName, true);
    run.saving = false;
    if (!saved) {
        return false;
    }
    run.changedSinceSave = false;
    return true;
}

void ShowMapAround() {
    if (IsSectorNumber(run.lastSector) && HasMapPosition(run.lastSector)) {
        run.centre = run.lastSector;
    }
    SetScreenTitle("Zorbix map: sector " + std::to_string(run.centre));
    RedrawMap(run.centre);
}

// What the lines read have changed: the layout when a sector is to be placed, and the map.
void TakeInChanges() {
    if (run.layoutWanted) {
        run.layoutWanted = false;
        RecalculateMap(false);
    }
    if (run.redrawWanted && run.mapShown) {
        ShowMapAround();
    }
    run.redrawWanted = false;
}

int FollowLookWithin() {
    int within = FollowWaitMilliseconds();
    if (run.saveDue) {
        auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(run.saveAt - Clock::now());
        int saveWithin = static_cast<int>(std::max<long long>(left.count(), 0));
        within = within < 0 ? saveWithin : std::min(within, saveWithin);
    }
    return within;
}

bool FollowLook(char& /*key*/);

// The descriptor the follow is notified on changes when the folder goes and comes back.
void WatchFollowDescriptor() {
    if (run.source >= 0 && run.sourceDescriptor == FollowDescriptor()) {
        return;
    }
    if (run.source >= 0) {
        RemoveInputSource(run.source);
    }
    run.sourceDescriptor = FollowDescriptor();
    run.source = AddInputSource({run.sourceDescriptor, FollowLookWithin, FollowLook});
}

bool FollowLook(char& /*key*/) {
    run.reading = true;
    FollowFiles();
    run.reading = false;
    TakeInChanges();
    if (run.saveDue && Clock::now() >= run.saveAt) {
        Save();
    }
    WatchFollowDescriptor();
    return false;
}

const std::string& UniverseName() {
    return run.universeName;
}

// What the journals hold by the end is read before the universe is saved.
void CatchUp() {
    run.reading = true;
    CatchUpFollowing();
    run.reading = false;
    TakeInChanges();
    StopFollowing();
}

// What the journals hold is read and saved before the run ends, so that only a save that
// fails leaves work for the rescue file. A signal that ends the run in the middle of a save
// leaves the rescue to it.
void KeepWorkAtTheEnd() {
    if (run.saving) {
        return;
    }
    // A signal acted on in the middle of a read keeps what was merged by then.
    if (!run.reading) {
        CatchUp();
    }
    if (run.changedSinceSave) {
        Save();
    }
    UnlockFollowedUniverse();
}

bool Unsaved() {
    return run.saving || run.changedSinceSave;
}

// Loads the universe as the start-up does, or starts a new one; false when the name holds a
// file that a save must not replace, or one that ends too early.
bool LoadOrStartUniverse() {
    const std::string name = UniverseFileName(run.universeName);
    DiskFile file;
    std::array<std::uint8_t, UniverseFileHeadSize> start{};
    std::size_t got = 0;
    std::string reason;
    bool opened = OpenForReading(file, name);
    if (opened) {
        ReadBlock(file, start.data(), start.size(), got, reason);
        CloseForReading(file, reason);
    }
    if (!PathExists(name) || (opened && got == 0)) {
        ConsoleWriteLine("Starting a new universe " + CleanedText(name) + ".");
        return true;
    }
    if (opened && !BeginsAsUniverseFile(std::span(start.data(), got))) {
        LoadUniverse(run.universeName, true); // says why it refuses the file
        return false;
    }
    LoadUniverse(run.universeName, true);
    return !UniverseFileEndedEarly();
}

} // namespace

int RunFollow(const std::string& universeName, const std::string& journalName) {
    run = FollowRun();
    run.universeName = universeName;
    JournalName split = SplitJournalName(journalName);
    run.directoryPart = std::move(split.directoryPart);
    run.pattern = std::move(split.pattern);
    BeginRun({Unsaved, UniverseName, KeepWorkAtTheEnd});
    if (!RegisterGraphicsDrivers()) {
        return 1;
    }
    // The end of a piped input does not end the follow.
    KeepWaitingAfterInputEnds();

    pid_t holder = 0;
    std::string reason;
    if (LockFollowedUniverse(UniverseFileName(run.universeName), holder, reason) ==
        FollowLock::HeldByOther) {
        ConsoleWriteLine("Universe " + CleanedText(UniverseFileName(run.universeName)) +
                         " is already followed by process " + std::to_string(holder) + ".");
        return 1;
    }
    InitUniverse();
    if (!LoadOrStartUniverse()) {
        UnlockFollowedUniverse();
        return 1;
    }

    run.reading = true;
    StartFollowing(run.directoryPart, run.pattern, {JournalLines, JournalNews}, reason);
    run.reading = false;
    EndRunIfDue();
    if (run.journals.empty()) {
        ConsoleWriteLine("Could not open Journal " + CleanedText(run.directoryPart + run.pattern) +
                         ".");
    }
    ConsoleWrite("Recalculating Map of Universe ...");
    RecalculateMap();
    ConsoleEndLine();
    run.layoutWanted = false;
    run.importing = false;

    // Where no window or sixel terminal can show the map, only the console lines are shown.
    run.mapShown = OpenGraphics(false);
    if (run.mapShown) {
        ShowMapAround();
    }
    WatchFollowDescriptor();

    for (;;) {
        char key = UpperCase(ReadKeyOrEnd());
        if (key == EnterKey) {
            break;
        }
        if ((key == 'P' || key == 'L') && run.mapShown) {
            PrintShownMap();
        }
    }
    if (run.mapShown) {
        CloseGraphics();
    }
    KeepWorkAtTheEnd();
    if (Unsaved()) {
        RescueUniverse(run.universeName);
    }
    return 0;
}

} // namespace zorbix
