#include "console/arguments.h"

#include "platform/console_text.h"

#include <cstdio>
#include <string_view>

namespace zorbix {

namespace {

constexpr std::string_view Usage =
    "Usage: zorbix [universe-file [journal-file]]\n"
    "       zorbix --map-png FILE --centre N [universe-file [journal-file]]\n"
    "       zorbix --map-svg FILE [--centre N] [universe-file [journal-file]]\n"
    "       zorbix --export-json FILE [universe-file [journal-file]]\n"
    "       zorbix --follow universe-file journal-file\n"
    "       zorbix -h | --help | -V | --version\n"
    "  universe-file   universe to load first and to save to; \".Unv\" added if no dot\n"
    "  journal-file    journal or wildcard pattern to import; \".Zbx\" added if no dot\n"
    "  --map-png FILE  load and import as above, then write the map around sector N\n"
    "  --centre N      (1 to 1000) to FILE as a 640 x 480 PNG picture; no menu is shown\n"
    "  --map-svg FILE  load and import, then write every sector on the map to FILE as an\n"
    "                  SVG picture, with sector N ringed when --centre is given\n"
    "  --export-json FILE\n"
    "                  load and import, then write the universe to FILE as JSON (\"-\":\n"
    "                  standard output, and the messages go to standard error)\n"
    "  --follow        load or start the universe, import the journal, then read on as\n"
    "                  the game writes it and save the universe 2 s after each change;\n"
    "                  the map follows the last sector where a window or a sixel\n"
    "                  terminal can show it; Enter ends (a signal too, saving first).\n"
    "                  Capture the game, e.g. script -f -q game.log -c 'telnet ...', or in\n"
    "                  tmux pipe-pane -o 'cat >> game.log'; then\n"
    "                  zorbix --follow game.Unv game.log. It writes \"Sector N scanned for\n"
    "                  the first time.\" or \"Sector N updated.\" per display that brings\n"
    "                  something new, \"Writing Universe to ...\" at each save, and a line\n"
    "                  when a journal is truncated, cannot be read, or is looked at once\n"
    "                  a second for want of change notification.\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "The four modes exclude each other; --centre goes with the two pictures only.\n"
    "A file whose name begins with \"-\" is named as ./-name.\n"
    "ZORBIX_PRINTER names the printer for reports: a file or device to append to,\n"
    "or \"|command\" to pipe to; without it, zorbix.prn in the current directory.\n"
    "Exit status: 0 normal end, or a follow ended with Enter; 1 a universe file named\n"
    "here that ends too early, a graphics driver that cannot be registered, a console\n"
    "that cannot be written, a map picture or export not written, or a universe that\n"
    "another run follows or that is not a universe file; 2 a read error in a universe\n"
    "file, or a bad option; 3 input ended with the universe not saved; 128 + the\n"
    "signal's number when a signal ended the run.\n"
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

// The option that asks for each mode other than the menu.
std::string_view ModeOption(RunMode mode) {
    switch (mode) {
    case RunMode::MapPng:
        return "--map-png";
    case RunMode::MapSvg:
        return "--map-svg";
    case RunMode::ExportJson:
        return "--export-json";
    case RunMode::Follow:
        return "--follow";
    case RunMode::Menu:
        break;
    }
    return "";
}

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
    // The problem may repeat an argument, which is text from outside.
    std::fputs(("zorbix: " + CleanedText(problem) + "; try zorbix --help\n").c_str(), stderr);
    return 2;
}

// The value of an option is the next argument, unless that is an option itself ("-" alone
// is not one) or empty.
bool ValueAt(int argc, char** argv, int i) {
    return i < argc && !IsOption(argv[i]) && *argv[i] != '\0';
}

// Takes a mode option and its values at argv[i], moving i past them; the usage error's
// status when the mode cannot be taken.
std::optional<int> TakeMode(RunMode mode, int argc, char** argv, int& i, Arguments& arguments) {
    const std::string option(ModeOption(mode));
    if (arguments.mode == mode) {
        return UsageError(option + " given twice");
    }
    if (arguments.mode != RunMode::Menu) {
        return UsageError(option + " cannot be used with " +
                          std::string(ModeOption(arguments.mode)));
    }
    if (mode == RunMode::Follow) {
        if (!ValueAt(argc, argv, i + 1) || !ValueAt(argc, argv, i + 2)) {
            return UsageError("--follow needs the universe file and the journal to follow");
        }
        arguments.followUniverse = argv[++i];
        arguments.followJournal = argv[++i];
    } else {
        if (!ValueAt(argc, argv, i + 1)) {
            return UsageError(mode == RunMode::ExportJson
                                  ? "--export-json needs the name of the file to write, or -"
                                  : option + " needs the name of the picture file");
        }
        arguments.outputFile = argv[++i];
    }
    arguments.mode = mode;
    return std::nullopt;
}

} // namespace

std::optional<int> TakeArguments(int argc, char** argv, Arguments& arguments) {
    std::string_view answer; // the first help or version option
    bool centreGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        std::optional<RunMode> mode;
        if (argument == "--map-png") {
            mode = RunMode::MapPng;
        } else if (argument == "--map-svg") {
            mode = RunMode::MapSvg;
        } else if (argument == "--export-json") {
            mode = RunMode::ExportJson;
        } else if (argument == "--follow") {
            mode = RunMode::Follow;
        }
        if (mode) {
            if (std::optional<int> status = TakeMode(*mode, argc, argv, i, arguments)) {
                return status;
            }
        } else if (argument == "--centre") {
            if (centreGiven) {
                return UsageError("--centre given twice");
            }
            if (i + 1 >= argc || IsOption(argv[i + 1])) {
                return UsageError("--centre needs a sector number from 1 to 1000");
            }
            centreGiven = true;
            arguments.centre = CentreNumber(argv[++i]);
            if (arguments.centre == 0) {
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
    if (arguments.mode == RunMode::MapPng && !centreGiven) {
        return UsageError("--map-png needs --centre and the sector to centre the map on");
    }
    if (centreGiven && arguments.mode != RunMode::MapPng && arguments.mode != RunMode::MapSvg) {
        const std::string_view other = ModeOption(arguments.mode);
        return UsageError("--centre is used only with --map-png and --map-svg" +
                          (other.empty() ? std::string() : ", not with " + std::string(other)));
    }
    if (arguments.mode == RunMode::Follow && !arguments.files.empty()) {
        return UsageError("--follow takes no file besides its universe and journal: " +
                          arguments.files.front());
    }
    return std::nullopt;
}

} // namespace zorbix
