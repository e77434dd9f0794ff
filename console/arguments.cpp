/*
 * Turns the command line into an Arguments value, or into an exit status when the run should end
 * at once. TakeArguments walks argv once and hands options that carry values to helpers, which
 * take the index by reference and leave it on the last value they used. Conflicts between modes
 * are refused as they are met. Rules that depend on the whole line, such as --serve beside
 * --follow or --centre without a picture, wait until the walk is over. Every refusal goes through
 * UsageError, which prints one line and yields status 2.
 */
#include "console/arguments.h"

#include "system/outside_text.h"
#include "terminal/console_text.h"

#include <cstdio>
#include <string_view>

namespace zorbix {

namespace {

// Plain text that nothing derives from the parser: a new option, or a changed limit such as 1 to
// 1000, has to be written here as well as in the checks and messages below.
constexpr std::string_view Usage =
    "Usage: zorbix [universe-file [journal-file]]\n"
    "       zorbix --map-png FILE --centre N [universe-file [journal-file]]\n"
    "       zorbix --map-svg FILE [--centre N] [universe-file [journal-file]]\n"
    "       zorbix --export-json FILE [universe-file [journal-file]]\n"
    "       zorbix --follow universe-file journal-file [--serve [ADDRESS:]PORT]\n"
    "       zorbix --serve [ADDRESS:]PORT [universe-file [journal-file]]\n"
    "       zorbix question [--json] [universe-file [journal-file]]\n"
    "       zorbix -h | --help | -V | --version\n"
    "  universe-file   universe to load first and to save to; \".Unv\" added if no dot\n"
    "  journal-file    journal or wildcard pattern to import; \".Zbx\" added if no dot\n"
    "  --map-png FILE  load and import as above, then write the map around sector N\n"
    "  --centre N      (1 to 1000) to FILE as a 640 x 480 PNG picture; no menu is shown\n"
    "  --map-svg FILE  load and import, then write every sector on the map to FILE as an\n"
    "                  SVG picture with a legend, with sector N ringed when --centre is\n"
    "                  given (\"-\": standard output, and the messages go to standard error)\n"
    "  --export-json FILE\n"
    "                  load and import, then write the universe to FILE as JSON (\"-\":\n"
    "                  standard output, and the messages go to standard error)\n"
    "  --follow        load or start the universe, import the journal, then read on as\n"
    "                  the game writes it and save the universe at most 2 s after a\n"
    "                  change, however steadily lines come; the map follows the last\n"
    "                  sector where a window or a sixel terminal can show it; Enter\n"
    "                  ends (a signal too, saving first).\n"
    "                  Capture the game, e.g. script -f -q game.log -c 'telnet ...', or in\n"
    "                  tmux pipe-pane -o 'cat >> \"#{pane_current_path}/game.log\"'; then\n"
    "                  zorbix --follow game.Unv game.log. It writes \"Sector N scanned for\n"
    "                  the first time.\" or \"Sector N updated.\" per display that brings\n"
    "                  something new, \"Writing Universe to ...\" at each save, and a line\n"
    "                  when a journal is truncated, cannot be read, or is looked at once\n"
    "                  a second for want of change notification.\n"
    "                  A line typed asks a question from the sector of the last display\n"
    "                  read (nearest ore, unexplored, routes equip,org 5, find depot,\n"
    "                  path 291 avoid 45); P or L alone prints the map.\n"
    "  question        one of these, answered on standard output after the loads and\n"
    "                  imports, the messages on standard error; as one JSON document\n"
    "                  with --json:\n"
    "  --nearest TYPE --from N [--limit K]\n"
    "                  the K (10) nearest ports of the type from sector N, with paths\n"
    "  --unexplored --from N [--limit K]\n"
    "                  the K nearest sectors a known warp leads to, never scanned\n"
    "  --routes TYPE,TYPE [--from N [--within K]]\n"
    "                  the neighbouring ports of the two types; from N nearest first,\n"
    "                  at most K jumps away\n"
    "  --find TEXT     the sectors whose port or planet name holds TEXT, in any case\n"
    "  --path A,B [--avoid S,...]\n"
    "                  the shortest path from A to B that enters none of the S\n"
    "                  TYPE is 0 to 5 or HFS, Equip, Org, Ore, Other, None in any\n"
    "                  case; jumps follow the warps their own way, at most 98; N, A,\n"
    "                  B, S and K are 1 to 1000. For example\n"
    "                  zorbix --nearest ore --from 12 --json game.Unv | jq .\n"
    "  --serve [ADDRESS:]PORT\n"
    "                  load and import, then serve the map as a page at\n"
    "                  http://ADDRESS:PORT/ (ADDRESS 127.0.0.1 unless named, PORT 0: any\n"
    "                  free port) until Enter or a signal; nothing is saved. With --follow\n"
    "                  the page follows the game live.\n"
    "  -h, --help      this text\n"
    "  -V, --version   the version\n"
    "The modes and the questions exclude each other, but --serve goes with --follow;\n"
    "--centre goes with the two pictures only.\n"
    "A file whose name begins with \"-\" is named as ./-name.\n"
    "ZORBIX_PRINTER names the printer for reports: a file or device to append to,\n"
    "or \"|command\" to pipe to; without it, zorbix.prn in the current directory.\n"
    "Exit status: 0 normal end, a follow ended with Enter, or a question answered with\n"
    "a result; 1 a universe file named here that ends too early, a graphics driver\n"
    "that cannot be registered, a console that cannot be written, a map picture or\n"
    "export not written, a follow whose universe another run keeps or that it cannot\n"
    "load whole, a follow ended with Enter whose last save failed, a question\n"
    "without a result or whose files could not be loaded, or a page that cannot be\n"
    "served; 2 a read error in a universe file, or a bad option; 3 input ended with\n"
    "the universe not saved; 128 + the signal's number when a signal ended the run.\n"
    "The manual page (man zorbix) explains the menus, the reports and the map.\n";

// A lone "-" is not an option, so it can stand as a value or a file name. Anything longer that
// starts with a dash is one, a negative number such as "-5" included.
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
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a mode is added.
    switch (mode) {
    case RunMode::MapPng:
        return "--map-png";
    case RunMode::MapSvg:
        return "--map-svg";
    case RunMode::ExportJson:
        return "--export-json";
    case RunMode::Follow:
        return "--follow";
    case RunMode::Serve:
        return "--serve";
    case RunMode::Question:
    case RunMode::Menu:
        break;
    }
    // Empty for the menu, which no option asks for, and for a question, which many options can
    // ask; TakenOption finds the latter's name elsewhere.
    return "";
}

// The mode an option asks for, if it is a mode's option.
std::optional<RunMode> ModeNamed(std::string_view argument) {
    // --serve is left out because it may stand beside --follow, so it is no rival mode. Comparing
    // with ModeOption keeps each spelling in one place for this lookup, though TakeArguments
    // spells the options out again.
    for (RunMode mode : {RunMode::MapPng, RunMode::MapSvg, RunMode::ExportJson, RunMode::Follow}) {
        if (argument == ModeOption(mode)) {
            return mode;
        }
    }
    return std::nullopt;
}

int UsageError(const std::string& problem) {
    // The problem may repeat an argument, which is text from outside.
    std::fputs(("zorbix: " + CleanedText(problem) + "; try zorbix --help\n").c_str(), stderr);
    // Returned rather than exited with, so that a caller can report a problem and give up in a
    // single return statement.
    return 2;
}

// The option that asked for the mode taken.
std::string TakenOption(const Arguments& arguments) {
    // A question's option is remembered as it was taken, since the mode alone does not tell which
    // question was asked. In menu mode the result is an empty string.
    return arguments.mode == RunMode::Question ? arguments.questions.option
                                               : std::string(ModeOption(arguments.mode));
}

// Takes a mode option and its values at argv[i], moving i past them; the usage error's
// status when the mode cannot be taken.
std::optional<int> TakeMode(RunMode mode, int argc, char** argv, int& i, Arguments& arguments) {
    const std::string option(ModeOption(mode));
    // Tested before the general conflict below, so that "--map-svg a --map-svg b" is reported as
    // given twice and not as being in conflict with itself.
    if (arguments.mode == mode) {
        return UsageError(option + " given twice");
    }
    // Menu stands for "no mode taken yet", so the first mode option passes and a different one
    // after it is refused.
    if (arguments.mode != RunMode::Menu) {
        return UsageError(option + " cannot be used with " + TakenOption(arguments));
    }
    if (mode == RunMode::Follow) {
        // Another mode in the place of its files: the two modes are what is wrong.
        for (int at = i + 1; at < argc && at <= i + 2; ++at) {
            // Looks at no more than the two places where the files belong, and stops at argc. For
            // "--follow --map-png x" the message is that --map-png cannot be used with --follow,
            // instead of one about missing files.
            if (const std::optional<RunMode> other = ModeNamed(argv[at])) {
                return UsageError(std::string(ModeOption(*other)) + " cannot be used with " +
                                  option);
            }
        }
        // Both values are checked before either is taken, so a refusal leaves i and the two file
        // fields as they were.
        if (!OptionValueAt(argc, argv, i + 1) || !OptionValueAt(argc, argv, i + 2)) {
            return UsageError("--follow needs the universe file and the journal to follow");
        }
        // Each ++i steps onto the value it takes. i ends on the journal, and the loop's own ++i
        // then moves to the next argument.
        arguments.followUniverse = argv[++i];
        arguments.followJournal = argv[++i];
    } else {
        if (!OptionValueAt(argc, argv, i + 1)) {
            return UsageError(mode == RunMode::ExportJson
                                  ? "--export-json needs the name of the file to write, or -"
                                  : option + " needs the name of the picture file");
        }
        arguments.outputFile = argv[++i];
    }
    // Set only once the values are in, so a refused option never changes the mode.
    arguments.mode = mode;
    return std::nullopt;
}

// Takes an option of the questions at argv[i]; a question excludes the other modes.
std::optional<int> TakeQuestionArgument(int argc, char** argv, int& i, Arguments& arguments) {
    const std::string option = argv[i];
    // Only an option that asks a question claims the mode. One that merely qualifies a question
    // passes this check in any mode and is judged with the others by QuestionOptionsProblem after
    // the walk, which lets it come before the question it belongs to.
    const bool asks = AsksAQuestion(option);
    if (asks && arguments.mode != RunMode::Menu && arguments.mode != RunMode::Question) {
        return UsageError(option + " cannot be used with " + TakenOption(arguments));
    }
    // i goes on by reference, so that the option's values are stepped over and not read as
    // arguments of their own.
    if (std::optional<std::string> problem =
            TakeQuestionOption(argc, argv, i, arguments.questions)) {
        return UsageError(*problem);
    }
    if (asks) {
        arguments.mode = RunMode::Question;
    }
    return std::nullopt;
}

} // namespace

// An empty result means carry on with the filled arguments; a value is the exit status to end
// with. Zero is such a value too, after help or version, so callers must test whether there is a
// result and not whether it is nonzero. After an error, arguments may be partly filled.
std::optional<int> TakeArguments(int argc, char** argv, Arguments& arguments) {
    // Views argv's own text, and empty means neither was asked for.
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
            // Refuses a following option as well as a missing value, so "--centre --map-svg" does
            // not swallow the second option.
            if (i + 1 >= argc || IsOption(argv[i + 1])) {
                return UsageError("--centre needs a sector number from 1 to 1000");
            }
            centreGiven = true;
            // Zero stands for "no sector", so text that names no number and a plain 0 are refused
            // by the same test. i has already moved, so the message quotes the value and not the
            // option.
            arguments.centre = static_cast<SectorNumber>(NumberNamed(argv[++i]).value_or(0));
            if (arguments.centre == 0) {
                return UsageError("--centre " + std::string(argv[i]) +
                                  " is not a sector number from 1 to 1000");
            }
        } else if (argument == "--serve") {
            if (arguments.serve) {
                return UsageError("--serve given twice");
            }
            ServeAddress where;
            // The value is read at i + 1 without moving; i advances and the address is stored only
            // when it parses.
            if (!OptionValueAt(argc, argv, i + 1) || !TakeServeAddress(argv[i + 1], where)) {
                return UsageError("--serve needs [ADDRESS:]PORT, a port from 0 to 65535");
            }
            ++i;
            // The mode is left alone here, because a --follow may still come later on the line.
            arguments.serve = where;
        } else if (IsQuestionOption(argument)) {
            if (std::optional<int> status = TakeQuestionArgument(argc, argv, i, arguments)) {
                return status;
            }
        } else if (IsHelp(argument) || IsVersion(argument)) {
            // The first one wins: "-V --help" prints the version. The walk continues, so "--help
            // --bogus" still ends as a usage error without printing the help.
            if (answer.empty()) {
                answer = argument;
            }
        } else if (IsOption(argument)) {
            // Reached only after the known options have been tried, so whatever still looks like
            // an option is unknown.
            return UsageError("unknown option " + std::string(argument) +
                              " (a file of that name is ./" + std::string(argument) + ")");
        } else {
            arguments.files.emplace_back(argument);
        }
    }
    // Answered before the checks on combinations, so "--map-png a.png --help" prints the help
    // although --centre is missing.
    if (!answer.empty()) {
        if (IsHelp(answer)) {
            ConsoleWrite(Usage);
        } else {
            ConsoleWriteLine(std::string("zorbix ") + ZORBIX_VERSION);
        }
        return 0;
    }
    // Decided after the walk so that order does not matter: --serve before or after --follow
    // leaves the mode at Follow with the address set, and --serve without another mode becomes a
    // mode of its own.
    if (arguments.serve && arguments.mode == RunMode::Menu) {
        arguments.mode = RunMode::Serve;
    } else if (arguments.serve && arguments.mode != RunMode::Follow) {
        return UsageError("--serve cannot be used with " + TakenOption(arguments));
    }
    if (arguments.mode == RunMode::MapPng && !centreGiven) {
        return UsageError("--map-png needs --centre and the sector to centre the map on");
    }
    // Comes after the --serve decision, so "--serve 8080 --centre 5" is refused with "not with
    // --serve". With --centre alone the mode is still Menu, its option is empty and that ending is
    // dropped.
    if (centreGiven && arguments.mode != RunMode::MapPng && arguments.mode != RunMode::MapSvg) {
        const std::string other = TakenOption(arguments);
        return UsageError("--centre is used only with --map-png and --map-svg" +
                          (other.empty() ? std::string() : ", not with " + other));
    }
    // Runs in every mode, so question options left over beside another mode or the menu are looked
    // at too.
    if (std::optional<std::string> problem = QuestionOptionsProblem(arguments.questions)) {
        return UsageError(*problem);
    }
    // The two files of --follow are kept in fields of their own, so anything in files is extra,
    // whether it stood before or after the option. The first one is named.
    if (arguments.mode == RunMode::Follow && !arguments.files.empty()) {
        return UsageError("--follow takes no file besides its universe and journal: " +
                          arguments.files.front());
    }
    return std::nullopt;
}

} // namespace zorbix
