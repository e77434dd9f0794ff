#include "map/layout.h"

namespace zorbix {

void RecalculateMap() {}

} // namespace zorbix
