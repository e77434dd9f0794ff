#include "system/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zorbix {

RegularFileOpening OpenRegularFile(const std::string& path, std::FILE*& file) {
    file = nullptr;
    // Not waiting at the open: a named pipe without a writer would block it for ever.
    int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        return RegularFileOpening::CannotOpen;
    }
    struct stat status {};
    if (fstat(handle, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(handle);
        return RegularFileOpening::NotRegularFile;
    }
    int flags = fcntl(handle, F_GETFL);
    if (flags == -1 || fcntl(handle, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        close(handle);
        return RegularFileOpening::CannotOpen;
    }
    file = fdopen(handle, "rb");
    if (file == nullptr) {
        close(handle);
        return RegularFileOpening::CannotOpen;
    }
    return RegularFileOpening::Opened;
}

} // namespace zorbix
