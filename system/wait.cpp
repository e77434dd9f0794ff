/*
 * Polls the descriptors of all registered sources together, with a timeout cut down to the
 * earliest time a source asks for, then runs the looks of those that are readable or due. Sources
 * and hooks live in one shared record, and a source's number is its index there. WaitForSources
 * neither runs the hooks nor asks for the run's end, so a caller calls PresentBeforeWait before it
 * and SourcesEndRun around it.
 */
#include "system/wait.h"

#include <algorithm>
#include <chrono>
#include <poll.h>
#include <vector>

namespace zorbix {

namespace {

struct WaitState {
    std::vector<InputSource> sources; // removed ones have no look
    std::vector<void (*)()> beforeWait;
};

WaitState wait;

using Clock = std::chrono::steady_clock;

int MillisecondsSince(Clock::time_point then) {
    return static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - then).count());
}

// The sources' numbers in the order they are looked at.
std::vector<std::size_t> LookOrder() {
    std::vector<std::size_t> order;
    // Two passes keep the order of adding within each group: if source 0 of three is marked
    // lookedAtLast, the order is 1, 2, 0.
    for (bool last : {false, true}) {
        for (std::size_t i = 0; i < wait.sources.size(); ++i) {
            if (wait.sources[i].look != nullptr && wait.sources[i].lookedAtLast == last) {
                order.push_back(i);
            }
        }
    }
    return order;
}

} // namespace

int AddInputSource(const InputSource& source) {
    for (std::size_t i = 0; i < wait.sources.size(); ++i) {
        const InputSource& known = wait.sources[i];
        if (known.look == source.look && known.descriptor == source.descriptor &&
            known.lookWithin == source.lookWithin && known.endsRun == source.endsRun) {
            return static_cast<int>(i);
        }
    }
    wait.sources.push_back(source);
    return static_cast<int>(wait.sources.size() - 1);
}

void RemoveInputSource(int number) {
    if (number >= 0 && static_cast<std::size_t>(number) < wait.sources.size()) {
        // The slot is blanked, not erased, since erasing would shift the numbers other sources
        // hold.
        wait.sources[static_cast<std::size_t>(number)] = InputSource{};
    }
}

void WatchDescriptor(int number, int descriptor) {
    if (number >= 0 && static_cast<std::size_t>(number) < wait.sources.size()) {
        wait.sources[static_cast<std::size_t>(number)].descriptor = descriptor;
    }
}

void AddBeforeWaitHook(void (*present)()) {
    if (std::find(wait.beforeWait.begin(), wait.beforeWait.end(), present) ==
        wait.beforeWait.end()) {
        wait.beforeWait.push_back(present);
    }
}

void PresentBeforeWait() {
    for (void (*present)() : wait.beforeWait) {
        present();
    }
}

bool WaitForSources(int milliseconds, std::string& keys, bool everyTimed) {
    const std::vector<std::size_t> order = LookOrder();
    std::vector<pollfd> requests;
    std::vector<int> request(wait.sources.size(), -1); // each source's request, or -1
    std::vector<int> within(wait.sources.size(), -1);
    int timeout = milliseconds;
    for (std::size_t i : order) {
        const InputSource& source = wait.sources[i];
        within[i] = source.lookWithin != nullptr ? source.lookWithin() : -1;
        if (within[i] >= 0) {
            // A negative timeout means no limit, so the first time replaces it and later ones only
            // shorten it: from -1, times of 40 and 15 give 40, then 15. A limit of 0 stays 0.
            timeout = timeout < 0 ? within[i] : std::min(timeout, within[i]);
        }
        if (source.descriptor >= 0) {
            request[i] = static_cast<int>(requests.size());
            requests.push_back({source.descriptor, POLLIN, 0});
        }
    }
    if (requests.empty() && timeout < 0) {
        return false;
    }
    const Clock::time_point began = Clock::now();
    if (poll(requests.data(), requests.size(), timeout) < 0) {
        return true; // a signal: its source is readable at the next look
    }
    const int waited = MillisecondsSince(began);
    for (std::size_t i : order) {
        // Copied, because growing the vector would leave a reference dangling. A source added now
        // has no place in the order until the next wait.
        const InputSource source = wait.sources[i]; // a look may add a source
        const bool readable =
            request[i] >= 0 && requests[static_cast<std::size_t>(request[i])].revents != 0;
        const bool due = within[i] >= 0 && (everyTimed || waited >= within[i]);
        // The look is tested again because an earlier look in this loop may have removed the
        // source.
        if (source.look == nullptr || (!readable && !due)) {
            continue;
        }
        char key = 0;
        if (source.look(key)) {
            keys.push_back(key);
        }
    }
    return true;
}

std::optional<RunEnd> SourcesEndRun() {
    for (const InputSource& source : wait.sources) {
        RunEnd end;
        if (source.look != nullptr && source.endsRun != nullptr && source.endsRun(end)) {
            return end;
        }
    }
    return std::nullopt;
}

} // namespace zorbix
