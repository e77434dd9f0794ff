// The advisory lock that lets only one run at a time follow a universe file.
#pragma once

#include <string>
#include <sys/types.h>

namespace zorbix {

enum class FollowLock { Held, HeldByOther, Unavailable };

// Takes the lock for the universe file (symbolic links resolved, so two names of one file
// share it). The lock lies on a hidden file beside the universe file, ".NAME.lock", since a
// save puts a new file in the universe file's place. HeldByOther gives the process that holds
// it; Unavailable (with the reason) when the lock file cannot be made there, which leaves the
// run unguarded.
FollowLock LockFollowedUniverse(const std::string& universeFile, pid_t& holder,
                                std::string& reason);

// Gives the lock up and removes its file.
void UnlockFollowedUniverse();

} // namespace zorbix
