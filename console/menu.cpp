#include "console/menu.h"

namespace zorbix {

int RunZorbix(int, char**) {
    return 0;
}

} // namespace zorbix
