#include "console/menu.h"

#include "console/prompts.h"
#include "console/run_end.h"
#include "journal/loader.h"
#include "map/display.h"
#include "map/layout.h"
#include "platform/console_input.h"
#include "platform/console_text.h"
#include "platform/graphics.h"
#include "platform/signals.h"
#include "reports/path_finder.h"
#include "reports/port_search.h"
#include "reports/report_output.h"
#include "reports/sector_report.h"
#include "reports/statistics.h"
#include "universe/record_file.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

constexpr std::string_view Usage =
    "Usage: zorbix [universe-file [journal-file]]\n"
    "       zorbix --map-png FILE --centre N [universe-file [journal-file]]\n"
    "       zorbix -h | --help | -V | --version\n"
    "  universe-file   universe to load first and to save to; \".Unv\" added if no dot\n"
    "  journal-file    journal or wildcard pattern to import; \".Zbx\" added if no dot\n"
    "  --map-png FILE  load and import as above, then write the map around sector N\n"
    "  --centre N      (1 to 1000) to FILE as a 640 x 480 PNG picture; no menu is shown\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "A file whose name begins with \"-\" is named as ./-name.\n"
    "ZORBIX_PRINTER names the printer for reports: a file or device to append to,\n"
    "or \"|command\" to pipe to; without it, zorbix.prn in the current directory.\n"
    "Exit status: 0 normal end; 1 a universe file named here that ends too early, a\n"
    "graphics driver that cannot be registered, a console that cannot be written, or a\n"
    "map picture not written; 2 a read error in a universe file, or a bad option; 3 input\n"
    "ended with the universe not saved; 128 + the signal's number when a signal ended\n"
    "the run.\n"
    "The manual page (man zorbix) explains the menus, the reports and the map.\n";

bool IsOption(std::string_view argument) {
    return argument.size() > 1 && argument[0] == '-';
}

bool IsHelp(std::string_view argument) {
    return argument == "-h" || argument == "--help";
}

bool IsVersion(std::string_view argument) {
    return argument == "-V" || argument == "--version";
}

// What the command line asks for: the files to load, and a map picture to write instead
// of running the menu.
struct Arguments {
    std::vector<std::string> files;
    std::string pictureFile;
    SectorNumber pictureCentre = 0;
    bool picture = false;
};

// A sector number of 1 to 1000 in decimal digits alone, or 0.
SectorNumber CentreNumber(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    int number = 0;
    for (char digit : text) {
        if (digit < '0' || digit > '9') {
            return 0;
        }
        number = number * 10 + (digit - '0');
        if (number > MaxSector) {
            return 0;
        }
    }
    return static_cast<SectorNumber>(number);
}

int UsageError(const std::string& problem) {
    std::fputs(("zorbix: " + problem + "; try zorbix --help\n").c_str(), stderr);
    return 2;
}

// Takes the arguments into `arguments`, or gives the exit status when they ask for an
// answer that ends the run at once: the usage text, the version, or a usage error. Every
// argument is looked at first, so a bad option anywhere is refused before any file is
// touched; of help and version the first given is answered.
std::optional<int> TakeArguments(int argc, char** argv, Arguments& arguments) {
    std::string_view answer; // the first help or version option
    bool centreGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        // The value of an option is the next argument, unless that is an option itself.
        const bool valueFollows = i + 1 < argc && !IsOption(argv[i + 1]);
        if (argument == "--map-png") {
            if (arguments.picture) {
                return UsageError("--map-png given twice");
            }
            if (!valueFollows || *argv[i + 1] == '\0') {
                return UsageError("--map-png needs the name of the picture file");
            }
            arguments.picture = true;
            arguments.pictureFile = argv[++i];
        } else if (argument == "--centre") {
            if (centreGiven) {
                return UsageError("--centre given twice");
            }
            if (!valueFollows) {
                return UsageError("--centre needs a sector number from 1 to 1000");
            }
            centreGiven = true;
            arguments.pictureCentre = CentreNumber(argv[++i]);
            if (arguments.pictureCentre == 0) {
                return UsageError("--centre " + std::string(argv[i]) +
                                  " is not a sector number from 1 to 1000");
            }
        } else if (IsHelp(argument) || IsVersion(argument)) {
            if (answer.empty()) {
                answer = argument;
            }
        } else if (IsOption(argument)) {
            return UsageError("unknown option " + std::string(argument) +
                              " (a file of that name is ./" + std::string(argument) + ")");
        } else {
            arguments.files.emplace_back(argument);
        }
    }
    if (!answer.empty()) {
        if (IsHelp(answer)) {
            ConsoleWrite(Usage);
        } else {
            ConsoleWriteLine(std::string("zorbix ") + ZORBIX_VERSION);
        }
        return 0;
    }
    if (arguments.picture && !centreGiven) {
        return UsageError("--map-png needs --centre and the sector to centre the map on");
    }
    if (centreGiven && !arguments.picture) {
        return UsageError("--centre is used only with --map-png");
    }
    return std::nullopt;
}

void ReadMenuKey(std::string_view text, char& key) {
    ConsoleWrite(text);
    key = UpperCase(ReadKey());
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
        key = ReadKey();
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
// A signal that came during the load is acted on before anything else happens.
void LoadUniverseFile() {
    if (LoadUniverse(menu.universeFileName, true)) {
        RecalculationStep();
    }
    HonourPendingSignal();
}

// Set before the import begins, so that a run ended in the middle of it keeps what came in.
void LoadJournalFile() {
    menu.unsavedChanges = true;
    if (LoadJournal(menu.journalFileName)) {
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
    menu.extraKey = ReadKey();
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
            ShowMap(menu.currentSector);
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
    } while (!(menu.mainKey == '1' && menu.subKey == '0'));
}

void WriteClosingLines() {
    ConsoleEndLine();
    ConsoleWriteLine(ClosingLine);
}

// A picture run never saves, and what it loaded is still in its files.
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
    rescueWanted = !arguments.picture;
    InitUniverse();
    if (!menu.universeFileName.empty()) {
        LoadUniverseFile();
        // At start-up nothing can be lost yet.
        if (UniverseFileEndedEarly()) {
            EndRun({RunEndCause::Fatal, 1});
        }
        if (UniverseFileReadFailed()) {
            EndRun({RunEndCause::IoError, ReadErrorStatus});
        }
    }
    if (!menu.journalFileName.empty()) {
        LoadJournalFile();
    }

    if (arguments.picture) {
        CloseReportOutput();
        UseScreenSink(PictureSink); // drawn where no one sees it, display or none
        return WriteMapPictureOf(arguments.pictureCentre, arguments.pictureFile) ? 0 : 1;
    }

    MenuLoop();

    CloseReportOutput();
    WriteClosingLines();
    return 0;
}

} // namespace zorbix
