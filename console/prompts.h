// The two prompts that ask for more than one key: a text value and a sector number.
#pragma once

#include "universe/universe.h"

#include <optional>
#include <string>
#include <string_view>

namespace zorbix {

// Shows "Enter <prompt>(<value>):" and replaces value by a non-empty answer.
void PromptString(std::string_view prompt, std::string& value);

// Shows "<prompt> (<default>)? " until the answer is empty or a number 1..MaxSector.
SectorNumber PromptSector(std::string_view prompt, SectorNumber defaultSector);

// The integer an answer stands for (decimal or "$" hexadecimal, optional sign, leading
// blanks), or nothing when it is not a number.
std::optional<int> ParseSectorAnswer(std::string_view answer);

} // namespace zorbix
