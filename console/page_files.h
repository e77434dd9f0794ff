// The live page's own files, built into the program: the page, its script, its style and
// its icon.
// Nothing of the page comes from anywhere else.
#pragma once

#include <span>
#include <string_view>

namespace zorbix {

struct PageFile {
    std::string_view path; // where it is served
    std::string_view type; // its Content-Type
    std::string_view body;
};

std::span<const PageFile> PageFiles();

} // namespace zorbix
