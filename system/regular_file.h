// Opening a regular file to read it: without waiting, so that a named pipe or a device put
// where a file was expected never holds up the run.
#pragma once

#include <cstdio>
#include <string>

namespace zorbix {

// How the opening went.
enum class RegularFileOpening { Opened, CannotOpen, NotRegularFile };

// Opens the file at path for reading; the file is given only when it is a regular file
// (a symbolic link to one counts), otherwise it is null and the result says why.
RegularFileOpening OpenRegularFile(const std::string& path, std::FILE*& file);

} // namespace zorbix
