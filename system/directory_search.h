// Finding files in a folder by a wildcard pattern.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zorbix {

// Whether name matches pattern: "*" stands for any run of characters (also none), "?" for
// any one character, everything else for itself with letter case ignored. The pattern "*.*"
// matches every name.
bool WildcardMatch(std::string_view pattern, std::string_view name);

// The names of the regular files in directory (the current folder when empty) that match
// pattern, in ascending byte order. Names starting with "." are left out; a symbolic link
// to a regular file counts as one. Empty when nothing matches or the folder cannot be read.
std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern);

} // namespace zorbix
