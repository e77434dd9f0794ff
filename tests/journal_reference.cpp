/*
 * Turns a captured journal into changes on a World: the text is split into raw lines, terminal
 * codes and control characters are taken out, and each cleaned line is then read by its label.
 * ParseJournal() gathers one sector display in Import until a Warps line hands it to Merge().
 * Import outlives the call and so carries its list of merged displays across journals, while the
 * line count and whether a display is open start afresh in each call. The readers share a position
 * p counted from 1, which is therefore also the index of the next unread character. Only
 * FromUniverse() and Difference() touch the global Universe, one to copy it and the other to
 * compare with it.
 */
#include "journal_reference.h"

#include <algorithm>
#include <cstdio>

namespace zorbix::reference {

namespace {

constexpr unsigned char Escape = 27;
constexpr int LargestNumber = 32767;
constexpr std::size_t LongestLine = 255;
constexpr std::size_t LongestName = 16;

// Entry 0 stands for "no match", so the search in ParseJournal() starts at entry 1. The longest
// labels have eight letters, the length a line's label is cut to before the search.
const std::vector<std::string> Labels = {"",         "Sector", "Beacon",   "Ports",
                                         "Traders",  "Aliens", "Federals", "Planets",
                                         "Fighters", "Mines",  "Warps"};

bool InRange(unsigned char byte, int low, int high) {
    return byte >= low && byte <= high;
}

// The journal's raw lines: up to a carriage return, a line feed, both, or a Ctrl-Z that
// ends the journal; a last line without its end counts when it holds anything.
std::vector<std::string> RawLines(std::string_view journal) {
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t at = 0; at < journal.size(); ++at) {
        char byte = journal[at];
        // Ctrl-Z gives the line before it even when that is empty: "A", line feed, Ctrl-Z yields
        // "A" and "", whereas "A", line feed yields "A" alone.
        if (byte == 26) {
            lines.push_back(line);
            return lines;
        }
        if (byte == '\r' || byte == '\n') {
            lines.push_back(line);
            line.clear();
            // Only this order counts as one end. A line feed followed by a carriage return ends
            // two lines, the second empty, and that one still counts in the line numbers of
            // messages.
            if (byte == '\r' && at + 1 < journal.size() && journal[at + 1] == '\n') {
                ++at;
            }
            continue;
        }
        line += byte;
    }
    if (!line.empty()) {
        lines.push_back(line);
    }
    return lines;
}

// The line with its terminal codes taken out: a control sequence (escape, "[", parameter
// bytes, intermediate bytes, a final byte), a string (escape and "]", "P", "X", "^" or "_",
// up to escape backslash, a bell or the line's end) and any other escape with its
// intermediates and final byte. A cursor-forward code of digits alone gives that many
// blanks, one for none or 0. An escape that starts none of these stays, as a control byte.
std::string WithoutCodes(const std::string& raw) {
    std::string out;
    std::size_t at = 0;
    while (at < raw.size()) {
        auto byte = static_cast<unsigned char>(raw[at]);
        if (byte != Escape || at + 1 >= raw.size()) {
            out += raw[at++];
            continue;
        }
        auto second = static_cast<unsigned char>(raw[at + 1]);
        if (second == '[') {
            std::size_t end = at + 2;
            while (end < raw.size() && InRange(static_cast<unsigned char>(raw[end]), 0x30, 0x3F)) {
                ++end;
            }
            // Kept apart from end so that intermediate bytes can be told from parameters: a "C"
            // after an intermediate byte is not cursor-forward.
            std::size_t parametersEnd = end;
            while (end < raw.size() && InRange(static_cast<unsigned char>(raw[end]), 0x20, 0x2F)) {
                ++end;
            }
            if (end < raw.size() && InRange(static_cast<unsigned char>(raw[end]), 0x40, 0x7E)) {
                std::string parameters = raw.substr(at + 2, parametersEnd - at - 2);
                bool digits = std::all_of(parameters.begin(), parameters.end(),
                                          [](char c) { return c >= '0' && c <= '9'; });
                // Escape "[12C" gives twelve blanks, and both "[C" and "[0C" give one. "[1;2C"
                // holds more than digits, so it is dropped like any other control sequence and
                // leaves nothing.
                if (raw[end] == 'C' && parametersEnd == end && digits) {
                    std::size_t blanks = 0;
                    for (char digit : parameters) {
                        // The cap keeps a long run of digits from overflowing. It changes no
                        // result of Lines(), which cuts far below it.
                        blanks = std::min<std::size_t>(blanks * 10 + (digit - '0'), 100000);
                    }
                    out.append(std::max<std::size_t>(blanks, 1), ' ');
                }
                at = end + 1;
                continue;
            }
        } else if (second == ']' || second == 'P' || second == 'X' || second == '^' ||
                   second == '_') {
            // An escape inside the string that no backslash follows belongs to the string. Without
            // any terminator the loop runs to the end of the raw line, so the rest of that line is
            // dropped, but never the next line.
            std::size_t end = at + 2;
            while (end < raw.size()) {
                if (raw[end] == 7) {
                    ++end;
                    break;
                }
                if (raw[end] == Escape && end + 1 < raw.size() && raw[end + 1] == '\\') {
                    end += 2;
                    break;
                }
                ++end;
            }
            at = end;
            continue;
        } else {
            // The second byte may itself be an intermediate: escape, "(", "B" is removed as three
            // bytes. If no final byte follows, control falls through and only the escape is kept.
            std::size_t end = at + 1;
            while (end < raw.size() && InRange(static_cast<unsigned char>(raw[end]), 0x20, 0x2F)) {
                ++end;
            }
            if (end < raw.size() && InRange(static_cast<unsigned char>(raw[end]), 0x30, 0x7E)) {
                at = end + 1;
                continue;
            }
        }
        out += raw[at++]; // the escape alone; what follows it is read as any other byte
    }
    return out;
}

// How long the well-formed UTF-8 sequence at text[at] is, 0 when there is none.
std::size_t Utf8Length(const std::string& text, std::size_t at) {
    // Past the end this gives 0, which lies in no range tested below, so a sequence cut off by the
    // end of the text counts as malformed.
    auto byte = [&](std::size_t index) {
        return index < text.size() ? static_cast<unsigned char>(text[index]) : 0;
    };
    unsigned char lead = byte(at);
    // Only the second byte has limits that depend on the lead byte; the later ones are checked
    // against the full continuation range.
    auto continues = [&](std::size_t count, int secondLow, int secondHigh) -> std::size_t {
        if (!InRange(byte(at + 1), secondLow, secondHigh)) {
            return 0;
        }
        for (std::size_t index = 2; index < count; ++index) {
            if (!InRange(byte(at + index), 0x80, 0xBF)) {
                return 0;
            }
        }
        return count;
    };
    // 0xC0 and 0xC1 are left out because they could only begin overlong forms. The narrowed second
    // bytes below serve the same end for 0xE0 and 0xF0, keep out surrogates for 0xED, and stop at
    // U+10FFFF for 0xF4.
    if (InRange(lead, 0xC2, 0xDF)) {
        return continues(2, 0x80, 0xBF);
    }
    if (lead == 0xE0) {
        return continues(3, 0xA0, 0xBF);
    }
    if (InRange(lead, 0xE1, 0xEC) || InRange(lead, 0xEE, 0xEF)) {
        return continues(3, 0x80, 0xBF);
    }
    if (lead == 0xED) {
        return continues(3, 0x80, 0x9F);
    }
    if (lead == 0xF0) {
        return continues(4, 0x90, 0xBF);
    }
    if (InRange(lead, 0xF1, 0xF3)) {
        return continues(4, 0x80, 0xBF);
    }
    if (lead == 0xF4) {
        return continues(4, 0x80, 0x8F);
    }
    return 0;
}

// Every control character but the tab as "?": bytes 0 to 31, 127 and 128 to 159, except
// those of a well-formed UTF-8 sequence when utf8 is set; a sequence that stands for a
// control character (U+0080 to U+009F) is one "?".
std::string WithoutControls(const std::string& text, bool utf8) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // A length of 0, whether from malformed bytes or because utf8 is off, leads to the
        // single-byte rule below, under which bytes from 160 up pass unchanged.
        if (std::size_t length = utf8 ? Utf8Length(text, at) : 0) {
            bool control = length == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                           static_cast<unsigned char>(text[at + 1]) <= 0x9F;
            out += control ? std::string("?") : text.substr(at, length);
            at += length;
            continue;
        }
        auto byte = static_cast<unsigned char>(text[at++]);
        bool control = (byte < 32 && byte != '\t') || byte == 127 || InRange(byte, 128, 159);
        out += control ? '?' : static_cast<char>(byte);
    }
    return out;
}

void WriteLineMessage(std::string& output, long lineNumber, const std::string& text) {
    char number[24];
    std::snprintf(number, sizeof number, "%4ld", lineNumber);
    output += number + text + "\n";
}

// Skips blanks, then takes text up to a comma or the line's end and trims the blanks after it.
// With p = 9, "Ports   : Sol, Class 1" gives "Sol" and moves p to 13, just before the comma. A
// line of blanks moves p to its end; a p already there stays as it is.
std::string ReadText(std::string_view line, std::size_t& p, bool stopAtComma) {
    if (line.empty() || p >= line.size()) {
        return "";
    }
    std::size_t start = p; // index of the character after position p
    while (start < line.size() && line[start] == ' ') {
        ++start;
    }
    if (start == line.size()) {
        p = line.size();
        return "";
    }
    // The first character is taken unseen, so a comma in that place becomes part of the text. As
    // it is not a blank, it also stops the trimming loop below before that can run past start.
    std::size_t end = start + 1;
    while (end < line.size() && !(stopAtComma && line[end] == ',')) {
        ++end;
    }
    while (line[end - 1] == ' ') {
        --end;
    }
    p = end; // the position of the name's last character
    return std::string(line.substr(start, end - start));
}

std::string Cut(const std::string& name) {
    return name.substr(0, std::min(name.size(), LongestName));
}

// The caller must have checked that displaySector is within the world. Warps are only ever added,
// a port already known is kept and a differing name merely reported, but the planet name is
// overwritten each time, even by an empty one.
Merged Merge(World& world, Import& import, const std::vector<int>& warps, std::string& output) {
    Sector& stored = world[static_cast<std::size_t>(import.displaySector)];
    const Sector before = stored;
    // Must be set before scanned is, or no sector would ever count as newly scanned.
    Merged merged{import.displaySector, stored.scanned == 0, false};
    stored.scanned = 1;
    for (int target : warps) {
        if (std::find(stored.warps.begin(), stored.warps.end(), target) == stored.warps.end()) {
            stored.warps.push_back(target);
        }
    }
    if (stored.portClass == NoPort) {
        if (import.portClass != NoPort) {
            stored.portClass = import.portClass;
            stored.portName = import.portName;
        }
    } else if (stored.portName != import.portName) {
        output += "Old = " + stored.portName + "(" + std::to_string(import.displaySector) +
                  "), New = " + import.portName + "\n";
    }
    stored.planetName = import.planetName;
    merged.changed = stored.scanned != before.scanned || stored.warps != before.warps ||
                     stored.portClass != before.portClass || stored.portName != before.portName ||
                     stored.planetName != before.planetName;
    return merged;
}

} // namespace

World FromUniverse() {
    World world(MaxSector + 1);
    for (SectorNumber number = 0; number <= MaxSector; ++number) {
        const SectorRecord& record = Universe[number];
        Sector& sector = world[static_cast<std::size_t>(number)];
        sector.scanned = record.scanned;
        sector.portClass = record.portClass;
        sector.portName = record.portName;
        sector.planetName = record.planetName;
        // The list order is kept, since Difference() compares warps in order as well as by value.
        for (const WarpNode* node = record.warps; node != nullptr; node = node->next) {
            sector.warps.push_back(node->target);
        }
    }
    return world;
}

std::string Difference(const World& world) {
    for (std::size_t number = 0; number < world.size(); ++number) {
        const Sector& want = world[number];
        const SectorRecord& record = Universe[number];
        std::vector<int> warps;
        for (const WarpNode* node = record.warps; node != nullptr; node = node->next) {
            warps.push_back(node->target);
        }
        if (want.scanned == record.scanned && want.portClass == record.portClass &&
            want.portName == record.portName && want.planetName == record.planetName &&
            want.warps == warps) {
            continue;
        }
        auto describe = [](int scanned, int portClass, const std::string& portName,
                           const std::string& planetName, const std::vector<int>& targets) {
            std::string text = "scanned " + std::to_string(scanned) + ", port " +
                               std::to_string(portClass) + " '" + portName + "', planet '" +
                               planetName + "', warps";
            for (int target : targets) {
                text += " " + std::to_string(target);
            }
            return text;
        };
        return "sector " + std::to_string(number) + ": the rules give " +
               describe(want.scanned, want.portClass, want.portName, want.planetName, want.warps) +
               ", the program " +
               describe(record.scanned, record.portClass, record.portName, record.planetName,
                        warps);
    }
    return "";
}

std::vector<std::string> Lines(std::string_view journal, bool utf8) {
    std::vector<std::string> lines;
    for (const std::string& raw : RawLines(journal)) {
        // The codes must go first: WithoutControls() would turn their escapes into "?" and leave
        // the remainder as text.
        std::string line = WithoutControls(WithoutCodes(raw), utf8);
        // Cutting comes last, so removed codes use up none of the 255 bytes while blanks from
        // cursor-forward do.
        lines.push_back(line.substr(0, std::min(line.size(), LongestLine)));
    }
    return lines;
}

// Skips everything that is not a digit, so a minus sign is lost. The result 0 is ambiguous, but p
// tells the cases apart: it is 0 when no number was found and stands after the digits when a zero
// was read.
int ReadNumber(std::string_view line, std::size_t& p) {
    if (line.empty() || p >= line.size()) {
        p = 0;
        return 0;
    }
    std::size_t at = p;
    while (at < line.size() && !(line[at] >= '0' && line[at] <= '9')) {
        ++at;
    }
    if (at == line.size()) {
        p = 0;
        return 0;
    }
    int value = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        // Clamping at each digit keeps the sum within int, at most 327679, while the loop still
        // consumes the whole number: 99999 gives 32767 and leaves no digits behind to be read as
        // another.
        value = std::min(value * 10 + (line[at] - '0'), LargestNumber);
        ++at;
    }
    p = at;
    return value;
}

std::string ReadName(std::string_view line, std::size_t& p) {
    return ReadText(line, p, true);
}

std::string ReadRest(std::string_view line, std::size_t& p) {
    return ReadText(line, p, false);
}

void ParseJournal(std::string_view journal, World& world, Import& import, std::string& output,
                  bool utf8) {
    // A display left open at the end of a journal is not resumed by the next call, although its
    // fields remain in import.
    bool inDisplay = false;
    long lineNumber = 0;
    for (const std::string& line : Lines(journal, utf8)) {
        ++lineNumber;
        std::string label = line.substr(0, std::min(line.find_first_of(": "), line.size()));
        label = label.substr(0, std::min<std::size_t>(label.size(), 8));
        // Without a colon this is 0 and the readers start at the beginning of the line, label
        // included.
        std::size_t colon = line.find(':') == std::string::npos ? 0 : line.find(':') + 1;
        auto entry = std::find(Labels.begin() + 1, Labels.end(), label);
        std::size_t keyword = entry == Labels.end() ? 0 : entry - Labels.begin();
        auto open = [&] {
            std::size_t p = 9;
            import.displaySector = ReadNumber(line, p);
            import.portClass = NoPort;
            import.portName.clear();
            import.planetName.clear();
            // The display is opened even so; its lines are read as usual, and only the merge at
            // its Warps line is left out.
            if (import.displaySector > MaxSector) {
                WriteLineMessage(output, lineNumber,
                                 " Sector out of range = " + std::to_string(import.displaySector));
            }
            inDisplay = true;
        };
        // The colon must be the ninth character, as in "Sector  : 12", which is why open() can
        // read from position 9.
        bool opens = label == "Sector" && colon == 9;
        if (!inDisplay) {
            if (opens) {
                open();
            }
            continue;
        }
        std::size_t p = colon;
        // Blank lines and lines that begin with a blank or a colon have no label; they are passed
        // over here so that they are not reported as unmatched.
        if (label.empty()) {
            continue;
        }
        if (keyword == 0) {
            WriteLineMessage(output, lineNumber, " No match on scan = " + label);
        } else if (Labels[keyword] == "Sector") {
            // The unfinished display is dropped without a merge. The same line may open the next
            // one at once.
            WriteLineMessage(output, lineNumber, " Bad scanning (1)");
            inDisplay = false;
            if (opens) {
                open();
            }
        } else if (Labels[keyword] == "Ports") {
            import.portName = Cut(ReadName(line, p));
            // The name "None" stays in import.portName, so Merge() can show it as the new name
            // when the sector already has a port.
            if (import.portName.empty() || import.portName == "None") {
                import.portClass = NoPort;
            } else {
                // The first number after the name is the class: 1 to 7 stand as they are, anything
                // above becomes 8, and a line without a number gives 0.
                int number = 0;
                std::size_t after = p;
                if (after > 0) {
                    number = ReadNumber(line, after);
                }
                import.portClass = number <= 7 ? number : 8;
            }
        } else if (Labels[keyword] == "Planets") {
            import.planetName = Cut(ReadRest(line, p));
        } else if (Labels[keyword] == "Warps") {
            std::vector<int> warps;
            // A written 0 ends the list just as the line's end does: "5, 0, 7" gives only 5.
            // Targets above MaxSector and repeats are skipped without ending it.
            for (int target = ReadNumber(line, p); target != 0; target = ReadNumber(line, p)) {
                if (target <= MaxSector &&
                    std::find(warps.begin(), warps.end(), target) == warps.end()) {
                    warps.push_back(target);
                }
            }
            inDisplay = false;
            if (import.displaySector <= MaxSector) {
                Merged merged = Merge(world, import, warps, output);
                import.newlyScanned = import.newlyScanned || merged.newlyScanned;
                import.merged.push_back(merged);
            }
        }
    }
}

} // namespace zorbix::reference
