// Finding journal files by name, directory and wildcard, and importing them one by one.
#pragma once

#include <string>

namespace zorbix {

// Imports every journal the name matches (".Zbx" added to a pattern without a dot). True
// when a sector was scanned for the first time; false, with nothing more said, when a
// signal that ends the run stopped the import.
bool LoadJournal(const std::string& name);

} // namespace zorbix
