#include "platform/window.h"

namespace zorbix {

bool WindowIsOpen() {
    return false;
}

bool WindowPollKey(char&, int) {
    return false;
}

} // namespace zorbix
