#include "console/prompts.h"

namespace zorbix {

void PromptString(std::string_view, std::string&) {}

SectorNumber PromptSector(std::string_view, SectorNumber defaultSector) {
    return defaultSector;
}

std::optional<int> ParseSectorAnswer(std::string_view) {
    return std::nullopt;
}

} // namespace zorbix
