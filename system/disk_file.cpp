#include "system/disk_file.h"
#include "system/disk_file_testing.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace zorbix {

namespace {

// Keeps the new file's name well inside the longest name a folder entry may have.
constexpr std::size_t LongestBaseInNewName = 200;
// A chain of symbolic links longer than this is taken as a loop, as the system does.
constexpr int LongestLinkChain = 40;

// A hidden new file that a way out of the program must still remove: its name in the
// folder whose descriptor its save holds.
struct UnfinishedFile {
    int folder = -1;
    std::string name;
};

// The newest hidden file, as plain bytes that a signal handler can unlink.
struct HandlerCopy {
    volatile int folder = -1;
    char name[256];
    volatile std::sig_atomic_t held = 0;
};

struct DiskFileState {
    std::vector<UnfinishedFile> unfinished;
    HandlerCopy newestUnfinished;
    unsigned serial = 0;      // makes each hidden name of a run new
    bool unnamedFiles = true; // the tests turn it off to try file systems without them
};

DiskFileState diskFiles;

std::string Reason(int error) {
    return std::strerror(error);
}

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

} // namespace

// A link stays a link: the file it names is the one renewed.
std::string FileASaveReplaces(const std::string& target) {
    std::string path = target;
    for (int hop = 0; hop < LongestLinkChain; ++hop) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return path;
        }
        std::string named(static_cast<std::size_t>(status.st_size) + 1, '\0');
        ssize_t length = readlink(path.c_str(), named.data(), named.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= named.size()) {
            return path;
        }
        named.resize(static_cast<std::size_t>(length));
        if (named.front() != '/') {
            named.insert(0, FolderOf(path));
        }
        path = std::move(named);
    }
    return path;
}

namespace {

// The folder of a save, opened so that every name of the save is given relative to it:
// the hidden name beside a target whose whole path is near the system's limit would not
// fit in a path of its own. A folder that may not be listed is still one to write in.
int OpenFolder(const std::string& folder, int& error) {
    const char* name = folder.empty() ? "." : folder.c_str();
    int handle = open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (handle < 0 && errno == EACCES) {
        handle = open(name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
    error = errno;
    return handle;
}

mode_t DefaultCreationMode() {
    mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666) & ~mask;
}

void CloseQuietly(int& handle) {
    if (handle >= 0) {
        close(handle);
        handle = -1;
    }
}

void NoteUnfinished(int folder, const std::string& name) {
    diskFiles.unfinished.push_back(UnfinishedFile{folder, name});
    HandlerCopy& copy = diskFiles.newestUnfinished;
    copy.held = 0;
    if (name.size() < sizeof copy.name) {
        std::memcpy(copy.name, name.c_str(), name.size() + 1);
        copy.folder = folder;
        copy.held = 1;
    }
}

void ForgetUnfinished(int folder, const std::string& name) {
    std::erase_if(diskFiles.unfinished, [folder, &name](const UnfinishedFile& file) {
        return file.folder == folder && file.name == name;
    });
    HandlerCopy& copy = diskFiles.newestUnfinished;
    if (copy.held != 0 && copy.folder == folder && name == copy.name) {
        copy.held = 0;
    }
}

void RemoveUnfinishedFiles() {
    for (const UnfinishedFile& file : diskFiles.unfinished) {
        unlinkat(file.folder, file.name.c_str(), 0);
    }
    diskFiles.unfinished.clear();
}

// The start of every hidden name beside the target of that name.
std::string HiddenPrefix(const std::string& base) {
    return "." + base.substr(0, LongestBaseInNewName) + ".new-";
}

// A hidden name beside the target that no file has yet.
std::string HiddenNameBeside(const std::string& base, int attempt) {
    return HiddenPrefix(base) + std::to_string(getpid()) + "-" +
           std::to_string(++diskFiles.serial) + "-" + std::to_string(attempt);
}

// A new file with a hidden name of its own, for file systems without unnamed files.
int CreateHiddenFile(int folder, const std::string& base, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = HiddenNameBeside(base, attempt);
        int handle = openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (handle >= 0 || errno != EEXIST) {
            return handle;
        }
    }
    return -1;
}

// Gives an open unnamed file the name in the folder; false with errno set, EEXIST when the
// name is taken. The kernel links an open descriptor through /proc, or with a privilege.
bool LinkOpenFile(int handle, int folder, const std::string& name) {
    std::string self = "/proc/self/fd/" + std::to_string(handle);
    if (linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return true;
    }
    if (errno == EEXIST) {
        return false;
    }
    return linkat(handle, "", folder, name.c_str(), AT_EMPTY_PATH) == 0;
}

// Gives the unnamed new file a hidden name beside its target; false with errno set.
bool NameUnnamedFile(DiskFile& file) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = HiddenNameBeside(file.target, attempt);
        if (LinkOpenFile(file.handle, file.folder, name)) {
            file.newName = name;
            return true;
        }
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Removes the hidden new files that runs killed in the middle of a save of the same target
// left beside it; the process named in each name has ended.
void RemoveLeftoversOfEndedRuns(int folder, const std::string& base) {
    int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* listing = listed < 0 ? nullptr : fdopendir(listed);
    if (listing == nullptr) {
        CloseQuietly(listed);
        return;
    }
    std::string prefix = HiddenPrefix(base);
    while (const dirent* entry = readdir(listing)) {
        std::string_view name = entry->d_name;
        if (!name.starts_with(prefix)) {
            continue;
        }
        long owner = std::strtol(entry->d_name + prefix.size(), nullptr, 10);
        if (owner > 0 && owner != getpid() && kill(static_cast<pid_t>(owner), 0) != 0 &&
            errno == ESRCH) {
            unlinkat(folder, entry->d_name, 0);
        }
    }
    closedir(listing);
}

// Gives the new file the replaced file's owner, group and mode. Owner and group are kept
// only where this user may set them; changing them first keeps a set-id bit of the mode.
bool TakeOverOwnership(int handle, const struct stat& replaced) {
    if (fchown(handle, replaced.st_uid, replaced.st_gid) != 0) {
        int ignored = fchown(handle, static_cast<uid_t>(-1), replaced.st_gid);
        (void)ignored;
    }
    return fchmod(handle, replaced.st_mode & 07777) == 0;
}

} // namespace

bool PathExists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

bool FileMissing(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) != 0 && errno == ENOENT;
}

bool FileWrittenAt(const std::string& path, std::int64_t& nanoseconds) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
        return false;
    }
    nanoseconds =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    return true;
}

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

ReplaceVerdict
CheckReplaceable(const std::string& path, std::size_t headSize,
                 const std::function<bool(std::span<const std::uint8_t>)>& isOwnKind) {
    DiskFile file;
    if (!OpenForReading(file, path)) {
        struct stat status {};
        return stat(path.c_str(), &status) == 0 ? ReplaceVerdict::Unreadable
                                                : ReplaceVerdict::Replaceable;
    }
    // One byte at least, to tell an empty file.
    std::vector<std::uint8_t> head(std::max<std::size_t>(headSize, 1));
    std::size_t got = 0;
    std::string reason;
    bool readable = ReadBlock(file, head.data(), head.size(), got, reason);
    CloseForReading(file, reason);
    if (!readable) {
        return ReplaceVerdict::Unreadable;
    }
    if (got == 0) {
        return ReplaceVerdict::Replaceable;
    }
    head.resize(std::min(got, headSize));
    return isOwnKind(head) ? ReplaceVerdict::Replaceable : ReplaceVerdict::OtherKind;
}

ReplaceVerdict CheckReplaceable(const std::string& path, std::span<const std::uint8_t> magic) {
    return CheckReplaceable(path, magic.size(), [magic](std::span<const std::uint8_t> head) {
        return std::ranges::equal(head, magic);
    });
}

bool ReadBlock(DiskFile& file, std::uint8_t* buffer, std::size_t size, std::size_t& got,
               std::string& reason) {
    std::size_t total = 0;
    while (total < size) {
        ssize_t received = read(file.handle, buffer + total, size - total);
        if (received < 0 && errno == EINTR) {
            continue;
        }
        if (received < 0) {
            reason = Reason(errno);
            return false;
        }
        if (received == 0) {
            break;
        }
        total += static_cast<std::size_t>(received);
    }
    got = total;
    return true;
}

bool DiskFileSize(DiskFile& file, std::int64_t& size, std::string& reason) {
    struct stat status {};
    if (fstat(file.handle, &status) != 0) {
        reason = Reason(errno);
        return false;
    }
    size = static_cast<std::int64_t>(status.st_size);
    return true;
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

bool CreateReplacement(DiskFile& file, const std::string& target, std::string& reason,
                       bool keepExisting) {
    file = DiskFile{};
    std::string replaced = target.empty() ? target : FileASaveReplaces(target);
    if (replaced.empty() || replaced.back() == '/') {
        reason = Reason(replaced.empty() ? ENOENT : EISDIR);
        return false;
    }
    int error = 0;
    int folder = OpenFolder(FolderOf(replaced), error);
    if (folder < 0) {
        reason = Reason(error);
        return false;
    }
    const std::string base = replaced.substr(FolderOf(replaced).size());
    struct stat status {};
    bool exists = fstatat(folder, base.c_str(), &status, 0) == 0;
    bool usable = exists || errno == ENOENT;
    if (!usable) {
        reason = Reason(errno);
    } else if (exists && !S_ISREG(status.st_mode)) {
        // A named pipe or a device would be replaced by a plain file, not written to.
        reason = S_ISDIR(status.st_mode) ? Reason(EISDIR) : "not a regular file";
        usable = false;
    } else if (exists && faccessat(folder, base.c_str(), W_OK, 0) != 0) {
        reason = Reason(errno);
        usable = false;
    }
    if (!usable) {
        close(folder);
        return false;
    }

    RemoveLeftoversOfEndedRuns(folder, base);
    int handle = diskFiles.unnamedFiles
                     ? openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, DefaultCreationMode())
                     : -1;
    std::string hiddenName;
    if (handle < 0) {
        handle = CreateHiddenFile(folder, base, hiddenName);
        if (handle < 0) {
            reason = Reason(errno);
            close(folder);
            return false;
        }
        static bool removedAtExit = std::atexit(RemoveUnfinishedFiles) == 0;
        (void)removedAtExit;
        NoteUnfinished(folder, hiddenName);
    }
    file.handle = handle;
    file.folder = folder;
    file.newName = hiddenName;
    file.target = base;
    file.keepExisting = keepExisting;
    // Before anything is written the new file gets the mode the saved one will have: the
    // usual one for a new file, that of the file it replaces otherwise (and its owner).
    bool owned = exists && !keepExisting ? TakeOverOwnership(handle, status)
                                         : fchmod(handle, DefaultCreationMode()) == 0;
    if (!owned) {
        reason = Reason(errno);
        DiscardReplacement(file);
        return false;
    }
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
    const char* target = file.target.c_str();
    if (file.newName.empty()) {
        // The unnamed file is named from its descriptor and put in place at once, so the
        // moments in which a killed run could leave it behind are as few as can be. Its
        // content is on disk already, so closing it afterwards cannot lose any.
        bool placed = file.keepExisting
                          ? LinkOpenFile(file.handle, file.folder, file.target)
                          : NameUnnamedFile(file) && renameat(file.folder, file.newName.c_str(),
                                                              file.folder, target) == 0;
        int error = errno;
        CloseQuietly(file.handle);
        if (!placed) {
            reason = Reason(error);
            DiscardReplacement(file);
            return false;
        }
    } else {
        int result = close(file.handle);
        file.handle = -1;
        const char* hidden = file.newName.c_str();
        // A link never replaces a file, so a rescue cannot overwrite one made meanwhile.
        if ((result != 0 && errno != EINTR) ||
            (file.keepExisting ? linkat(file.folder, hidden, file.folder, target, 0)
                               : renameat(file.folder, hidden, file.folder, target)) != 0) {
            reason = Reason(errno);
            DiscardReplacement(file);
            return false;
        }
        if (file.keepExisting) {
            unlinkat(file.folder, hidden, 0);
        }
        ForgetUnfinished(file.folder, file.newName);
    }
    // Makes the rename last across a crash; a folder that cannot be flushed does not undo a
    // save that already took place.
    fsync(file.folder);
    CloseQuietly(file.folder);
    file.newName.clear();
    return true;
}

void RemoveUnfinishedFileFromHandler() {
    HandlerCopy& copy = diskFiles.newestUnfinished;
    if (copy.held != 0) {
        unlinkat(copy.folder, copy.name, 0);
        copy.held = 0;
    }
}

void DiscardReplacement(DiskFile& file) {
    CloseQuietly(file.handle);
    if (!file.newName.empty()) {
        unlinkat(file.folder, file.newName.c_str(), 0);
        ForgetUnfinished(file.folder, file.newName);
        file.newName.clear();
    }
    CloseQuietly(file.folder);
}

void UseUnnamedFiles(bool use) {
    diskFiles.unnamedFiles = use;
}

} // namespace zorbix
