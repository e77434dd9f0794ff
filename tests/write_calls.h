// The kernel's count of a process's write calls, for the checks that output goes out a line
// (or a band) at a time: the tests and the benchmarks share it.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zorbix::test {

// The count in a /proc io file; -1 when it cannot be read. Read with plain calls: stream
// classes make the checking build's runtime write to a pipe of its own, which the count
// would include.
inline long WriteCallsOf(const std::string& ioPath) {
    int fd = open(ioPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    char text[512];
    ssize_t got = read(fd, text, sizeof text - 1);
    close(fd);
    if (got <= 0) {
        return -1;
    }
    text[got] = '\0';
    const char* field = std::strstr(text, "syscw: ");
    return field != nullptr ? std::strtol(field + 7, nullptr, 10) : -1;
}

} // namespace zorbix::test
