// The command line: the files to load and what the run is to do with them, a menu run or
// one of the modes that write a file or follow a journal without a menu.
#pragma once

#include "console/live_page.h"
#include "console/question_options.h"
#include "universe/universe.h"

#include <optional>
#include <string>
#include <vector>

namespace zorbix {

enum class RunMode {
    Menu,       // the menus, on the universe and journal named
    MapPng,     // the map around a sector as a PNG picture
    MapSvg,     // every placed sector as an SVG picture
    ExportJson, // the universe as a JSON document
    Follow,     // a journal followed while the game is played
    Serve,      // the universe served as a live page
    Question,   // a question answered on standard output
};

struct Arguments {
    RunMode mode = RunMode::Menu;
    // The universe file and the journal, as given after the options.
    std::vector<std::string> files;
    // The file written by the picture and export modes; "-" for the export is standard output.
    std::string outputFile;
    // The sector the picture is centred on or rings; 0 when --centre was not given.
    SectorNumber centre = 0;
    // The two files of --follow.
    std::string followUniverse;
    std::string followJournal;
    // Where --serve serves the page, alone or beside the follow.
    std::optional<ServeAddress> serve;
    // The question asked, and how.
    QuestionOptions questions;
};

// Takes the arguments into `arguments`, or gives the exit status when they ask for an
// answer that ends the run at once: the usage text, the version (both status 0), or a usage
// error, one line on standard error (status 2). Every argument is looked at first, so a bad
// option anywhere is refused before any file is touched; of help and version the first given
// is answered.
std::optional<int> TakeArguments(int argc, char** argv, Arguments& arguments);

} // namespace zorbix
