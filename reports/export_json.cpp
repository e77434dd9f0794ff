/*
 * Builds the whole universe as one JSON text in memory before handing it to a writer, so no output
 * starts until the text is complete. WriteUniverseJson calls UniverseJson, which indexes the
 * incoming warps once and passes that index to AppendSectorJson for each sector it keeps. The
 * append functions add to a string the caller owns and leave the commas between values to the
 * caller. Records are read from the global Universe, which must not change between building the
 * index and writing the last sector.
 */
#include "reports/export_json.h"

#include "reports/sector_report.h"
#include "system/document_file.h"
#include "system/outside_text.h"
#include "terminal/console_text.h"
#include "universe/name_text.h"
#include "universe/universe.h"

#include <charconv>
#include <cstdint>

namespace zorbix {

namespace {

constexpr std::string_view Hex = "0123456789abcdef";

void AppendJsonString(std::string& out, std::string_view text) {
    out += '"';
    ForEachNameCharacter(text, [&out](char32_t code, std::string_view bytes) {
        // Encoded afresh from the number instead of copying bytes, since the source may be a lone
        // byte that is not UTF-8: a stray 0xE9 becomes the two bytes C3 A9.
        if (code >= 0x80) {
            AppendUtf8(out, code);
        } else if (code == '"' || code == '\\') {
            out += '\\';
            out += static_cast<char>(code);
        } else if (code < 0x20) {
            switch (code) {
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out += Hex[code >> 4];
                out += Hex[code & 0x0F];
                break;
            }
        } else {
            out.append(bytes);
        }
    });
    out += '"';
}

// What a save keeps of a sector: it is placed, scanned or has warps.
bool Exported(const SectorRecord& sector) {
    return IsPlaced(sector) || IsScanned(sector) || IsKnown(sector);
}

} // namespace

void AppendJsonNumber(std::string& out, int number) {
    // A 32-bit int needs at most 11 characters (-2147483648), so the conversion can't run out of
    // room. to_chars writes no terminating null; end alone marks the length.
    char digits[12];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// Requires a number that is a valid index into Universe, and a leadingIn built from the same
// warps.
void AppendSectorJson(std::string& out, SectorNumber number, const WarpsLeadingIn& leadingIn) {
    const SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
    out += R"({"sector": )";
    AppendJsonNumber(out, number);
    out += IsScanned(sector) ? R"(, "scanned": true)" : R"(, "scanned": false)";
    out += R"(, "port": )";
    if (HasPort(sector)) {
        out += R"({"name": )";
        AppendJsonString(out, sector.portName);
        out += R"(, "class": )";
        AppendJsonNumber(out, sector.portClass);
        out += '}';
    } else {
        out += "null";
    }
    out += R"(, "planet": )";
    if (HasPlanet(sector)) {
        AppendJsonString(out, sector.planetName);
    } else {
        out += "null";
    }
    out += R"(, "warps": [)";
    for (const WarpNode* warp = sector.warps; warp != nullptr; warp = warp->next) {
        if (warp != sector.warps) {
            out += ", ";
        }
        AppendJsonNumber(out, warp->target);
    }
    out += R"(], "warpsIn": [)";
    const auto at = static_cast<std::size_t>(number);
    // The sources of the warps into sector n lie in from, at first[n] up to but not including
    // first[n + 1]. With first[5] = 7 and first[6] = 9, sector 5 gets entries 7 and 8; equal
    // bounds give an empty list.
    for (std::uint32_t entry = leadingIn.first[at]; entry < leadingIn.first[at + 1]; ++entry) {
        if (entry != leadingIn.first[at]) {
            out += ", ";
        }
        AppendJsonNumber(out, leadingIn.from[entry]);
    }
    out += R"(], "map": )";
    if (IsPlaced(sector)) {
        out += R"({"level": )";
        AppendJsonNumber(out, sector.mapLevel);
        out += R"(, "x": )";
        AppendJsonNumber(out, sector.mapX);
        out += R"(, "y": )";
        AppendJsonNumber(out, sector.mapY);
        out += '}';
    } else {
        out += "null";
    }
    out += '}';
}

std::string JsonString(std::string_view name) {
    std::string out;
    AppendJsonString(out, name);
    return out;
}

std::string UniverseJson() {
    const WarpsLeadingIn leadingIn = FindWarpsLeadingIn();
    // The opening bytes end inside the still open object, after a comma, so the next key must
    // follow directly.
    std::string out(JsonExportStart);
    out += R"("sectors": [)";
    // A flag, not a test for sector 1, because the first sectors may be skipped and a leading
    // comma would break the JSON.
    bool first = true;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        if (!Exported(Universe[static_cast<std::size_t>(number)])) {
            continue;
        }
        out += first ? "\n  " : ",\n  ";
        first = false;
        AppendSectorJson(out, number, leadingIn);
    }
    out += "\n]}\n";
    return out;
}

bool WriteUniverseJson(const std::string& fileName) {
    const std::string document = UniverseJson();
    std::string reason;
    const bool written = fileName == "-" ? WriteDocumentToStandardOutput(document, reason)
                                         : WriteDocumentFile(fileName, document, JsonExportStart,
                                                             "not a Zorbix export", reason);
    if (!written) {
        ConsoleWriteLine("Couldn't write export " + CleanedText(fileName) + ": " + reason + ".");
    }
    return written;
}

} // namespace zorbix
