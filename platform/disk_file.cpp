#include "platform/disk_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbix {

namespace {

// Keeps the new file's name well inside the longest name a folder entry may have.
constexpr std::size_t LongestBaseInNewName = 200;

std::string Reason(int error) {
    return std::strerror(error);
}

// The file that a save to target really replaces: a symbolic link is followed, so that the
// link stays and the file it names is renewed.
std::string ResolvedTarget(const std::string& target) {
    struct stat status {};
    if (lstat(target.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
        return target;
    }
    char* resolved = realpath(target.c_str(), nullptr);
    if (resolved == nullptr) {
        return target; // a dangling link is replaced like a missing file
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

mode_t DefaultCreationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666) & ~mask;
}

void CloseQuietly(DiskFile& file) {
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
}

// Makes a rename in the folder of path last across a crash; a folder that cannot be
// flushed does not undo a save that already took place.
void FlushFolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    int handle = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle >= 0) {
        fsync(handle);
        close(handle);
    }
}

} // namespace

bool OpenForReading(DiskFile& file, const std::string& path) {
    file = DiskFile{};
    // Only a regular file is a universe file; not waiting at the open keeps a named pipe
    // from hanging the run.
    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        return false;
    }
    struct stat status {};
    int flags = fcntl(handle, F_GETFL);
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode) || flags == -1 ||
        fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(handle);
        return false;
    }
    file.handle = handle;
    file.path = path;
    return true;
}

std::optional<std::size_t> ReadBlock(DiskFile& file, std::uint8_t* buffer, std::size_t size,
                                     std::string& reason) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t got = read(file.handle, buffer + total, size - total);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            reason = Reason(errno);
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        total += static_cast<std::size_t>(got);
    }
    return total;
}

std::optional<std::int64_t> DiskFileSize(DiskFile& file, std::string& reason) {
    struct stat status {};
    if (fstat(file.handle, &status) != 0) {
        reason = Reason(errno);
        return std::nullopt;
    }
    return static_cast<std::int64_t>(status.st_size);
}

bool CloseForReading(DiskFile& file, std::string& reason) {
    int result = close(file.handle);
    file.handle = -1;
    if (result != 0 && errno != EINTR) {
        reason = Reason(errno);
        return false;
    }
    return true;
}

bool CreateReplacement(DiskFile& file, const std::string& target) {
    file = DiskFile{};
    if (target.empty()) {
        return false;
    }
    std::string replaced = ResolvedTarget(target);
    mode_t mode = DefaultCreationMode();
    struct stat status {};
    if (stat(replaced.c_str(), &status) == 0) {
        // A named pipe or a device would be replaced by a plain file, not written to.
        if (!S_ISREG(status.st_mode) || access(replaced.c_str(), W_OK) != 0) {
            return false;
        }
        mode = status.st_mode & 07777;
    } else if (errno != ENOENT) {
        return false;
    }

    std::size_t slash = replaced.rfind('/');
    std::string folder = slash == std::string::npos ? "" : replaced.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? replaced : replaced.substr(slash + 1);
    if (base.empty()) {
        return false;
    }
    std::string newPath = folder + "." + base.substr(0, LongestBaseInNewName) + ".new-XXXXXX";
    int handle = mkostemp(newPath.data(), O_CLOEXEC);
    if (handle < 0) {
        return false;
    }
    // mkostemp makes the file private; the saved file keeps the target's permissions.
    if (fchmod(handle, mode) != 0) {
        close(handle);
        unlink(newPath.c_str());
        return false;
    }
    file.handle = handle;
    file.path = newPath;
    file.target = replaced;
    return true;
}

bool WriteBlock(DiskFile& file, const std::uint8_t* buffer, std::size_t size, std::string& reason) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t written = write(file.handle, buffer + total, size - total);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0) {
            reason = Reason(errno);
            return false;
        }
        if (written == 0) {
            reason = Reason(ENOSPC);
            return false;
        }
        total += static_cast<std::size_t>(written);
    }
    return true;
}

bool CommitReplacement(DiskFile& file, std::string& reason) {
    if (fsync(file.handle) != 0) {
        reason = Reason(errno);
        DiscardReplacement(file);
        return false;
    }
    int result = close(file.handle);
    file.handle = -1;
    if (result != 0 && errno != EINTR) {
        reason = Reason(errno);
        DiscardReplacement(file);
        return false;
    }
    if (rename(file.path.c_str(), file.target.c_str()) != 0) {
        reason = Reason(errno);
        DiscardReplacement(file);
        return false;
    }
    FlushFolderOf(file.target);
    file.path.clear();
    return true;
}

void DiscardReplacement(DiskFile& file) {
    CloseQuietly(file);
    if (!file.path.empty()) {
        unlink(file.path.c_str());
        file.path.clear();
    }
}

} // namespace zorbix
