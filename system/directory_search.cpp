#include "system/directory_search.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace zorbix {

namespace {

char FoldCase(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool IsRegularFile(int directoryHandle, const char* name) {
    struct stat info {};
    // stat, not lstat: a link to a regular file is as good as the file.
    return fstatat(directoryHandle, name, &info, 0) == 0 && S_ISREG(info.st_mode);
}

} // namespace

bool WildcardMatch(std::string_view pattern, std::string_view name) {
    if (pattern == "*.*") {
        return true;
    }
    // Greedy match with one remembered star: on a mismatch the last star takes one more
    // character. Linear enough for file names and never recursive.
    std::size_t p = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t starName = 0;
    while (n < name.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starAt = p++;
            starName = n;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
            ++p;
            ++n;
        } else if (starAt != std::string_view::npos) {
            p = starAt + 1;
            n = ++starName;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

std::vector<std::string> FindMatchingFiles(const std::string& directory, std::string_view pattern) {
    std::vector<std::string> names;
    DIR* folder = opendir(directory.empty() ? "." : directory.c_str());
    if (folder == nullptr) {
        return names;
    }
    int handle = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        std::string_view name(entry->d_name);
        if (name.empty() || name.front() == '.' || !WildcardMatch(pattern, name)) {
            continue;
        }
        if (IsRegularFile(handle, entry->d_name)) {
            names.emplace_back(name);
        }
    }
    closedir(folder);
    // std::string compares its characters as unsigned bytes, so the order does not depend on
    // the locale or the order of the folder's entries.
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace zorbix
