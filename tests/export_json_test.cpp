/*
 * Checks the JSON export of the universe at three levels: the quoting of one name, the whole
 * document built in memory, and the program run with --export-json. A small reader turns a
 * document into a tree of JsonValue, and RebuildFrom fills the global Universe from that tree, so
 * that a save before and a save after can be compared byte for byte. The ExportJsonTest cases work
 * on that global state, so they fill it before they call UniverseJson. The runs of the program
 * work in a temporary directory and compare streams, exit status and files; some hand the document
 * to jq and skip where it is missing.
 */
#include "test_support.h"

#include "journal/loader.h"
#include "map/layout.h"
#include "reports/export_json.h"
#include "universe/universe.h"
#include "universe/universe_file.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zorbix {
namespace {

using testing::HasSubstr;

// A JSON value as a small reader of the document takes it, written from RFC 8259 alone.
struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::vector<std::pair<std::string, JsonValue>>;
// The type is still incomplete inside its own variant, so arrays and objects are held by pointer;
// copies of a value share them. A default value holds the first alternative, nullptr, and is thus
// JSON null.
struct JsonValue {
    std::variant<std::nullptr_t, bool, double, std::u32string, std::shared_ptr<JsonArray>,
                 std::shared_ptr<JsonObject>>
        value;
    bool IsNull() const {
        return std::holds_alternative<std::nullptr_t>(value);
    }
    // A missing name, or a value that is no object, gives a shared null value instead of an error,
    // so lookups can be chained. A test that must tell a missing member from a null one has to
    // compare the text. Of two members with the same name the first is found.
    const JsonValue& operator[](const std::string& key) const {
        static const JsonValue none;
        if (const auto* object = std::get_if<std::shared_ptr<JsonObject>>(&value)) {
            for (const auto& [name, member] : **object) {
                if (name == key) {
                    return member;
                }
            }
        }
        return none;
    }
    // Array and Number demand the right type: std::get throws std::bad_variant_access on another
    // one, which gtest reports as a failed test.
    const JsonArray& Array() const {
        return *std::get<std::shared_ptr<JsonArray>>(value);
    }
    int Number() const {
        return static_cast<int>(std::get<double>(value));
    }
};

// The methods share one position in the text and one failure flag. Nothing clears the flag once it
// is set, so a caller may check it after the whole parse. The text is only viewed and must outlive
// the reader.
struct JsonReader {
    std::string_view text;
    std::size_t at = 0;
    bool failed = false;

    void Blanks() {
        while (at < text.size() &&
               (text[at] == ' ' || text[at] == '\n' || text[at] == '\r' || text[at] == '\t')) {
            ++at;
        }
    }
    // Skips blanks even when the wanted character does not follow. String therefore looks for its
    // closing quote itself, or blanks inside a name would be lost.
    bool Take(char wanted) {
        Blanks();
        if (at < text.size() && text[at] == wanted) {
            ++at;
            return true;
        }
        return false;
    }
    // Decodes one character and moves past it; the position must be inside the text. For C3 A9 the
    // lead leaves 3, and 3 << 6 | 0x29 gives 0xE9. Overlong forms pass here and are caught by
    // WellFormedUtf8.
    char32_t Utf8() {
        auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
        unsigned char lead = byte(at);
        int more = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
        // The mask shrinks with the length of the sequence: 0x1F for two bytes, 0x0F for three,
        // 0x07 for four.
        char32_t code = more == 0 ? lead : lead & (0x3F >> more);
        // Bytes 80 to BF can only continue a sequence, so one in the place of a lead is an error.
        if (lead >= 0x80 && more == 0) {
            failed = true;
        }
        ++at;
        for (int i = 0; i < more; ++i, ++at) {
            // The length is tested first, so a sequence cut off by the end of the text is not read
            // past it.
            if (at >= text.size() || (byte(at) & 0xC0) != 0x80) {
                failed = true;
                return 0;
            }
            code = code << 6 | (byte(at) & 0x3F);
        }
        return code;
    }
    // Returns characters, not bytes, so that NameBytes can decide afterwards which bytes a name
    // had.
    std::u32string String() {
        std::u32string out;
        if (!Take('"')) {
            failed = true;
            return out;
        }
        while (at < text.size() && text[at] != '"') {
            if (static_cast<unsigned char>(text[at]) < 0x20) {
                failed = true; // a control must be escaped
                return out;
            }
            if (text[at] != '\\') {
                out += Utf8();
                continue;
            }
            const char escape = text[at + 1];
            at += 2;
            switch (escape) {
            case 'n':
                out += U'\n';
                break;
            case 'r':
                out += U'\r';
                break;
            case 't':
                out += U'\t';
                break;
            case 'b':
                out += U'\b';
                break;
            case 'f':
                out += U'\f';
                break;
            case 'u':
                // Four hex digits make one character: 001b gives 27. std::stoi throws if no digit
                // is there.
                out +=
                    static_cast<char32_t>(std::stoi(std::string(text.substr(at, 4)), nullptr, 16));
                at += 4;
                break;
            case '"':
            case '\\':
            case '/':
                out += static_cast<char32_t>(escape);
                break;
            default:
                failed = true;
                return out;
            }
        }
        // Steps over the closing quote. If the text ended before one came, the position lands one
        // past the end, which the length check in ParseJson reports.
        ++at;
        return out;
    }
    // The first character after blanks selects the kind of value; objects and arrays call back
    // into this method for their members.
    JsonValue Value() {
        Blanks();
        JsonValue result;
        if (at >= text.size()) {
            failed = true;
        } else if (text[at] == '{') {
            ++at;
            auto object = std::make_shared<JsonObject>();
            // The empty object is handled before the loop, since the loop expects a member at once
            // and so refuses a comma before the closing brace. Arrays work the same way.
            if (!Take('}')) {
                do {
                    std::u32string key = String();
                    if (!Take(':')) {
                        failed = true;
                    }
                    // Each character of the key is narrowed to one char, which is enough for the
                    // ASCII names of this format. Duplicates are kept in order.
                    object->emplace_back(std::string(key.begin(), key.end()), Value());
                } while (!failed && Take(','));
                failed = failed || !Take('}');
            }
            result.value = object;
        } else if (text[at] == '[') {
            ++at;
            auto array = std::make_shared<JsonArray>();
            if (!Take(']')) {
                do {
                    array->push_back(Value());
                } while (!failed && Take(','));
                failed = failed || !Take(']');
            }
            result.value = array;
        } else if (text[at] == '"') {
            result.value = String();
        } else if (text.substr(at, 4) == "null") {
            // Only the position moves, because the result is already null.
            at += 4;
        } else if (text.substr(at, 4) == "true") {
            at += 4;
            result.value = true;
        } else if (text.substr(at, 5) == "false") {
            at += 5;
            result.value = false;
        } else {
            std::size_t used = 0;
            // Copies at most 12 characters, not the whole rest of the document, for each number; a
            // number must fit in them. On "-28, " std::stod stops at the comma and used is 3. Text
            // that is no number makes it throw.
            result.value = std::stod(std::string(text.substr(at, 12)), &used);
            at += used;
        }
        return result;
    }
};

// Uses EXPECT rather than ASSERT, so a value is returned even after a failure. Blanks are skipped
// before the length check because the document ends in a newline.
JsonValue ParseJson(std::string_view text) {
    JsonReader reader{text};
    JsonValue value = reader.Value();
    reader.Blanks();
    EXPECT_FALSE(reader.failed) << "near byte " << reader.at;
    EXPECT_EQ(reader.at, text.size()) << "text after the document";
    return value;
}

// Writes the shortest form for each character and checks nothing. U+2615 takes the third branch:
// E0 | 2, 80 | 18 and 80 | 15 give E2 98 95.
std::string Utf8Of(const std::u32string& text) {
    std::string utf8;
    for (char32_t code : text) {
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// Whether the bytes are UTF-8 throughout, by a plain decode and encode again.
bool WellFormedUtf8(const std::string& bytes) {
    JsonReader reader{bytes};
    std::u32string decoded;
    while (reader.at < bytes.size() && !reader.failed) {
        decoded += reader.Utf8();
    }
    // The comparison finds overlong forms: C0 AF decodes to 2F, which is encoded again as the
    // single byte 2F and so differs.
    return !reader.failed && Utf8Of(decoded) == bytes;
}

// The bytes of a name back from its text, as a reader that knows the names were either
// UTF-8 or single bytes takes them: characters all below 256 whose bytes are not UTF-8
// were such bytes.
std::string NameBytes(const std::u32string& text) {
    std::string latin;
    for (char32_t code : text) {
        // No single byte gives a character from 256 up, so the name must have been UTF-8.
        if (code >= 0x100) {
            return Utf8Of(text);
        }
        latin += static_cast<char>(code);
    }
    // Text with the one character U+00E9 gives the byte E9, which is no UTF-8, so that byte was
    // the name. If the bytes do form UTF-8, the exporter would have decoded them, so the text
    // itself was written as UTF-8; for plain ASCII both results are equal.
    return WellFormedUtf8(latin) ? Utf8Of(text) : latin;
}

// Rebuilds the universe from the document alone, as another program would.
void RebuildFrom(const JsonValue& document) {
    test::ResetUniverse();
    InitUniverse();
    for (const JsonValue& entry : document["sectors"].Array()) {
        SectorRecord& sector = Universe[static_cast<std::size_t>(entry["sector"].Number())];
        sector.scanned = std::get<bool>(entry["scanned"].value) ? 1 : 0;
        // A null port, planet or map leaves the field as the reset made it. Class 0 with an empty
        // name is still a port, so only null may be tested here.
        if (!entry["port"].IsNull()) {
            sector.portClass = static_cast<PortClass>(entry["port"]["class"].Number());
            sector.portName = NameBytes(std::get<std::u32string>(entry["port"]["name"].value));
        }
        if (!entry["planet"].IsNull()) {
            sector.planetName = NameBytes(std::get<std::u32string>(entry["planet"].value));
        }
        // Warps are added in the order of the document, because the saved files are compared byte
        // by byte.
        for (const JsonValue& target : entry["warps"].Array()) {
            AddWarp(sector, static_cast<SectorNumber>(target.Number()));
        }
        if (!entry["map"].IsNull()) {
            sector.mapLevel = static_cast<std::uint8_t>(entry["map"]["level"].Number());
            sector.mapX = static_cast<std::int16_t>(entry["map"]["x"].Number());
            sector.mapY = static_cast<std::int16_t>(entry["map"]["y"].Number());
        }
    }
}

TEST(JsonStringTest, NamesBecomeTextAndEveryByteIsKept) {
    struct Case {
        std::string name;
        std::string json;
    };
    // The name with a zero byte is built with its length, or it would end at that byte. The byte
    // 7F stays as it is, since JSON demands escapes only for controls below 20, the quote and the
    // backslash.
    const Case cases[] = {
        {"", R"("")"},
        {"Selnard Station", R"("Selnard Station")"},
        {"say \"hi\" \\ now/", R"("say \"hi\" \\ now/")"},
        {std::string("a\0b", 3), R"("a\u0000b")"},
        {"\t\n\r\b\f\x1b\x1f\x7f", "\"\\t\\n\\r\\b\\f\\u001b\\u001f\x7f\""},
        {"<&]]>'", R"("<&]]>'")"},
        // Well-formed UTF-8 of two, three and four bytes passes as it is.
        {"Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x9A\x80",
         "\"Caf\xC3\xA9 \xE2\x98\x95 \xF0\x9F\x9A\x80\""},
        // Every other byte is the character of its number: U+00E9, U+0080, U+00FF.
        {"Caf\xE9", "\"Caf\xC3\xA9\""},
        {"\x80\xFF", "\"\xC2\x80\xC3\xBF\""},
        // An overlong form, a surrogate, a cut sequence and a byte above F4 are no UTF-8.
        {"\xC0\xAF", "\"\xC3\x80\xC2\xAF\""},
        {"\xED\xA0\x80", "\"\xC3\xAD\xC2\xA0\xC2\x80\""},
        {"\xE2\x82", "\"\xC3\xA2\xC2\x82\""},
        {"\xF5\x80", "\"\xC3\xB5\xC2\x80\""},
        {"\xF4\x90\x80\x80", "\"\xC3\xB4\xC2\x90\xC2\x80\xC2\x80\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.name));
        EXPECT_EQ(JsonString(c.name), c.json);
        // Holds for the broken names too: whatever bytes go in, the output must be UTF-8.
        EXPECT_TRUE(WellFormedUtf8(JsonString(c.name)));
    }
}

class ExportJsonTest : public test::ConsoleTest {};

// Each sector a save keeps, its fields in the order and form the document promises.
TEST_F(ExportJsonTest, DocumentHoldsEverySectorASaveKeeps) {
    Universe[1].scanned = 1;
    Universe[1].mapLevel = 1;
    test::Warps(1, {2, 3});
    Universe[2].scanned = 1;
    Universe[2].portClass = 2;
    Universe[2].portName = "Ab";
    Universe[2].mapLevel = 2;
    Universe[2].mapX = -28;
    Universe[2].mapY = 8;
    test::Warps(2, {1});
    // Not scanned, but it has a map level and is a target of warps, so it is kept with scanned
    // false. Its mapX stays 0.
    Universe[3].mapLevel = 2;
    Universe[3].mapY = 16;
    // Scanned in a region that no warp joins to sector 1: kept, not placed.
    Universe[9].scanned = 1;
    Universe[9].planetName = "Rock";
    // A port with class 0 and no name must still appear as an object, while sector 1, where no
    // port is set, gives null.
    Universe[9].portClass = 0;
    Universe[9].portName = "";
    // A warp to itself puts sector 9 in its own warpsIn, and the warp to 3 makes that sector's
    // list [1, 9].
    test::Warps(9, {9, 3});
    // Nothing known: left out.
    Universe[10].portClass = NoPort;
    // The whole text is compared, so spacing, line breaks and the order of members are part of the
    // format. Warps keep the order they were given, as in [9, 3].
    EXPECT_EQ(UniverseJson(),
              R"({"format": "zorbix-universe", "version": 1, "sectors": [
  {"sector": 1, "scanned": true, "port": null, "planet": null, "warps": [2, 3], "warpsIn": [2], "map": {"level": 1, "x": 0, "y": 0}},
  {"sector": 2, "scanned": true, "port": {"name": "Ab", "class": 2}, "planet": null, "warps": [1], "warpsIn": [1], "map": {"level": 2, "x": -28, "y": 8}},
  {"sector": 3, "scanned": false, "port": null, "planet": null, "warps": [], "warpsIn": [1, 9], "map": {"level": 2, "x": 0, "y": 16}},
  {"sector": 9, "scanned": true, "port": {"name": "", "class": 0}, "planet": "Rock", "warps": [9, 3], "warpsIn": [9], "map": null}
]}
)");
    EXPECT_EQ(Output(), "");
}

TEST_F(ExportJsonTest, EmptyUniverseHasNoSector) {
    const std::string document = UniverseJson();
    // The newline after the opening bracket is there even without a sector.
    EXPECT_EQ(document, "{\"format\": \"zorbix-universe\", \"version\": 1, \"sectors\": [\n]}\n");
    EXPECT_TRUE(ParseJson(document)["sectors"].Array().empty());
}

// The saved file of the universe rebuilt from the document alone equals the saved file of
// the universe it came from.
TEST_F(ExportJsonTest, UniverseRebuiltFromTheDocumentSavesTheSameFile) {
    const std::string dir = test::MakeTempDir();
    struct Case {
        const char* what;
        std::function<void()> fill;
    };
    const Case cases[] = {
        {"the sample universe and journal",
         [] {
             LoadUniverse(test::SamplePath("sample.Unv"), true);
             LoadJournal(test::SamplePath("sample.Zbx"));
             RecalculateMap();
         }},
        {"names of every kind, regions not joined, levels and places at their ends",
         [] {
             // The first name holds U+2615 beside U+00E9, and that character above 255 is what
             // tells NameBytes it was UTF-8. The second is made of single bytes. The fourth ends
             // in a zero byte and so needs its length.
             const std::string names[] = {"Caf\xC3\xA9 \xE2\x98\x95", "Caf\xE9 \xB5", "\"<&]]>'\\",
                                          std::string("\x01\t\n\r\x1b\x7f\0", 7),
                                          "\xF0\x9F\x9A\x80 rocket"};
             for (SectorNumber n = 1; n <= 40; ++n) {
                 SectorRecord& sector = Universe[static_cast<std::size_t>(n)];
                 sector.scanned = n % 3 != 0 ? 1 : 0;
                 if (n % 4 != 0) {
                     sector.portClass = static_cast<PortClass>(n % 9);
                     sector.portName = names[n % 5];
                 }
                 // The index is shifted by 2, so a sector with both a port and a planet has two
                 // different names.
                 sector.planetName = n % 2 == 0 ? names[(n + 2) % 5] : "";
                 // Sector 30 gets 30 * 8 + 15 = 255, the largest level a byte holds; sectors 31 to
                 // 40 get 0.
                 sector.mapLevel = n <= 30 ? static_cast<std::uint8_t>(n * 8 + 15) : 0;
                 // A sector the map has not placed has no place in the document, and the
                 // layout leaves it at 0, 0.
                 if (sector.mapLevel != 0) {
                     // Even sectors lie near the lowest 16-bit value and odd ones near the
                     // highest: sector 2 at -32766, sector 1 at 32766.
                     sector.mapX = static_cast<std::int16_t>(n % 2 == 0 ? -32768 + n : 32767 - n);
                     sector.mapY = static_cast<std::int16_t>(n * -37);
                 }
                 // Each sector warps to the next one, itself, 1000 and 1. Sector 40 wraps round to
                 // 1, so its list names 1 twice, as does that of sector 1.
                 test::Warps(n, {static_cast<SectorNumber>(n % 40 + 1), n, 1000, 1});
             }
             Universe[1000].scanned = 1;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::ResetUniverse();
        InitUniverse();
        c.fill();
        char choice = '1';
        // Must come before RebuildFrom, which clears the universe this file and the document are
        // made from.
        SaveUniverse(choice, dir + "/before.Unv", true);
        const std::string document = UniverseJson();
        RebuildFrom(ParseJson(document));
        SaveUniverse(choice, dir + "/after.Unv", true);
        // The files are compared only if choice is still '1' after both saves.
        ASSERT_EQ(choice, '1');
        EXPECT_EQ(test::ReadFile(dir + "/after.Unv"), test::ReadFile(dir + "/before.Unv"));
        EXPECT_EQ(UniverseJson(), document);
        Output();
    }
}

// Every sector warps to every sector: the largest document there is, which jq reads.
TEST_F(ExportJsonTest, FullUniverseParses) {
    if (!test::HaveCommand("jq")) {
        GTEST_SKIP() << "jq is missing: it comes with the Debian package jq";
    }
    for (SectorNumber n = 1; n <= MaxSector; ++n) {
        Universe[static_cast<std::size_t>(n)].scanned = 1;
        // Targets are added from the highest down, so warps[0] is 1000, while warpsIn ascends and
        // has 1000 at index 999.
        for (SectorNumber t = MaxSector; t >= 1; --t) {
            AddWarp(Universe[static_cast<std::size_t>(n)], t);
        }
    }
    RecalculateMap();
    Output();
    const std::string path = test::MakeTempDir() + "/full.json";
    test::WriteFile(path, UniverseJson());
    // Everything after the first pipe applies to the sectors array, which counts from 0, so .[999]
    // is sector 1000. Each sector has 1000 warps, which makes 1000 * 1000 in either direction.
    // Sector 1 has level 1, and sector 1000, one warp away, level 2.
    const test::ShellResult counted = test::RunShell(
        "jq '[.sectors | length, (map(.warps | length) | add), (map(.warpsIn | length) | add), "
        ".[999].warps[0], .[0].warpsIn[999], .[0].map.level, .[999].map.level]' -c '" +
        path + "'");
    EXPECT_EQ(counted.status, 0);
    EXPECT_EQ(counted.output, "[1000,1000000,1000000,1000,1000,1,2]\n");
}

// The run as a script starts it: standard output holds only the document when it is "-",
// the console's messages go to standard error, and a file is replaced only by a document.
TEST(ExportJsonRunTest, WritesTheDocumentWhereAskedAndKeepsOtherFiles) {
    const std::string dir = test::MakeTempDir();
    test::WriteFile(dir + "/trip.Zbx", test::TripJournal);
    std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/game.Unv");

    test::RunResult piped = test::RunProgram({"--export-json", "-", "game", "trip"}, "", dir);
    EXPECT_EQ(piped.status, 0);
    EXPECT_TRUE(piped.output.starts_with(std::string(JsonExportStart)));
    EXPECT_THAT(piped.errors, testing::StartsWith("Loading Universe from game.Unv.\n"
                                                  "Loading Journal from trip.Zbx.\n"));
    test::RunResult toFile = test::RunProgram({"--export-json", "x.json", "game", "trip"}, "", dir);
    EXPECT_EQ(toFile.output, piped.errors); // the same messages, on the other stream
    EXPECT_EQ(test::ReadFile(dir + "/x.json"), piped.output);
    // Removed so that the list of files at the end holds only what the later runs leave.
    std::filesystem::remove(dir + "/x.json");
    const JsonValue document = ParseJson(piped.output);
    EXPECT_EQ(std::get<std::u32string>(document["format"].value), U"zorbix-universe");
    EXPECT_EQ(document["version"].Number(), 1);

    test::RunResult written = test::RunProgram({"--export-json", "u.json", "game"}, "", dir);
    EXPECT_EQ(written.status, 0);
    EXPECT_EQ(written.output, "Loading Universe from game.Unv.\n");
    const std::string first = test::ReadFile(dir + "/u.json");
    EXPECT_TRUE(first.starts_with(std::string(JsonExportStart)));

    // An earlier export gives way; an empty file too.
    test::RunResult again = test::RunProgram({"--export-json", "u.json", "game", "trip"}, "", dir);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(test::ReadFile(dir + "/u.json"), piped.output);
    test::WriteFile(dir + "/empty.json", "");
    EXPECT_EQ(test::RunProgram({"--export-json", "empty.json"}, "", dir).status, 0);
    EXPECT_EQ(test::ReadFile(dir + "/empty.json"),
              "{\"format\": \"zorbix-universe\", \"version\": 1, \"sectors\": [\n]}\n");

    struct Refused {
        const char* file;
        const char* reason;
    };
    // Read before the refused runs, to show afterwards that the universe file was not touched.
    const std::string universe = test::ReadFile(dir + "/game.Unv");
    // Three ways to fail: a file that exists but is no export, a directory that does not exist,
    // and a name that is itself a directory.
    for (const Refused& c :
         {Refused{"game.Unv", "not a Zorbix export"},
          Refused{"nowhere/u.json", "No such file or directory"}, Refused{".", "Is a directory"}}) {
        SCOPED_TRACE(c.file);
        test::RunResult refused = test::RunProgram({"--export-json", c.file, "game"}, "", dir);
        EXPECT_EQ(refused.status, 1);
        EXPECT_EQ(refused.output, std::string("Loading Universe from game.Unv.\n"
                                              "Couldn't write export ") +
                                      c.file + ": " + c.reason + ".\n");
    }
    EXPECT_EQ(test::ReadFile(dir + "/game.Unv"), universe);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        left.push_back(entry.path().filename().string());
    }
    // A directory is listed in no fixed order. The exact list also shows that no refused run left
    // a partial or temporary file behind.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"empty.json", "game.Unv", "trip.Zbx", "u.json"}));
}

// Every seed of the fuzz targets, as a universe file or as a journal, gives a document that
// jq reads.
TEST(ExportJsonRunTest, EveryFuzzSeedGivesADocumentJqReads) {
    if (!test::HaveCommand("jq") || !test::HaveCommand("python3")) {
        GTEST_SKIP() << "jq or python3 is missing: they come with the Debian packages of the same "
                        "names";
    }
    const std::string dir = test::MakeTempDir();
    ASSERT_EQ(
        test::RunShell("python3 '" ZORBIX_SOURCE_DIR "/fuzz/make_seeds.py' '" + dir + "/seeds'")
            .status,
        0);
    int seeds = 0;
    long written = 0;
    std::string documents;
    for (const char* kind : {"universe", "journal"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir + "/seeds/" + kind)) {
            SCOPED_TRACE(entry.path().string());
            ++seeds;
            const std::string seed = entry.path().string();
            std::vector<std::string> args = {"--export-json", "-"};
            if (std::string(kind) == "universe") {
                args.push_back(seed);
            } else {
                // The empty argument holds the place of the universe, so that the seed comes
                // second, where the journal is named.
                args.insert(args.end(), {"", seed});
            }
            test::RunResult run = test::RunProgram(args, "", dir);
            // A refused seed is fine as long as the status is 1 and standard output stays empty,
            // since a piece of a document would spoil the joined text.
            if (run.status != 0) {
                // A universe file that ends early ends the run before anything is written.
                EXPECT_EQ(run.status, 1);
                EXPECT_EQ(run.output, "");
                continue;
            }
            documents += run.output;
            ++written;
        }
    }
    // Without this check an empty seed directory would let the test pass with nothing tried.
    EXPECT_GT(seeds, 10);
    // jq reads the documents one after another and fails at the first it cannot.
    test::WriteFile(dir + "/seeds.json", documents);
    const test::ShellResult read =
        test::RunShell("jq -c '[.format, (.sectors | length)]' '" + dir + "/seeds.json'");
    EXPECT_EQ(read.status, 0);
    // With -c jq prints one line for each document, so the lines must equal the runs that
    // succeeded. In the next check, position 1 is just after the opening bracket of the first
    // line.
    EXPECT_EQ(std::count(read.output.begin(), read.output.end(), '\n'), written);
    EXPECT_EQ(read.output.find("\"zorbix-universe\""), 1u);
}

// The example of the manual finds the sectors with a port of class 2 within 3 warps of
// sector 1.
TEST(ExportJsonRunTest, ManualExampleRunsOnTheSample) {
    if (!test::HaveCommand("jq")) {
        GTEST_SKIP() << "jq is missing: it comes with the Debian package jq";
    }
    const std::string page = test::ReadFile(ZORBIX_SOURCE_DIR "/doc/zorbix.1.in");
    // The page is roff source, where a hyphen is written as \-, so the marker is spelled the same
    // way.
    const std::string marker = "zorbix \\-\\-export\\-json \\- sample.Unv | jq ";
    const std::size_t at = page.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Takes the rest of the marker's line, shell quotes included, because the text goes into a
    // shell command as it stands.
    std::string filter = page.substr(at + marker.size(), page.find('\n', at) - at - marker.size());
    // Turns each \- into a plain hyphen, as a reader of the page sees it. Every turn removes one
    // backslash, so the loop ends.
    for (std::size_t dash; (dash = filter.find("\\-")) != std::string::npos;) {
        filter.replace(dash, 2, "-");
    }
    const std::string dir = test::MakeTempDir();
    std::filesystem::copy_file(test::SamplePath("sample.Unv"), dir + "/sample.Unv");
    // The messages on standard error are dropped, so found.output holds what jq prints. The status
    // is that of jq, the last command of the pipe.
    const test::ShellResult found = test::RunShell(
        "cd '" + dir + "' && '" ZORBIX_BINARY "' --export-json - sample.Unv 2>/dev/null | jq " +
        filter);
    EXPECT_EQ(found.status, 0);
    // Sector 19 (class 2) is 2 warps out, by 1 and 6; 24 and 208 are farther.
    EXPECT_EQ(found.output, "19\n");
}

} // namespace
} // namespace zorbix
