// The one buffered byte stream through which universe files are written and read: bytes,
// big-endian words, characters and counted strings, moved to and from disk in 512-byte
// blocks.
#pragma once

#include <cstdint>
#include <string>

namespace zorbix {

constexpr int RecordBufferSize = 512;

// Exit status after a read that the system could not carry out, at start-up.
constexpr int ReadErrorStatus = 2;

// Starts a new file that replaces the named one at Close. False for an empty name, a name
// that is a directory or cannot be written, or a new file that cannot be made beside it,
// with the reason in RecordFileFailure. With keepExisting nothing is ever replaced: Close
// fails when a file of that name exists by then.
bool OpenWrite(const std::string& fileName, bool keepExisting = false);

// Opens an existing file and loads its first block. False when it cannot be opened, or is
// empty or cannot be read, which is reported on the console, or a signal came.
bool OpenRead(const std::string& fileName);

// Whether the last OpenRead failed because the file was empty.
bool OpenedFileWasEmpty();

// The open file's length in bytes.
std::int64_t FileSizeOf();

// Ends the file. A file being written is completed and put in place of the old one; false
// when it could not be, with the reason in RecordFileFailure and the old file untouched.
bool Close();

// Why the file being written could not be opened or completed.
const std::string& RecordFileFailure();

// After a failed block write nothing more is written; Close then reports the failure.
void WriteByte(std::uint8_t value);
void WriteWord(std::int16_t value);
void WriteChar(char value);
void WriteString(const std::string& text);

// Running out of data is reported once on the console; from then on every read gives 0 (a
// string as many characters as remained) and DataRanOut is true, so that the caller decides
// what a short file means. An I/O error is reported once, and so is a signal noted before a
// block: either stops the reading, every read giving 0 from then on.
std::uint8_t ReadByte();
std::int16_t ReadWord();
char ReadChar();
std::string ReadString();

// Whether a read since the last OpenRead asked for more data than the file holds.
bool DataRanOut();

// Whether the reading since the last OpenRead met an I/O error (reported on the console), or
// stopped for a signal that ends the run.
bool ReadFailed();
bool ReadInterrupted();

} // namespace zorbix
