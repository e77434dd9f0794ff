// Opening a journal to read it: without waiting, so that a named pipe or a device put where a
// journal was found never holds up the run.
#pragma once

#include <cstdio>
#include <string>

namespace zorbix {

// How the opening of a journal went.
enum class JournalOpening { Opened, CannotOpen, NotRegularFile };

// Opens the journal at path for reading; the file is given only when it is a regular file
// (a symbolic link to one counts), otherwise it is null and the result says why.
JournalOpening OpenJournalFile(const std::string& path, std::FILE*& file);

} // namespace zorbix
