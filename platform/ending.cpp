/*
 * Holds the process-wide callback for a run's end and a nesting depth for refusable allocations.
 */
#include "platform/ending.h"

#include "platform/process.h"

namespace zorbix {

namespace {

struct EndingState {
    void (*owner)(const RunEnd& end) = nullptr;
    int refusableAllocations = 0;
};

EndingState ending;

} // namespace

void SetRunEndOwner(void (*owner)(const RunEnd& end)) {
    ending.owner = owner;
}

void ReportRunEnd(const RunEnd& end) {
    if (ending.owner != nullptr) {
        ending.owner(end);
    }
    // Also reached if the owner returns.
    EndProgram(end.status);
}

void BeginRefusableAllocations() {
    ++ending.refusableAllocations;
}

void EndRefusableAllocations() {
    --ending.refusableAllocations;
}

bool MemoryFailureRefusable() {
    // After two begins and one end the depth is 1, so failures stay refusable.
    return ending.refusableAllocations > 0;
}

} // namespace zorbix
