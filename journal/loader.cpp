#include "journal/loader.h"

#include "journal/line_reader.h"
#include "journal/parser.h"
#include "system/directory_search.h"
#include "system/outside_text.h"
#include "system/regular_file.h"
#include "terminal/console_text.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace zorbix {

namespace {

// What the last import met.
struct LoaderState {
    bool incomplete = false;                 // a journal was missing or not read to its end
    std::optional<SectorNumber> lastDisplay; // the sector of the last display read
};

LoaderState loader;

} // namespace

JournalName SplitJournalName(const std::string& name) {
    JournalName split;
    const std::size_t slash = name.rfind('/');
    split.directoryPart = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    split.pattern = slash == std::string::npos ? name : name.substr(slash + 1);
    if (split.pattern.empty()) {
        split.pattern.push_back('*');
    }
    if (split.pattern.find('.') == std::string::npos) {
        split.pattern += ".Zbx";
    }
    return split;
}

bool LoadJournal(const std::string& name) {
    const JournalName split = SplitJournalName(name);
    const std::string& directoryPart = split.directoryPart;
    const std::string& pattern = split.pattern;

    std::vector<std::string> matches = FindMatchingFiles(directoryPart, pattern);
    loader = LoaderState{};
    loader.incomplete = true;
    if (matches.empty()) {
        ConsoleWriteLine("Could not open Journal " + CleanedText(directoryPart + pattern) + ".");
        return false;
    }

    loader.incomplete = false;
    JournalImport import;
    for (const std::string& match : matches) {
        std::string path = directoryPart + match;
        // The folder's names come from outside, as the journals do.
        const std::string shown = CleanedText(path);
        std::FILE* journal = nullptr;
        RegularFileOpening opening = OpenRegularFile(path, journal);
        if (opening == RegularFileOpening::CannotOpen) {
            ConsoleWriteLine("Journal " + shown + " does not exist, no data loaded.");
            loader.incomplete = true;
            break;
        }
        ConsoleWriteLine("Loading Journal from " + shown + ".");
        if (opening == RegularFileOpening::NotRegularFile) {
            // Something put in a journal's place, such as a named pipe, is not read.
            ConsoleWriteLine("Journal " + shown +
                             " could not be read to its end: not a regular file.");
            loader.incomplete = true;
            continue;
        }
        ParseJournal(journal, import);
        loader.lastDisplay = import.lastDisplaySector;
        if (LinesInterrupted()) {
            std::fclose(journal);
            return false; // the run ends for a signal: nothing more is read or said
        }
        if (import.readError != 0) {
            // What was read before the fault is kept; the user must know the rest is not.
            ConsoleWriteLine("Journal " + shown + " could not be read to its end: " +
                             std::strerror(import.readError) + ".");
            loader.incomplete = true;
        }
        std::fclose(journal);
    }
    return import.newlyScanned;
}

bool JournalLoadIncomplete() {
    return loader.incomplete;
}

std::optional<SectorNumber> LastDisplayRead() {
    return loader.lastDisplay;
}

} // namespace zorbix
