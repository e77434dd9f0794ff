#include "journal/loader.h"

namespace zorbix {

bool LoadJournal(const std::string&) {
    return false;
}

} // namespace zorbix
