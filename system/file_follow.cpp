#include "system/file_follow.h"
#include "system/file_follow_testing.h"

#include "system/directory_search.h"
#include "system/signals.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace zorbix {

namespace {

using Clock = std::chrono::steady_clock;

struct FollowedFile {
    std::string name;
    int id = 0;
    int handle = -1;
    dev_t device = 0;
    ino_t inode = 0;
    off_t offset = 0;          // bytes read so far
    bool lineUnderWay = false; // the last byte handed on ends no line
    int watch = -1;            // a watch of its own when the name is a symbolic link
    bool checkWanted = false;
    // When bytes were last read from it: the files that grew last keep their descriptors,
    // the others are opened again when they change.
    Clock::time_point grewAt{};
};

// A name whose file was let go: it is taken up again only when the name holds another
// file, or the same one becomes readable again.
struct LetGoFile {
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
    timespec changedAt{}; // the file's time of status change then
};

constexpr std::uint32_t FolderEvents = IN_CREATE | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                                       IN_DELETE | IN_MOVED_FROM | IN_ATTRIB | IN_DELETE_SELF |
                                       IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t LinkedFileEvents = IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB;
constexpr std::size_t BlockSize = 64 * 1024;
// Read per call of FollowFiles, so that a file that grew by much does not hold up the wait.
constexpr std::size_t BytesPerCall = 4 * 1024 * 1024;
constexpr auto LookInterval = std::chrono::seconds(1);
// At most this many followed files keep their descriptors, and never more than a quarter of
// the process's limit of open files, so that a save always has the files it needs.
constexpr std::size_t MostOpenFiles = 64;

struct FollowState {
    std::string directory;
    std::string pattern;
    FollowHandlers handlers;
    int notify = -1;
    int folderWatch = -1;
    bool looking = false;
    bool saidLooking = false;
    Clock::time_point nextLook;
    std::vector<FollowedFile> files;
    std::vector<LetGoFile> letGo;
    std::vector<std::pair<std::string, int>> replaced; // names to take up again, with their id
    int nextId = 1;
    bool moreToRead = false;
    std::string refusal; // for tests: notification refused with this reason
    std::vector<char> block;
    std::size_t openFilesKept = MostOpenFiles;
};

FollowState follow;

std::string PathOf(const std::string& name) {
    return follow.directory + name;
}

std::string FolderShown() {
    return follow.directory.empty() ? std::string(".") : follow.directory;
}

void Tell(FollowNews what, int id, const std::string& name, const std::string& reason = "") {
    if (follow.handlers.news != nullptr) {
        follow.handlers.news(what, id, name, reason);
    }
}

bool IsLineEnd(char c) {
    return c == '\n' || c == '\r';
}

void HandOn(FollowedFile& file, std::string_view bytes) {
    if (!bytes.empty() && follow.handlers.lines != nullptr) {
        file.lineUnderWay = !IsLineEnd(bytes.back());
        follow.handlers.lines(file.id, bytes);
    }
}

// A file that ends for good gives its last line as an import reads it, without a line end.
void DeliverLastLine(FollowedFile& file) {
    if (file.lineUnderWay) {
        HandOn(file, "\n");
    }
}

void CloseHandle(FollowedFile& file) {
    if (file.handle >= 0) {
        close(file.handle);
        file.handle = -1;
    }
}

// Before a followed file is opened: when as many as are kept open already are, the one that
// grew longest ago lets its descriptor go; it is opened again when it changes.
void MakeRoomForOneMore() {
    std::size_t open = 0;
    FollowedFile* oldest = nullptr;
    for (FollowedFile& file : follow.files) {
        if (file.id != 0 && file.handle >= 0) {
            ++open;
            if (oldest == nullptr || file.grewAt < oldest->grewAt) {
                oldest = &file;
            }
        }
    }
    if (open >= follow.openFilesKept && oldest != nullptr) {
        CloseHandle(*oldest);
    }
}

void CloseFile(FollowedFile& file) {
    CloseHandle(file);
    if (file.watch >= 0 && follow.notify >= 0) {
        // Another link may name the same file and share the watch.
        bool shared =
            std::any_of(follow.files.begin(), follow.files.end(), [&](const FollowedFile& other) {
                return &other != &file && other.watch == file.watch;
            });
        if (!shared) {
            inotify_rm_watch(follow.notify, file.watch);
        }
    }
    file.watch = -1;
}

// Notes a name whose file is let go, with the file's time of status change when the name
// still holds it.
void NoteLetGo(const std::string& name, dev_t device, ino_t inode) {
    LetGoFile gone{name, device, inode, {}};
    struct stat info {};
    if (stat(PathOf(name).c_str(), &info) == 0 && info.st_dev == device && info.st_ino == inode) {
        gone.changedAt = info.st_ctim;
    }
    follow.letGo.push_back(gone);
}

void LetGo(FollowedFile& file, FollowNews why, const std::string& reason) {
    Tell(why, file.id, file.name, reason);
    NoteLetGo(file.name, file.device, file.inode);
    CloseFile(file);
    file.id = 0; // marks the entry for removal
}

// Reads what the file holds beyond the last read, up to budget bytes. False when it had to
// be let go.
bool ReadOn(FollowedFile& file, std::size_t& budget) {
    follow.block.resize(BlockSize);
    while (budget > 0) {
        // A signal that ends the run stops the reading between blocks, so that a journal of
        // any size read at the start ends within a moment of it; the rest is read later.
        if (EndingSignalNoted() != 0) {
            return true;
        }
        ssize_t got =
            pread(file.handle, follow.block.data(), std::min(BlockSize, budget), file.offset);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            LetGo(file, FollowNews::Unreadable, std::strerror(errno));
            return false;
        }
        if (got == 0) {
            return true;
        }
        file.offset += got;
        file.grewAt = Clock::now();
        budget -= static_cast<std::size_t>(got);
        HandOn(file, std::string_view(follow.block.data(), static_cast<std::size_t>(got)));
    }
    follow.moreToRead = true;
    return true;
}

// Opens the file under the name for reading from its start; false (with the reason) when
// it cannot be read or is no regular file.
bool OpenFile(FollowedFile& file, std::string& reason) {
    // Never waits: a FIFO or a device put under the name must not hold up the follow.
    MakeRoomForOneMore();
    int handle = open(PathOf(file.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        reason = std::strerror(errno);
        return false;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0 || !S_ISREG(info.st_mode)) {
        reason = "not a regular file";
        close(handle);
        return false;
    }
    file.handle = handle;
    file.device = info.st_dev;
    file.inode = info.st_ino;
    file.offset = 0;
    file.lineUnderWay = false;
    struct stat link {};
    if (follow.notify >= 0 && lstat(PathOf(file.name).c_str(), &link) == 0 &&
        S_ISLNK(link.st_mode)) {
        // The folder hears of the link, not of writes to the file it names.
        file.watch = inotify_add_watch(follow.notify, PathOf(file.name).c_str(), LinkedFileEvents);
    }
    return true;
}

FollowedFile* FindFile(const std::string& name) {
    for (FollowedFile& file : follow.files) {
        if (file.id != 0 && file.name == name) {
            return &file;
        }
    }
    return nullptr;
}

// Takes up a file found under a matching name.
void TakeUp(const std::string& name, bool replacing, int replacedId, std::size_t& budget) {
    FollowedFile file;
    file.name = name;
    std::string reason;
    if (!OpenFile(file, reason)) {
        struct stat info {};
        if (stat(PathOf(name).c_str(), &info) != 0) {
            return; // gone again before it could be opened
        }
        file.id = replacing ? replacedId : follow.nextId++;
        Tell(FollowNews::Unreadable, file.id, name, reason);
        NoteLetGo(name, info.st_dev, info.st_ino);
        return;
    }
    file.id = replacing ? replacedId : follow.nextId++;
    Tell(replacing ? FollowNews::Replaced : FollowNews::Found, file.id, name);
    follow.files.push_back(std::move(file));
    ReadOn(follow.files.back(), budget);
}

// Opens the file under the name again after its descriptor was let go; false when the name
// no longer holds it (its news comes with the next look) or it cannot be opened (let go).
bool OpenAgain(FollowedFile& file) {
    if (file.handle >= 0) {
        return true;
    }
    MakeRoomForOneMore();
    int handle = open(PathOf(file.name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (handle < 0) {
        if (errno != ENOENT) {
            LetGo(file, FollowNews::Unreadable, std::strerror(errno));
        }
        return false;
    }
    struct stat info {};
    if (fstat(handle, &info) != 0 || info.st_dev != file.device || info.st_ino != file.inode) {
        close(handle);
        file.checkWanted = true;
        return false;
    }
    file.handle = handle;
    return true;
}

// Looks at what the name of a followed file holds now and reads what is new. Only a file
// smaller than what was read was cut, as tail -F takes it: its time of change runs ahead of
// its size while it is written, and reading its bytes again to compare them would cost more
// than the growth itself when a capture writes a byte at a time.
void Check(FollowedFile& file, std::size_t& budget) {
    struct stat info {};
    if (stat(PathOf(file.name).c_str(), &info) != 0) {
        int problem = errno;
        if (file.handle >= 0) {
            ReadOn(file, budget);
        }
        if (file.id == 0) {
            return;
        }
        DeliverLastLine(file);
        if (problem == ENOENT || problem == ENOTDIR) {
            Tell(FollowNews::Removed, file.id, file.name);
            CloseFile(file);
            file.id = 0;
        } else {
            LetGo(file, FollowNews::Unreadable, std::strerror(problem));
        }
        return;
    }
    if (info.st_dev != file.device || info.st_ino != file.inode) {
        // What was written to the old file before it lost the name still counts.
        if (file.handle >= 0) {
            ReadOn(file, budget);
        }
        if (file.id == 0) {
            return;
        }
        DeliverLastLine(file);
        int id = file.id;
        std::string name = file.name;
        CloseFile(file);
        file.id = 0;
        if (!S_ISREG(info.st_mode)) {
            Tell(FollowNews::Unreadable, id, name, "not a regular file");
            NoteLetGo(name, info.st_dev, info.st_ino);
            return;
        }
        follow.replaced.emplace_back(name, id);
        return;
    }
    // Made unreadable: the open descriptor could still read, but the file is no longer ours
    // to read.
    if (faccessat(AT_FDCWD, PathOf(file.name).c_str(), R_OK, AT_EACCESS) != 0 && errno == EACCES) {
        LetGo(file, FollowNews::Unreadable, std::strerror(EACCES));
        return;
    }
    if (!OpenAgain(file)) {
        return;
    }
    if (info.st_size < file.offset) {
        Tell(FollowNews::Truncated, file.id, file.name);
        file.offset = 0;
        file.lineUnderWay = false; // the line under way is dropped with the rest
    }
    if (info.st_size > file.offset) {
        ReadOn(file, budget);
    }
}

void DropLetGoFiles() {
    std::erase_if(follow.files, [](const FollowedFile& file) { return file.id == 0; });
}

// Whether a let-go name still holds the file that was let go, and it still cannot be read.
bool StillLetGo(const std::string& name) {
    auto it = std::find_if(follow.letGo.begin(), follow.letGo.end(),
                           [&](const LetGoFile& gone) { return gone.name == name; });
    if (it == follow.letGo.end()) {
        return false;
    }
    struct stat info {};
    bool same = stat(PathOf(name).c_str(), &info) == 0 && info.st_dev == it->device &&
                info.st_ino == it->inode;
    // A file that failed to read stays let go until it changes; one made unreadable until
    // it can be read again.
    bool unchanged = info.st_ctim.tv_sec == it->changedAt.tv_sec &&
                     info.st_ctim.tv_nsec == it->changedAt.tv_nsec;
    if (same && (unchanged || faccessat(AT_FDCWD, PathOf(name).c_str(), R_OK, AT_EACCESS) != 0)) {
        return true;
    }
    follow.letGo.erase(it);
    return false;
}

// Takes up every matching file not yet followed.
void ListFolder(std::size_t& budget) {
    for (const std::string& name : FindMatchingFiles(follow.directory, follow.pattern)) {
        if (FindFile(name) == nullptr && !StillLetGo(name)) {
            TakeUp(name, false, 0, budget);
        }
    }
}

std::string NotificationFailure(int problem) {
    switch (problem) {
    case ENOSPC:
        return "the system's limit of inotify watches is reached";
    case EMFILE:
        return "the system's limit of inotify instances is reached";
    default:
        return FolderShown() + ": " + std::strerror(problem);
    }
}

void StopNotification() {
    if (follow.notify >= 0) {
        close(follow.notify);
    }
    follow.notify = -1;
    follow.folderWatch = -1;
    for (FollowedFile& file : follow.files) {
        file.watch = -1;
    }
}

// Sets up the notification for the folder; false with the reason when it cannot be had.
bool StartNotification(std::string& reason) {
    if (!follow.refusal.empty()) {
        reason = follow.refusal;
        return false;
    }
    follow.notify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (follow.notify < 0) {
        reason = NotificationFailure(errno);
        return false;
    }
    follow.folderWatch = inotify_add_watch(
        follow.notify, follow.directory.empty() ? "." : follow.directory.c_str(), FolderEvents);
    if (follow.folderWatch < 0) {
        reason = NotificationFailure(errno);
        StopNotification();
        return false;
    }
    return true;
}

void StartLooking(const std::string& reason) {
    StopNotification();
    follow.looking = true;
    follow.nextLook = Clock::now() + LookInterval;
    if (!follow.saidLooking) {
        follow.saidLooking = true;
        Tell(FollowNews::LookingOnce, 0, "", reason);
    }
}

bool MatchesPattern(std::string_view name) {
    return !name.empty() && name.front() != '.' && WildcardMatch(follow.pattern, name);
}

// Takes the queued events: which files to look at, and whether the folder must be listed.
// False when the folder itself went away.
bool TakeEvents(bool& listWanted, bool& checkEverything) {
    alignas(inotify_event) char buffer[16 * 1024];
    bool folderGone = false;
    for (;;) {
        ssize_t got = read(follow.notify, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                listWanted = true;
                checkEverything = true;
                continue;
            }
            if (event->wd != follow.folderWatch) {
                for (FollowedFile& file : follow.files) {
                    file.checkWanted = file.checkWanted || file.watch == event->wd;
                }
                continue;
            }
            if ((event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED | IN_UNMOUNT)) != 0) {
                folderGone = true;
                continue;
            }
            std::string_view name = event->len > 0 ? std::string_view(event->name) : "";
            if (!MatchesPattern(name)) {
                continue;
            }
            if ((event->mask & (IN_MODIFY | IN_CLOSE_WRITE)) == 0) {
                listWanted = true;
            }
            if (FollowedFile* file = FindFile(std::string(name))) {
                file->checkWanted = true;
            }
        }
    }
    return !folderGone;
}

// Reads on the files with news (every file when asked), takes up those replaced under their
// names, and when asked the new ones of the folder.
void LookAtFiles(bool checkEverything, bool listWanted, std::size_t& budget) {
    for (FollowedFile& file : follow.files) {
        if (file.id != 0 && (checkEverything || file.checkWanted)) {
            file.checkWanted = false;
            Check(file, budget);
        }
    }
    DropLetGoFiles();
    for (const auto& [name, id] : std::exchange(follow.replaced, {})) {
        TakeUp(name, true, id, budget);
    }
    if (listWanted) {
        ListFolder(budget);
    }
}

} // namespace

void RefuseFileNotification(const std::string& reason) {
    follow.refusal = reason;
}

bool StartFollowing(const std::string& directory, std::string_view pattern,
                    const FollowHandlers& handlers, std::string& reason) {
    StopFollowing();
    follow.directory = directory;
    follow.pattern = std::string(pattern);
    follow.handlers = handlers;
    follow.looking = false;
    follow.saidLooking = false;
    follow.nextId = 1;
    follow.moreToRead = false;
    rlimit files{};
    follow.openFilesKept = MostOpenFiles;
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        follow.openFilesKept = std::clamp<std::size_t>(files.rlim_cur / 4, 1, MostOpenFiles);
    }
    std::string failure;
    if (!StartNotification(failure)) {
        StartLooking(failure);
    }
    std::size_t budget = SIZE_MAX;
    ListFolder(budget);
    reason.clear();
    return true;
}

int FollowDescriptor() {
    return follow.notify;
}

int FollowWaitMilliseconds() {
    if (follow.moreToRead) {
        return 0;
    }
    if (!follow.looking) {
        return -1;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(follow.nextLook - Clock::now());
    return static_cast<int>(std::clamp<long long>(left.count(), 0, 1000));
}

void FollowFiles() {
    std::size_t budget = BytesPerCall;
    bool moreWanted = follow.moreToRead;
    follow.moreToRead = false;
    bool listWanted = false;
    bool checkEverything = moreWanted;
    if (follow.notify >= 0) {
        if (!TakeEvents(listWanted, checkEverything)) {
            StartLooking("the folder " + FolderShown() + " is gone");
            checkEverything = true;
        }
    }
    if (follow.looking) {
        if (Clock::now() < follow.nextLook && !moreWanted && !checkEverything) {
            return;
        }
        follow.nextLook = Clock::now() + LookInterval;
        std::string failure;
        // The folder may be back, or a watch free again.
        if (StartNotification(failure)) {
            follow.looking = false;
        }
        listWanted = true;
        checkEverything = true;
    }
    LookAtFiles(checkEverything, listWanted, budget);
}

void CatchUpFollowing() {
    if (follow.handlers.lines == nullptr) {
        return;
    }
    std::size_t budget = SIZE_MAX;
    bool listWanted = false;
    bool checkEverything = true;
    if (follow.notify >= 0) {
        TakeEvents(listWanted, checkEverything);
    }
    LookAtFiles(true, true, budget);
    follow.moreToRead = false;
}

void StopFollowing() {
    for (FollowedFile& file : follow.files) {
        if (file.handle >= 0) {
            close(file.handle);
        }
    }
    follow.files.clear();
    follow.letGo.clear();
    StopNotification();
    follow.handlers = {};
    follow.moreToRead = false;
    follow.looking = false;
}

} // namespace zorbix
