// Finding journal files by name, directory and wildcard, and importing them one by one.
#pragma once

#include <string>

namespace zorbix {

// Imports every journal the name matches (".Zbx" added to a pattern without a dot). True
// when a sector was scanned for the first time.
bool LoadJournal(const std::string& name);

} // namespace zorbix
