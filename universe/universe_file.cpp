#include "universe/universe_file.h"

namespace zorbix {

void SaveUniverse(char&, const std::string&, bool) {}

bool LoadUniverse(const std::string&, bool) {
    return false;
}

} // namespace zorbix
