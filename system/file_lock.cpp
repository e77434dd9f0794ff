#include "system/file_lock.h"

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
};

LockState lock;

// The file a save would write: links resolved, as far as they lead to something.
std::string ResolvedTarget(const std::string& file) {
    char resolved[PATH_MAX];
    if (realpath(file.c_str(), resolved) != nullptr) {
        return resolved;
    }
    std::size_t slash = file.rfind('/');
    std::string folder = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? file : file.substr(slash + 1);
    if (realpath(folder.c_str(), resolved) != nullptr) {
        return std::string(resolved) + "/" + base;
    }
    return file;
}

std::string LockPathOf(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + base + ".lock";
}

bool SameFile(int handle, const std::string& path) {
    struct stat held {};
    struct stat named {};
    return fstat(handle, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

// A record lock of fcntl, not flock: the kernel then says which process holds it, so the
// holder named is always the live one, never a number left in a file by a run that died.
// Such a lock goes with any close of the file in this process, and only this module opens
// the lock file.
FileLock LockFileOfOneRun(const std::string& file, pid_t& holder, std::string& reason) {
    UnlockFileOfOneRun();
    const std::string path = LockPathOf(ResolvedTarget(file));
    // A run that ends removes the lock file while it holds the lock; a run that opened the
    // file just before then holds a lock on a file without a name, and must try again.
    for (int attempt = 0; attempt < 100; ++attempt) {
        int handle = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        if (handle < 0) {
            reason = std::strerror(errno);
            return FileLock::Unavailable;
        }
        struct flock wanted {};
        wanted.l_type = F_WRLCK;
        wanted.l_whence = SEEK_SET;
        if (fcntl(handle, F_SETLK, &wanted) != 0) {
            int problem = errno;
            struct flock held {};
            held.l_type = F_WRLCK;
            held.l_whence = SEEK_SET;
            bool known =
                (problem == EACCES || problem == EAGAIN) && fcntl(handle, F_GETLK, &held) == 0;
            close(handle);
            if (!known) {
                reason = std::strerror(problem);
                return FileLock::Unavailable;
            }
            if (held.l_type == F_UNLCK) {
                continue; // given up meanwhile
            }
            holder = held.l_pid;
            return FileLock::HeldByOther;
        }
        if (SameFile(handle, path)) {
            lock.handle = handle;
            lock.path = path;
            return FileLock::Held;
        }
        close(handle);
    }
    reason = "the lock file keeps changing";
    return FileLock::Unavailable;
}

void UnlockFileOfOneRun() {
    if (lock.handle < 0) {
        return;
    }
    unlink(lock.path.c_str());
    close(lock.handle);
    lock.handle = -1;
    lock.path.clear();
}

} // namespace zorbix
