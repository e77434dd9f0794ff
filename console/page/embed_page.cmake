# Writes OUTPUT, the source that holds the live page's files (from PAGE_DIR) as bytes, so
# that the program serves them without reading any file.
set(paths / /zorbix.js /zorbix.css /zorbix.svg)
set(types text/html text/javascript text/css image/svg+xml)
set(names index.html zorbix.js zorbix.css zorbix.svg)
set(arrays "")
set(entries "")
list(LENGTH names count)
math(EXPR last "${count} - 1")
foreach(number RANGE ${last})
  list(GET paths ${number} path)
  list(GET types ${number} type)
  list(GET names ${number} name)
  file(READ "${PAGE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x..,){24})" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char File${number}[] = {\n${bytes}0};\n")
  string(APPEND entries
         "    {\"${path}\", \"${type}; charset=utf-8\", Text(File${number}, ${size})},\n")
endforeach()
file(WRITE "${OUTPUT}.new" "// Made by console/page/embed_page.cmake from the files of console/page/.
#include \"console/page_files.h\"

#include <array>

namespace zorbix {

namespace {

${arrays}
std::string_view Text(const unsigned char* bytes, std::size_t size) {
    return {reinterpret_cast<const char*>(bytes), size};
}

} // namespace

std::span<const PageFile> PageFiles() {
    static const std::array<PageFile, ${count}> files = {{
${entries}    }};
    return files;
}

} // namespace zorbix
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
