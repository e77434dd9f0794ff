#include "system/process.h"

#include <cstdlib>

namespace zorbix {

void EndProgram(int status) {
    std::exit(status);
}

} // namespace zorbix
