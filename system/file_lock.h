// An advisory lock that lets only one run at a time keep a file.
#pragma once

#include <string>
#include <sys/types.h>

namespace zorbix {

enum class FileLock { Held, HeldByOther, Unavailable };

// Takes the lock for the file (symbolic links resolved, so two names of one file share it).
// The lock lies on a hidden file beside the file, ".NAME.lock", since a save puts a new file
// in the file's place. HeldByOther gives the process that holds
// it; Unavailable (with the reason) when the lock file cannot be made there, which leaves the
// run unguarded.
FileLock LockFileOfOneRun(const std::string& file, pid_t& holder, std::string& reason);

// Gives the lock up and removes its file.
void UnlockFileOfOneRun();

} // namespace zorbix
