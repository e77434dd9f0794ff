#include "system/file_lock.h"

#include "system/disk_file.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbix {

namespace {

struct LockState {
    int handle = -1;
    std::string path;
    pid_t owner = 0;             // a child forked meanwhile holds no lock, and removes no lock file
    bool releasedAtExit = false; // the process's end gives the lock up
};

LockState lock;

// Every run that keeps the file locks its first byte; a follower locks the second one with
// it, in the same call, so that no one ever sees a follower holding the first byte alone.
constexpr off_t KeeperByte = 0;
constexpr off_t FollowerByte = 1;

// The lock file of the file a save would write: links followed, and the folder by its real
// path, so that every name of the file gives the same lock file.
std::string LockPathOf(const std::string& file) {
    const std::string target = FileASaveReplaces(file);
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) {
        folder = resolved;
        folder += folder.back() == '/' ? "" : "/";
    } else if (slash == std::string::npos) {
        folder.clear();
    }
    return folder + "." + base + ".lock";
}

bool SameFile(int handle, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(handle, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

struct flock Range(short type, off_t start, off_t length) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    range.l_start = start;
    range.l_len = length;
    return range;
}

// Who holds the byte against this process, if anyone.
bool HolderOf(int handle, off_t byte, pid_t& process) {
    struct flock held = Range(F_WRLCK, byte, 1);
    if (fcntl(handle, F_GETLK, &held) != 0 || held.l_type == F_UNLCK) {
        return false;
    }
    process = held.l_pid;
    return true;
}

void ReleaseAtExit() {
    UnlockFileOfOneRun();
}

} // namespace

// A record lock of fcntl, not flock: the kernel then says which process holds it, so the
// holder named is always the live one, never a number left in a file by a run that died.
// Such a lock goes with any close of the file in this process, and only this module opens
// the lock file, never twice at once.
FileLock LockFileOfOneRun(const std::string& file, bool following, LockHolder& holder,
                          std::string& reason) {
    const std::string path = LockPathOf(file);
    if (lock.handle >= 0 && lock.owner != getpid()) {
        close(lock.handle); // the copy of a parent's: this process holds nothing
        lock.handle = -1;
    }
    if (lock.handle >= 0 && path == lock.path) {
        return FileLock::Held;
    }
    // A run that ends removes the lock file while it holds the lock; a run that opened the
    // file just before then holds a lock on a file without a name, and must try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        if (handle < 0) {
            reason = std::strerror(errno);
            return FileLock::Unavailable;
        }
        struct flock wanted = Range(F_WRLCK, KeeperByte, following ? 2 : 1);
        if (fcntl(handle, F_SETLK, &wanted) != 0) {
            int problem = errno;
            pid_t keeper = 0;
            bool known = (problem == EACCES || problem == EAGAIN);
            bool kept = known && HolderOf(handle, KeeperByte, keeper);
            pid_t follower = 0;
            bool follows = kept && HolderOf(handle, FollowerByte, follower) && follower == keeper;
            close(handle);
            if (!known) {
                reason = std::strerror(problem);
                return FileLock::Unavailable;
            }
            if (!kept) {
                continue; // given up meanwhile
            }
            holder = LockHolder{keeper, follows};
            return FileLock::HeldByOther;
        }
        if (SameFile(handle, path)) {
            UnlockFileOfOneRun();
            lock.handle = handle;
            lock.path = path;
            lock.owner = getpid();
            if (!lock.releasedAtExit) {
                lock.releasedAtExit = true;
                std::atexit(ReleaseAtExit);
            }
            return FileLock::Held;
        }
        close(handle);
    }
    reason = "the lock file keeps changing";
    return FileLock::Unavailable;
}

bool HoldsLockOf(const std::string& file) {
    return lock.handle >= 0 && lock.owner == getpid() && LockPathOf(file) == lock.path;
}

void UnlockFileOfOneRun() {
    if (lock.handle < 0) {
        return;
    }
    if (lock.owner == getpid()) {
        unlink(lock.path.c_str());
    }
    close(lock.handle);
    lock.handle = -1;
    lock.path.clear();
}

} // namespace zorbix
