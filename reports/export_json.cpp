#include "reports/export_json.h"

#include "platform/document_file.h"
#include "platform/terminal.h"
#include "reports/sector_report.h"
#include "universe/universe.h"

#include <charconv>
#include <cstdint>

namespace zorbix {

namespace {

void AppendNumber(std::string& out, int number) {
    char digits[12];
    auto [end, error] = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, end);
}

// The length of the well-formed UTF-8 sequence that begins text, 0 when none does.
std::size_t Utf8SequenceLength(std::string_view text) {
    auto byte = [&text](std::size_t index) { return static_cast<unsigned char>(text[index]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;  // no overlong form
        high = lead == 0xED ? 0x9F : 0xBF; // no surrogate
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF; // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t index = 2; index < length; ++index) {
        if (byte(index) < 0x80 || byte(index) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void AppendJsonString(std::string& out, std::string_view text) {
    constexpr char Hex[] = "0123456789abcdef";
    out += '"';
    while (!text.empty()) {
        const auto code = static_cast<unsigned char>(text.front());
        if (code >= 0x80) {
            if (std::size_t length = Utf8SequenceLength(text); length > 0) {
                out.append(text.substr(0, length));
                text.remove_prefix(length);
                continue;
            }
            // The byte as the character of its number, U+0080 to U+00FF.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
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
            out += static_cast<char>(code);
        }
        text.remove_prefix(1);
    }
    out += '"';
}

// What a save keeps of a sector: it is placed, scanned or has warps.
bool Exported(const SectorRecord& sector) {
    return IsPlaced(sector) || IsScanned(sector) || IsKnown(sector);
}

void AppendSector(std::string& out, SectorNumber number, const WarpsLeadingIn& leadingIn) {
    const SectorRecord& sector = Universe[static_cast<std::size_t>(number)];
    out += R"({"sector": )";
    AppendNumber(out, number);
    out += IsScanned(sector) ? R"(, "scanned": true)" : R"(, "scanned": false)";
    out += R"(, "port": )";
    if (HasPort(sector)) {
        out += R"({"name": )";
        AppendJsonString(out, sector.portName);
        out += R"(, "class": )";
        AppendNumber(out, sector.portClass);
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
        AppendNumber(out, warp->target);
    }
    out += R"(], "warpsIn": [)";
    const auto at = static_cast<std::size_t>(number);
    for (std::uint32_t entry = leadingIn.first[at]; entry < leadingIn.first[at + 1]; ++entry) {
        if (entry != leadingIn.first[at]) {
            out += ", ";
        }
        AppendNumber(out, leadingIn.from[entry]);
    }
    out += R"(], "map": )";
    if (IsPlaced(sector)) {
        out += R"({"level": )";
        AppendNumber(out, sector.mapLevel);
        out += R"(, "x": )";
        AppendNumber(out, sector.mapX);
        out += R"(, "y": )";
        AppendNumber(out, sector.mapY);
        out += '}';
    } else {
        out += "null";
    }
    out += '}';
}

} // namespace

std::string JsonString(std::string_view name) {
    std::string out;
    AppendJsonString(out, name);
    return out;
}

std::string UniverseJson() {
    const WarpsLeadingIn leadingIn = FindWarpsLeadingIn();
    std::string out(JsonExportStart);
    out += R"("sectors": [)";
    bool first = true;
    for (SectorNumber number = 1; number <= MaxSector; ++number) {
        if (!Exported(Universe[static_cast<std::size_t>(number)])) {
            continue;
        }
        out += first ? "\n  " : ",\n  ";
        first = false;
        AppendSector(out, number, leadingIn);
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
        ConsoleWriteLine("Couldn't write export " + fileName + ": " + reason + ".");
    }
    return written;
}

} // namespace zorbix
