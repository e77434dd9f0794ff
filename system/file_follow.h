// Following the files of a folder that a name or a wildcard pattern matches, by name, as
// they are written: growth is read from where the last read ended, a file that shrinks or
// is replaced under its name is read again from its start, a removed one is let go until a
// file comes back under its name, and new matching files are taken up. The bytes are handed
// on as they are read, and what makes lines of them is the caller's. The changes are learnt from
// the kernel's file-change notification (inotify); where that cannot be had the files are looked at
// once a second.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zorbix {

// What happened to a followed file, for the caller's console line and its reading state.
enum class FollowNews {
    Found,       // a matching file is followed from its start (at the start or later)
    Truncated,   // it shrank; its lines come again from its start
    Replaced,    // another file took its name; its lines come from that file's start
    Removed,     // its name is gone; it is let go until a file comes back under it
    Unreadable,  // it cannot be read (reason set); it is let go
    LookingOnce, // notification cannot be had (reason set): the files are looked at once a
                 // second from now on; given once
};

struct FollowHandlers {
    // The next bytes of the file `id`, as they were read: a piece may end anywhere, inside a
    // line or between a carriage return and its line feed. When the file ends for good under
    // its name (removed or replaced) in the middle of a line, a line feed is handed on after
    // it, so that its last line counts as a file's last line does. The view holds only
    // during the call.
    void (*lines)(int id, std::string_view bytes) = nullptr;
    // `name` is the file's name in the folder, as it is there (not cleaned).
    void (*news)(FollowNews what, int id, const std::string& name,
                 const std::string& reason) = nullptr;
};

// Starts following the files of directory (the current folder when empty, else ending in
// "/") whose names match pattern as the journal search matches them: regular files, names
// not starting with ".". Every file already there is given as Found, in ascending byte order
// of the names, and read to its end. False, with the reason, only when the
// follow cannot be set up at all; a folder that is missing or unreadable is looked at once a
// second until it can be followed.
bool StartFollowing(const std::string& directory, std::string_view pattern,
                    const FollowHandlers& handlers, std::string& reason);

// The descriptor that becomes readable when a followed file or the folder changes, for the
// console's wait; -1 while the files are looked at once a second.
int FollowDescriptor();

// How long the wait may last before FollowFiles must be called again, in milliseconds: 0
// while bytes already known are still to be read, up to 1000 while looking once a second,
// -1 when only the descriptor needs watching.
int FollowWaitMilliseconds();

// Reads what changed and hands it to the handlers; at most a few megabytes per call, so that
// the caller's wait (and its signals) come round between them. Called when the descriptor is
// readable or the wait's time is up.
void FollowFiles();

// Reads everything the files and the folder hold by now, whatever has been notified, as a
// run that ends does before it saves.
void CatchUpFollowing();

// Closes every followed file and the notification; the handlers are no longer called.
void StopFollowing();

} // namespace zorbix
