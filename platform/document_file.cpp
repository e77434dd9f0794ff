#include "platform/document_file.h"

#include "platform/disk_file.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <poll.h>
#include <unistd.h>
#include <vector>

namespace zorbix {

namespace {

// Whether a file already there may give way: none, an empty one, or one that begins with
// the signature. Anything else (a universe file named by a slip of the arguments) is kept.
bool MayReplace(const std::string& path, std::string_view signature) {
    DiskFile file;
    if (!OpenForReading(file, path)) {
        return true; // none, or one that the replacement itself must deal with
    }
    std::vector<std::uint8_t> start(signature.size());
    std::size_t got = 0;
    std::string reason;
    bool readable = true;
    while (readable && got < start.size()) {
        std::size_t more = 0;
        readable = ReadBlock(file, start.data() + got, start.size() - got, more, reason);
        if (more == 0) {
            break;
        }
        got += more;
    }
    CloseForReading(file, reason);
    return !readable || got == 0 ||
           (got == start.size() && std::memcmp(start.data(), signature.data(), got) == 0);
}

} // namespace

bool WriteDocumentFile(const std::string& path, std::string_view document,
                       std::string_view signature, std::string_view refusal, std::string& reason) {
    if (!MayReplace(path, signature)) {
        reason = refusal;
        return false;
    }
    DiskFile file;
    if (!CreateReplacement(file, path, reason)) {
        return false;
    }
    if (!WriteBlock(file, reinterpret_cast<const std::uint8_t*>(document.data()), document.size(),
                    reason)) {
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
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A non-blocking output that is full is waited for without a time limit, rather than
            // retried in a busy loop.
            pollfd ready = {STDOUT_FILENO, POLLOUT, 0};
            poll(&ready, 1, -1);
            continue;
        }
        // Zero counts as failure too, since retrying without progress might never end.
        if (written <= 0) {
            reason = written < 0 ? std::strerror(errno) : "nothing could be written";
            return false;
        }
        // After a short write of 4 bytes out of 10, the next pass offers the remaining 6.
        document.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace zorbix
