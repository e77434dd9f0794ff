/*
 * Saves a finished document through a replacement file, which is checked for, created, written and
 * committed in that order, or sends it straight to standard output. Either way the caller's bytes
 * are only viewed, not copied here.
 */
#include "system/document_file.h"

#include "system/disk_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <span>
#include <unistd.h>

namespace zorbix {

bool WriteDocumentFile(const std::string& path, std::string_view document,
                       std::string_view signature, std::string_view refusal, std::string& reason) {
    // A file that cannot be read to tell is left to the replacement itself.
    const std::span<const std::uint8_t> magic(
        reinterpret_cast<const std::uint8_t*>(signature.data()), signature.size());
    if (CheckReplaceable(path, magic) == ReplaceVerdict::OtherKind) {
        reason = refusal;
        return false;
    }
    DiskFile file;
    if (!CreateReplacement(file, path, reason)) {
        return false;
    }
    if (!WriteBlock(file, reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                    reason)) {
        // Once the new file exists, every way out must discard or commit it.
        DiscardReplacement(file);
        return false;
    }
    return CommitReplacement(file, reason);
}

bool WriteDocumentToStandardOutput(std::string_view document, std::string& reason) {
    while (!document.empty()) {
        ssize_t written = write(STDOUT_FILENO, document.data(), document.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        // Standard output may be non-blocking; when it is full, poll waits without a time limit,
        // which avoids a busy loop.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        if (written <= 0) {
            reason = written < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        // One write may take only part: of 10 bytes with 4 written, the next round sends the
        // remaining 6.
        document.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace zorbix
