// The universe as one JSON document, for the players' own programs.
#pragma once

#include "reports/sector_report.h"
#include "universe/universe.h"

#include <string>
#include <string_view>

namespace zorbix {

// Every document begins with these bytes, and an earlier export is known by them.
constexpr std::string_view JsonExportStart = R"({"format": "zorbix-universe", "version": 1, )";

// The document: one object for each sector that a save keeps, in ascending order.
std::string UniverseJson();

// A name as a JSON string, quotes included: well-formed UTF-8 passes, every other byte is
// the character of the same number, and quotes, backslashes and controls are escaped.
std::string JsonString(std::string_view name);

// Appends a number in decimal, as the documents write numbers.
void AppendJsonNumber(std::string& out, int number);

// Appends the document's object of one sector; the warps leading in come from leadingIn.
void AppendSectorJson(std::string& out, SectorNumber number, const WarpsLeadingIn& leadingIn);

// Writes the document to the file, or to standard output for "-". The file is replaced
// only once the document is complete, and only when it is empty or an earlier export.
// False after the console line "Couldn't write export " with the name and the reason.
bool WriteUniverseJson(const std::string& fileName);

} // namespace zorbix
