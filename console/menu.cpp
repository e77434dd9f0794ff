#include "console/menu.h"

#include "console/arguments.h"
#include "console/follow.h"
#include "console/live_page.h"
#include "console/prompts.h"
#include "console/question_options.h"
#include "console/run_end.h"
#include "console/whole_map.h"
#include "graphics/graphics.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"
#include "reports/export_json.h"
#include "reports/path_finder.h"
#include "reports/port_search.h"
#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "reports/statistics.h"
#include "system/outside_text.h"
#include "terminal/console_input.h"
#include "terminal/console_text.h"
#include "universe/record_file.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbix {

namespace {

struct MenuState {
    std::string universeFileName;
    std::string journalFileName;
    SectorNumber currentSector = 1;
    SectorNumber destinationSector = 1;
    bool unsavedChanges = false;
    char mainKey = 0;
    char subKey = 0;
    char extraKey = 0;
};

MenuState menu;

constexpr std::string_view TopMenu = "1:File 2:Port 3:Sector 4:Path 5:Planet 6:Map >";
constexpr std::string_view FileMenu = "0:Quit 1:LdUnv 2:LdJrnl 3:SvUnv 4:Prn >";
constexpr std::string_view PortMenu = "1:DSwP 2:DSwpPT 3:AdjP";
constexpr std::string_view SectorMenu = "1:DS 2:LSS 3:DAS >";
constexpr std::string_view MapMenu = "1:Map 2:MapReCalc >";
constexpr std::string_view PortTypeLegend = "  0) HFS, 1) Equip, 2) Org, 3) Ore, 4) Other, 5) None";
constexpr std::string_view ClosingLine = "     Thank you for using Zorbix.";

void ReadMenuKey(std::string_view text, char& key) {
    ConsoleWrite(text);
    key = UpperCase(ReadKeyOrEnd());
    ConsoleWrite(" " + CleanedText(std::string(1, key))); // Escape or Enter must not act
    ConsoleEndLine();
}

bool IsPortTypeKey(char key) {
    return key >= '0' && key <= '5';
}

// Port type keys keep their case; the echo of the pair questions has a blank before it.
void AskPortType(std::string_view question, char& key, bool blankBeforeEcho) {
    do {
        ConsoleWriteLine(PortTypeLegend);
        ConsoleWrite(question);
        key = ReadKeyOrEnd();
        const std::string echo = CleanedText(std::string(1, key));
        ConsoleWrite(blankBeforeEcho ? " " + echo : echo);
        ConsoleEndLine();
    } while (!IsPortTypeKey(key));
}

void RecalculationStep() {
    ConsoleWrite("Recalculating Map of Universe ...");
    RecalculateMap();
    ConsoleEndLine();
}

// A load adds to what is in memory, so work that no file holds is still unsaved after it.
// A signal that stopped the load ends the run before anything else happens.
void LoadUniverseFile() {
    const bool loaded = LoadUniverse(menu.universeFileName, true);
    EndRunIfDue();
    if (loaded) {
        RecalculationStep();
    }
}

// Set before the import begins, so that a run ended in the middle of it keeps what came in.
void LoadJournalFile() {
    menu.unsavedChanges = true;
    const bool scanned = LoadJournal(menu.journalFileName);
    EndRunIfDue();
    if (scanned) {
        RecalculationStep();
    }
}

// Only a save that wrote its whole file leaves nothing unsaved; a failed one makes the
// choice '9'.
void SaveUniverseFile() {
    SaveUniverse(menu.mainKey, menu.universeFileName, true);
    if (menu.mainKey != '9') {
        menu.unsavedChanges = false;
    }
}

void Quit() {
    if (!menu.unsavedChanges) {
        return;
    }
    ConsoleWrite("Save Universe? ");
    menu.extraKey = ReadKeyOrEnd();
    if (UpperCase(menu.extraKey) == 'Y') {
        ConsoleEndLine();
        PromptString("Universe File Name", menu.universeFileName);
        SaveUniverseFile();
    }
}

void FileItem() {
    ReadMenuKey(FileMenu, menu.subKey);
    switch (menu.subKey) {
    case '0':
        Quit();
        break;
    case '1':
        PromptString("Universe File Name", menu.universeFileName);
        LoadUniverseFile();
        break;
    case '2':
        PromptString("Journal File Name", menu.journalFileName);
        LoadJournalFile();
        break;
    case '3':
        PromptString("Universe File Name", menu.universeFileName);
        SaveUniverseFile();
        break;
    case '4':
        ToggleReportOutput();
        break;
    default:
        break;
    }
}

void PortItem() {
    ReadMenuKey(PortMenu, menu.subKey);
    switch (menu.subKey) {
    case '1':
        BeginReport();
        ListPortSectors();
        break;
    case '2':
        AskPortType("Display ports including (0,1,2,3,4,5)? ", menu.subKey, false);
        BeginReport();
        ListPortsOfType(menu.subKey - '0');
        break;
    case '3':
        AskPortType("  First of two port types (0,1,2,3,4,5)? ", menu.subKey, true);
        AskPortType("  Second of two port types (0,1,2,3,4,5)? ", menu.extraKey, true);
        BeginReport();
        ListAdjacentPorts(menu.subKey - '0', menu.extraKey - '0');
        break;
    default:
        break;
    }
}

void SectorItem() {
    ReadMenuKey(SectorMenu, menu.subKey);
    switch (menu.subKey) {
    case '1':
        menu.currentSector = PromptSector("Sector to display", menu.currentSector);
        BeginReport();
        WriteSectorReport(menu.currentSector);
        break;
    case '2':
        BeginReport();
        ListScannedSectors();
        break;
    case '3':
        BeginReport();
        ListKnownSectors();
        break;
    default:
        break;
    }
}

void PathItem() {
    menu.currentSector = PromptSector("Starting sector", menu.currentSector);
    menu.destinationSector = PromptSector("Destination    ", menu.destinationSector);
    BeginReport();
    FindPath(menu.currentSector, menu.destinationSector);
}

void MapItem() {
    ReadMenuKey(MapMenu, menu.subKey);
    switch (menu.subKey) {
    case '1':
        menu.currentSector = PromptSector("Centre map on sector", menu.currentSector);
        if (HasMapPosition(menu.currentSector)) {
            if (const std::optional<RunEnd> end = ShowMap(menu.currentSector)) {
                EndRun(*end);
            }
        } else {
            ConsoleWriteLine("Sector has not yet been scanned.");
        }
        break;
    case '2':
        RecalculationStep();
        break;
    default:
        break;
    }
}

void MenuLoop() {
    do {
        ReadMenuKey(TopMenu, menu.mainKey);
        switch (menu.mainKey) {
        case '1':
            FileItem();
            break;
        case '2':
            PortItem();
            break;
        case '3':
            SectorItem();
            break;
        case '4':
            PathItem();
            break;
        case '5':
            BeginReport();
            ListPlanetSectors();
            break;
        case '6':
            MapItem();
            break;
        default:
            break;
        }
        EndRunIfDue(); // a report the printer's wait or a failing console stopped
    } while (!(menu.mainKey == '1' && menu.subKey == '0'));
}

void WriteClosingLines() {
    ConsoleEndLine();
    ConsoleWriteLine(ClosingLine);
}

// Set for a run that can have unsaved work.
bool rescueWanted = false;

bool UnsavedWork() {
    return rescueWanted && menu.unsavedChanges;
}

const std::string& UniverseName() {
    return menu.universeFileName;
}

// The map around the centre written to the file, as the Map menu would show it.
bool WriteMapPictureOf(SectorNumber centre, const std::string& fileName) {
    if (!HasMapPosition(centre)) {
        ConsoleWriteLine("Sector has not yet been scanned.");
        return false;
    }
    return WriteMapPicture(centre, fileName);
}

} // namespace

int RunZorbix(int argc, char** argv) {
    Arguments arguments;
    if (std::optional<int> status = TakeArguments(argc, argv, arguments)) {
        return *status;
    }
    if (arguments.mode == RunMode::Follow) {
        return RunFollow(arguments.followUniverse, arguments.followJournal, arguments.serve);
    }

    if (((arguments.mode == RunMode::ExportJson || arguments.mode == RunMode::MapSvg) &&
         arguments.outputFile == "-") ||
        arguments.mode == RunMode::Question) {
        ConsoleTextToStandardError(); // standard output holds the document alone
    }
    BeginRun({UnsavedWork, UniverseName});
    if (!RegisterGraphicsDrivers()) {
        EndRun({RunEndCause::Fatal, 1});
    }
    menu.currentSector = 1;
    menu.destinationSector = 1;
    menu.unsavedChanges = false;
    OpenReportOutput();
    menu.universeFileName = !arguments.files.empty() ? arguments.files[0] : "";
    menu.journalFileName = arguments.files.size() >= 2 ? arguments.files[1] : "";
    // A picture or export run never saves, and what it loaded is still in its files.
    rescueWanted = arguments.mode != RunMode::MapPng && arguments.mode != RunMode::MapSvg &&
                   arguments.mode != RunMode::ExportJson && arguments.mode != RunMode::Question &&
                   arguments.mode != RunMode::Serve;
    if (rescueWanted) {
        KeepUniverseFiles(false);
    }
    // The address is had before anything is loaded, so that one that cannot be had says so
    // at once.
    if (arguments.mode == RunMode::Serve && !OpenLivePage(*arguments.serve)) {
        return 1;
    }
    InitUniverse();
    bool filesLoaded = true; // for a question, which answers only from whole files
    if (!menu.universeFileName.empty()) {
        LoadUniverseFile();
        filesLoaded = LastUniverseLoad() == UniverseLoad::Merged;
        // At start-up nothing can be lost yet.
        if (LastUniverseLoad() == UniverseLoad::EndedEarly) {
            EndRun({RunEndCause::Fatal, 1});
        }
        if (LastUniverseLoad() == UniverseLoad::ReadFailed) {
            EndRun({RunEndCause::IoError, ReadErrorStatus});
        }
        if (rescueWanted) {
            TellRescueFile(menu.universeFileName);
        }
    }
    if (!menu.journalFileName.empty()) {
        LoadJournalFile();
        filesLoaded = filesLoaded && !JournalLoadIncomplete();
    }

    switch (arguments.mode) {
    case RunMode::MapPng:
        CloseReportOutput();
        UseScreenSink(PictureSink); // drawn where no one sees it, display or none
        return WriteMapPictureOf(arguments.centre, arguments.outputFile) ? 0 : 1;
    case RunMode::ExportJson:
        CloseReportOutput();
        return WriteUniverseJson(arguments.outputFile) ? 0 : 1;
    case RunMode::MapSvg:
        CloseReportOutput();
        return WriteWholeMapPicture(arguments.centre, arguments.outputFile) ? 0 : 1;
    case RunMode::Serve:
        CloseReportOutput();
        return ServeUntilEnd();
    case RunMode::Question:
        CloseReportOutput();
        return AnswerQuestion(arguments.questions, filesLoaded);
    case RunMode::Follow: // a run of its own, begun above
    case RunMode::Menu:
        break;
    }

    MenuLoop();

    CloseReportOutput();
    WriteClosingLines();
    return 0;
}

} // namespace zorbix
