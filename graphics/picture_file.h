// Pictures of the graphics screen written to files as PNG images. libpng is loaded when a
// picture is first written, so that a run that writes none never pays for it and a machine
// without the library runs everything else.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zorbix {

// Writes the picture, width x height colour numbers 0..15 row by row from the top, to the
// file as a PNG palette image in the screen's standard colours. The file is replaced only
// once the whole image is written, and only when it is empty or a PNG picture ("not a PNG
// picture" otherwise); after a failure it is as it was and no other file is left. False
// with the reason set when the image cannot be made or the file not written.
bool WritePngPicture(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::string& reason);

} // namespace zorbix
