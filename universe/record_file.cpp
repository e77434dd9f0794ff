/*
 * Moves bytes between callers and disk through one shared 512-byte buffer, so one file is open at
 * a time and it is either written or read. Words, characters and strings all go through WriteByte
 * and ReadByte, which hand whole blocks to WriteBuffer and FillBuffer. Failures are kept as flags
 * instead of being returned by each call, so a caller opens, transfers, and then checks Close or
 * the query functions. Close must end a write, since it flushes the last partial block and puts
 * the new file in place.
 */
#include "universe/record_file.h"

#include "system/disk_file.h"
#include "system/outside_text.h"
#include "system/signals.h"
#include "terminal/console_text.h"

#include <array>

namespace zorbix {

namespace {

enum class Mode { Closed, Writing, Reading };

// While reading, bytes from position up to count are still to be taken. While writing, the bytes
// below position are not on disk yet and count plays no part.
struct RecordFileState {
    DiskFile file;
    std::string name; // as the caller gave it, for messages
    std::array<std::uint8_t, RecordBufferSize> buffer{};
    int position = 0; // index of the next byte put or taken
    int count = 0;    // reading: bytes the last block brought in
    Mode mode = Mode::Closed;
    bool ranOut = false;      // reading: a read found no data left
    bool readFailed = false;  // reading: the system could not carry a read out
    bool interrupted = false; // reading: a signal came, so the reading stopped
    bool empty = false;       // reading: the file opened held nothing
    bool writeFailed = false;
    std::string failure;
};

RecordFileState record;

// Reported once; from then on every read gives 0, as after the end of the data, for the
// caller to refuse the file.
void StopWithReadError(const std::string& reason) {
    if (!record.readFailed) {
        ConsoleWriteLine("I/O error reading " + CleanedText(record.name) + ": " + reason + ".");
    }
    record.readFailed = true;
    // With count and position both 0, ReadByte finds nothing left and gives 0 without fetching
    // another block.
    record.count = 0;
    record.position = 0;
}

void FillBuffer() {
    std::string reason;
    std::size_t got = 0;
    // Tested once per block, so bytes already buffered when a signal comes are still handed out.
    if (EndingSignalNoted() != 0) {
        record.interrupted = true; // the run ends at once: no more blocks are read
        record.count = 0;
        record.position = 0;
        return;
    }
    if (!ReadBlock(record.file, record.buffer.data(), record.buffer.size(), got, reason)) {
        StopWithReadError(reason);
        return;
    }
    record.count = static_cast<int>(got);
    record.position = 0;
}

void WriteBuffer(int size) {
    // After one failure later blocks are dropped, so the first reason is the one kept.
    if (record.writeFailed) {
        return;
    }
    std::string reason;
    if (!WriteBlock(record.file, record.buffer.data(), static_cast<std::size_t>(size), reason)) {
        record.writeFailed = true;
        record.failure = reason;
    }
}

} // namespace

bool OpenWrite(const std::string& fileName, bool keepExisting) {
    record.failure.clear();
    if (fileName.empty()) {
        return false;
    }
    bool opened = CreateReplacement(record.file, fileName, record.failure, keepExisting);
    record.name = fileName;
    record.position = 0;
    record.writeFailed = false;
    record.mode = opened ? Mode::Writing : Mode::Closed;
    return opened;
}

bool OpenRead(const std::string& fileName) {
    if (fileName.empty()) {
        return false;
    }
    record.name = fileName;
    record.ranOut = false;
    record.readFailed = false;
    record.interrupted = false;
    record.empty = false;
    if (!OpenForReading(record.file, fileName)) {
        record.count = 0;
        return false;
    }
    record.mode = Mode::Reading;
    // Loading the first block here lets an unreadable or empty file be refused before the caller
    // reads anything.
    FillBuffer();
    if (record.readFailed || record.interrupted) {
        // Close leaves the flags alone, so ReadFailed and ReadInterrupted still tell the caller
        // why this returned false.
        Close();
        return false;
    }
    if (record.count == 0) {
        record.empty = true;
        ConsoleWriteLine("(1)Not enough data in file " + CleanedText(fileName));
        Close();
        return false;
    }
    return true;
}

bool OpenedFileWasEmpty() {
    return record.empty;
}

std::int64_t FileSizeOf() {
    std::string reason;
    std::int64_t size = 0;
    if (!DiskFileSize(record.file, size, reason)) {
        // A failure here also drops the buffered bytes, so reads that follow give 0.
        StopWithReadError(reason);
    }
    return size;
}

bool Close() {
    Mode mode = record.mode;
    // Cleared first, so a second Close finds nothing open and returns true.
    record.mode = Mode::Closed;
    if (mode == Mode::Reading) {
        std::string reason;
        if (!CloseForReading(record.file, reason)) {
            StopWithReadError(reason);
            return false;
        }
        return true;
    }
    if (mode != Mode::Writing) {
        return true;
    }
    // Position is 0 when the data filled whole blocks: after 1024 bytes nothing is left to flush,
    // after 1030 the last 6 are.
    if (record.position != 0) {
        WriteBuffer(record.position);
        record.position = 0;
    }
    // Tested after the flush, because that last block can fail too; an incomplete file must not
    // replace the old one.
    if (record.writeFailed) {
        DiscardReplacement(record.file);
        return false;
    }
    if (!CommitReplacement(record.file, record.failure)) {
        record.writeFailed = true;
        return false;
    }
    return true;
}

const std::string& RecordFileFailure() {
    return record.failure;
}

void WriteByte(std::uint8_t value) {
    record.buffer[static_cast<std::size_t>(record.position)] = value;
    // The 512th byte, at index 511, sends the block out at once, so position never leaves the
    // buffer.
    if (record.position == RecordBufferSize - 1) {
        WriteBuffer(RecordBufferSize);
        record.position = 0;
    } else {
        ++record.position;
    }
}

void WriteWord(std::int16_t value) {
    // Going through the unsigned type keeps the bit pattern: -2 becomes 0xFFFE and is written as
    // 0xFF, 0xFE.
    auto bits = static_cast<std::uint16_t>(value);
    WriteByte(static_cast<std::uint8_t>(bits >> 8));
    WriteByte(static_cast<std::uint8_t>(bits & 0xFF));
}

void WriteChar(char value) {
    WriteByte(static_cast<std::uint8_t>(value));
}

void WriteString(const std::string& text) {
    // A length byte cannot count more; longer texts never reach a universe file.
    std::size_t length = text.size() < 255 ? text.size() : 255;
    WriteByte(static_cast<std::uint8_t>(length));
    for (std::size_t index = 0; index < length; ++index) {
        WriteChar(text[index]);
    }
}

std::uint8_t ReadByte() {
    if (record.position >= record.count) {
        if (!record.ranOut && !record.readFailed && !record.interrupted) {
            ConsoleWriteLine("(2)Not enough data in file");
            record.ranOut = true;
        }
        return 0;
    }
    std::uint8_t value = record.buffer[static_cast<std::size_t>(record.position)];
    // Taking the last byte of a full block loads the next at once, which is why the value was
    // copied out first. A shorter block is not refilled: position stops at count, and the next
    // read reports the end.
    if (record.position == RecordBufferSize - 1) {
        FillBuffer();
    } else {
        ++record.position;
    }
    return value;
}

std::int16_t ReadWord() {
    // Two statements fix the order of the reads, high byte first; within one expression the order
    // would be unspecified.
    unsigned high = ReadByte();
    unsigned low = ReadByte();
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(high << 8 | low));
}

char ReadChar() {
    return static_cast<char>(ReadByte());
}

std::string ReadString() {
    std::uint8_t length = ReadByte();
    std::string text;
    for (int index = 0; index < length; ++index) {
        char character = ReadChar();
        // With length 5 and 3 bytes left, the fourth read sets ranOut and its filler 0 is not
        // appended, so 3 characters come back.
        if (record.ranOut) {
            break;
        }
        text.push_back(character);
    }
    return text;
}

bool DataRanOut() {
    return record.ranOut;
}

} // namespace zorbix

namespace zorbix {

bool ReadFailed() {
    return record.readFailed;
}

bool ReadInterrupted() {
    return record.interrupted;
}

} // namespace zorbix
