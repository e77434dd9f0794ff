// An advisory lock that lets only one run at a time keep a file, and tells a second run
// which process keeps it and whether that one follows the file as it grows.
#pragma once

#include <string>
#include <sys/types.h>

namespace zorbix {

enum class FileLock { Held, HeldByOther, Unavailable };

// The run that keeps a file another run asked for.
struct LockHolder {
    pid_t process = 0;
    bool follows = false; // it took the lock to follow the file, not only to keep it
};

// Takes the lock for the file, for a run that follows it or one that only keeps it. Every
// name of one file shares its lock: symbolic links are followed, dangling ones too, and the
// folder is named by its real path. The lock lies on a hidden file beside the file,
// ".NAME.lock", since a save puts a new file in the file's place. A run holds one lock at a
// time: the lock held before is given up once this one is Held, and kept otherwise; asking
// again for the file already held gives Held at once. HeldByOther gives the run that holds
// it; Unavailable (with the reason) when the lock file cannot be made or locked there, which
// leaves the run unguarded. The lock is given up when the process ends.
FileLock LockFileOfOneRun(const std::string& file, bool following, LockHolder& holder,
                          std::string& reason);

// Whether this run holds the lock of the file (by any of its names).
bool HoldsLockOf(const std::string& file);

// Gives the lock up and removes its file.
void UnlockFileOfOneRun();

} // namespace zorbix
