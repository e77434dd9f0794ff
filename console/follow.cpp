#include "console/follow.h"

#include "console/live_page.h"
#include "console/run_end.h"
#include "console/typed_question.h"
#include "graphics/graphics.h"
#include "journal/loader.h"
#include "journal/parser.h"
#include "map/display.h"
#include "map/layout.h"
#include "system/file_follow.h"
#include "system/outside_text.h"
#include "system/wait.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "universe/record_file.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorbix {

namespace {

using Clock = std::chrono::steady_clock;

// How long after a change the universe is saved at the latest, whatever comes meanwhile.
constexpr auto SaveDelay = std::chrono::seconds(2);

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
    bool saveDue = false; // a change waits for its save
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
    bool serving = false;                  // the live page follows too
    std::vector<SectorNumber> pageChanged; // the sectors changed since the page was told
};

FollowRun run;

// The first change after a save sets the time of the next one; later changes do not put it
// off, so a game that never pauses is still saved every few seconds.
void ArmSave() {
    if (!run.saveDue) {
        run.saveDue = true;
        run.saveAt = Clock::now() + SaveDelay;
    }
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
    run.pageChanged.push_back(display.sector);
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
        // Also for a journal found that cannot be opened: the reason (a limit of open files,
        // a permission) says more than the import's "does not exist".
        run.journals.erase(id);
        ConsoleWriteLine("Journal " + shown +
                         " could not be read to its end: " + CleanedText(reason) + ".");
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
    RedrawMap(run.centre, run.lastSector); // the player's sector ringed
}

// The sector of the last display read; sector 1 before the first.
SectorNumber PlayerSector() {
    return IsSectorNumber(run.lastSector) ? run.lastSector : SectorNumber{1};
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
    if (run.redrawWanted && run.serving) {
        LivePageChanged(run.pageChanged, PlayerSector());
    }
    run.pageChanged.clear();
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
}

bool Unsaved() {
    return run.saving || run.changedSinceSave;
}

// Loads the universe as the start-up does, or starts a new one where no file is there yet.
// The exit status when the file cannot be loaded whole: a save would replace what it holds.
std::optional<int> LoadOrStartUniverse() {
    if (NoUniverseFileYet(run.universeName)) {
        ConsoleWriteLine("Starting a new universe " +
                         CleanedText(UniverseFileName(run.universeName)) + ".");
        return std::nullopt;
    }
    LoadUniverse(run.universeName, true);
    EndRunIfDue();
    switch (LastUniverseLoad()) {
    case UniverseLoad::Merged:
    case UniverseLoad::Empty: // nothing in it to lose
        return std::nullopt;
    case UniverseLoad::ReadFailed:
        return ReadErrorStatus;
    default:
        return 1;
    }
}

} // namespace

int RunFollow(const std::string& universeName, const std::string& journalName,
              const std::optional<ServeAddress>& serve) {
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

    KeepUniverseFiles(true);
    if (KeepUniverseFile(run.universeName) == UniverseKeeping::InUse) {
        return 1;
    }
    if (serve && !OpenLivePage(*serve)) {
        return 1;
    }
    InitUniverse();
    if (const std::optional<int> refused = LoadOrStartUniverse()) {
        return *refused;
    }
    TellRescueFile(run.universeName);

    run.reading = true;
    std::string reason;
    StartFollowing(run.directoryPart, run.pattern, {JournalLines, JournalNews}, reason);
    run.reading = false;
    EndRunIfDue();
    if (run.journals.empty()) {
        const std::string journal = CleanedText(run.directoryPart + run.pattern);
        ConsoleWriteLine("Could not open Journal " + journal + ".");
        ConsoleWriteLine("Waiting for " + journal + " to be written; Enter ends the follow.");
    }
    ConsoleWrite("Recalculating Map of Universe ...");
    RecalculateMap();
    ConsoleEndLine();
    run.layoutWanted = false;
    run.importing = false;

    // Where no window or sixel terminal can show the map, only the console lines are shown;
    // a terminal's map leaves them rows of their own.
    ShowConsoleTextBesideScreen(true);
    run.mapShown = OpenGraphics(false);
    if (run.mapShown) {
        ShowMapAround();
    }
    WatchFollowDescriptor();
    if (serve) {
        run.serving = true;
        run.pageChanged.clear(); // the page is made from what the import has brought
        ServeLivePage(PlayerSector());
    }

    // Lines typed ask questions from the player's sector; keys in the map window stay keys.
    for (;;) {
        const FollowInput input = TakeFollowInput(PlayerSector);
        if (input == FollowInput::End) {
            break;
        }
        if (input == FollowInput::PrintMap && run.mapShown) {
            PrintShownMap();
        }
    }
    if (run.mapShown) {
        CloseGraphics();
    }
    CloseLivePage();
    KeepWorkAtTheEnd();
    // The universe file did not take the work: a rescue file holds it, and the status says
    // that the follow did not end as asked.
    if (Unsaved()) {
        RescueUniverse(run.universeName, false);
        return 1;
    }
    return 0;
}

} // namespace zorbix
