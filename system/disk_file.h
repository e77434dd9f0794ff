// Plain files on disk, read in blocks or written as a new file that replaces its target only
// once it is complete, so that an earlier file of that name is never shortened or lost.
// Like every adapter in platform/, an operation that can fail gives false and sets the
// system's reason, as readable text, in its last argument.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace zorbix {

struct DiskFile {
    int handle = -1;
    std::string path; // reading only: the file open for reading
    // Writing only: the target's folder, in which the names below are given, so that a
    // target whose path is near the system's limit saves like any other.
    int folder = -1;
    std::string newName;       // the hidden new file being written, empty while it is unnamed
    std::string target;        // the file that the new one replaces when committed
    bool keepExisting = false; // the commit fails rather than replace a file
};

// Whether anything has the name, a dangling symbolic link included.
bool PathExists(const std::string& path);

// Whether no file is there: nothing has the name, or only a symbolic link whose file does
// not exist (a save would make it).
bool FileMissing(const std::string& path);

// When the file (links followed) was last written, in nanoseconds since 1970; false when
// that cannot be told.
bool FileWrittenAt(const std::string& path, std::int64_t& nanoseconds);

// The file that a save to target replaces: symbolic links followed, dangling ones too, so
// that every name of one file gives the same path (its folder may still be named in
// several ways).
std::string FileASaveReplaces(const std::string& target);

// What a file already at a path says about a save that would replace it.
enum class ReplaceVerdict {
    Replaceable, // nothing there (a dangling symbolic link included), empty, or of the kind
    OtherKind,   // a file of another kind, to be kept as it is
    Unreadable,  // something that cannot be opened as a file or read to tell
};

// Whether a new file of one kind may replace what path holds: the kind is known by the
// first headSize bytes (fewer in a shorter file), which isOwnKind accepts or not. A save
// written by this program replaces only its own kind of file, never a text the user
// slipped into the name.
ReplaceVerdict
CheckReplaceable(const std::string& path, std::size_t headSize,
                 const std::function<bool(std::span<const std::uint8_t>)>& isOwnKind);

// The same for a kind whose files begin with the bytes of magic.
ReplaceVerdict CheckReplaceable(const std::string& path, std::span<const std::uint8_t> magic);

// Opens an existing file for reading. A directory counts as a file that cannot be opened.
bool OpenForReading(DiskFile& file, const std::string& path);

// Reads up to size bytes and sets got to how many were read, 0 at the end of the file.
bool ReadBlock(DiskFile& file, std::uint8_t* buffer, std::size_t size, std::size_t& got,
               std::string& reason);

// Sets size to the file's length in bytes.
bool DiskFileSize(DiskFile& file, std::int64_t& size, std::string& reason);

// Closes a file opened for reading.
bool CloseForReading(DiskFile& file, std::string& reason);

// Creates a new empty file in the target's folder that is to replace the target. A symbolic
// link, dangling or not, is followed, so the file it names is the one replaced and the link
// stays. The new file gets the replaced file's mode, and its owner and group where they may
// be set. Where the file system allows it the new file has no name until it is committed,
// so a run killed while writing leaves nothing behind; elsewhere its name is hidden and
// unique and it is removed on every way out of the program; hidden files that killed runs
// left beside the target are removed here. False when the target is a
// directory or cannot be written, or the new file cannot be created, with the reason set.
// With keepExisting the new file never replaces anything: its commit fails when the target
// exists by then.
bool CreateReplacement(DiskFile& file, const std::string& target, std::string& reason,
                       bool keepExisting = false);

// Writes all size bytes to the new file; false with the reason set when not all were written.
bool WriteBlock(DiskFile& file, const std::uint8_t* buffer, std::size_t size, std::string& reason);

// Flushes the new file to disk, closes it and puts it in place of its target. On failure the
// new file is removed and the target is left as it was.
bool CommitReplacement(DiskFile& file, std::string& reason);

// Closes and removes the new file; the target is left as it was.
void DiscardReplacement(DiskFile& file);

// For a signal that ends the run at once, with only async-signal-safe calls: removes the
// hidden file of the save under way, on file systems that have no unnamed files.
void RemoveUnfinishedFileFromHandler();

} // namespace zorbix
