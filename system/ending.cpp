/*
 * Keeps a count rather than a flag, so after two begins and one end a memory failure is still
 * refusable.
 */
#include "system/ending.h"

namespace zorbix {

namespace {

struct EndingState {
    int refusableAllocations = 0;
};

EndingState ending;

} // namespace

void BeginRefusableAllocations() {
    ++ending.refusableAllocations;
}

void EndRefusableAllocations() {
    --ending.refusableAllocations;
}

bool MemoryFailureRefusable() {
    return ending.refusableAllocations > 0;
}

} // namespace zorbix
