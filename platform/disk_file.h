// Plain files on disk, read in blocks or written as a new file that replaces its target only
// once it is complete, so that an earlier file of that name is never shortened or lost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace zorbix {

struct DiskFile {
    int handle = -1;
    std::string path;   // the file open for reading, or the new file being written
    std::string target; // writing only: the file that the new one replaces when committed
};

// Opens an existing file for reading. A directory counts as a file that cannot be opened.
bool OpenForReading(DiskFile& file, const std::string& path);

// Reads up to size bytes; gives how many were read, 0 at the end of the file, or nothing
// after an error, whose reason is then set.
std::optional<std::size_t> ReadBlock(DiskFile& file, std::uint8_t* buffer, std::size_t size,
                                     std::string& reason);

// The file's length in bytes, or nothing after an error, whose reason is then set.
std::optional<std::int64_t> DiskFileSize(DiskFile& file, std::string& reason);

// Closes a file opened for reading.
bool CloseForReading(DiskFile& file, std::string& reason);

// Creates a new empty file in the target's folder that is to replace the target. False when
// the target is a directory or cannot be written, or the new file cannot be created.
bool CreateReplacement(DiskFile& file, const std::string& target);

// Writes all size bytes to the new file; false with the reason set when not all were written.
bool WriteBlock(DiskFile& file, const std::uint8_t* buffer, std::size_t size, std::string& reason);

// Flushes the new file to disk, closes it and renames it over its target. On failure the
// new file is removed and the target is left as it was.
bool CommitReplacement(DiskFile& file, std::string& reason);

// Closes and removes the new file; the target is left as it was.
void DiscardReplacement(DiskFile& file);

} // namespace zorbix
