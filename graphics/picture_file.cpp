#include "graphics/picture_file.h"
#include "graphics/picture_file_testing.h"

#include "graphics/software_screen.h"
#include "system/document_file.h"
#include "system/shared_library.h"

#include <array>
#include <string_view>
#include <vector>

#ifdef ZORBIX_HAVE_PNG
#include <png.h>
#endif

namespace zorbix {

namespace {

constexpr const char* PngLibrary = "libpng16.so.16";

struct PictureFileState {
    std::string libraryName = PngLibrary;
    bool loadTried = false;
    SharedLibrary library;
    std::string loadFailure;
#ifdef ZORBIX_HAVE_PNG
    // Taken from the library; the header only lends the type. The simplified writer keeps
    // libpng's error jumps inside the library.
    decltype(&png_image_write_to_memory) writeToMemory = nullptr;
#endif
};

PictureFileState pictureFile;

#ifdef ZORBIX_HAVE_PNG

bool LoadLibrary() {
    if (pictureFile.loadTried) {
        return pictureFile.writeToMemory != nullptr;
    }
    pictureFile.loadTried = true;
    const std::string& name = pictureFile.libraryName;
    std::string why;
    if (!OpenSharedLibrary(pictureFile.library, name, why)) {
        pictureFile.loadFailure = "PNG library not available: " + why;
        return false;
    }
    if (!TakeFunction(pictureFile.library, pictureFile.writeToMemory,
                      "png_image_write_to_memory")) {
        pictureFile.loadFailure = "PNG library " + name + " lacks png_image_write_to_memory";
        return false;
    }
    return true;
}

// The whole PNG file in memory, so that nothing reaches the disk before it is complete.
bool EncodePng(std::span<const std::uint8_t> pixels, int width, int height,
               std::vector<std::uint8_t>& png, std::string& reason) {
    if (!LoadLibrary()) {
        reason = pictureFile.loadFailure;
        return false;
    }
    std::vector<std::uint8_t> colourMap;
    for (std::uint32_t colour : StandardColours) {
        colourMap.push_back(static_cast<std::uint8_t>(colour >> 16));
        colourMap.push_back(static_cast<std::uint8_t>(colour >> 8));
        colourMap.push_back(static_cast<std::uint8_t>(colour));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB_COLORMAP;
    image.colormap_entries = StandardColours.size();
    // Sixteen entries make a palette image of four bits a pixel.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(image);
    png.resize(size);
    if (pictureFile.writeToMemory(&image, png.data(), &size, 0, pixels.data(), 0,
                                  colourMap.data()) == 0) {
        reason = std::string("PNG library failed: ") + image.message;
        return false;
    }
    png.resize(size);
    return true;
}

#else

bool EncodePng(std::span<const std::uint8_t>, int, int, std::vector<std::uint8_t>&,
               std::string& reason) {
    reason = "PNG pictures are not built into this program";
    return false;
}

#endif

// The first bytes of every PNG file.
constexpr std::array<std::uint8_t, 8> PngSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

} // namespace

bool WritePngPicture(const std::string& path, std::span<const std::uint8_t> pixels, int width,
                     int height, std::string& reason) {
    if (width <= 0 || height <= 0 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
        reason = "no picture";
        return false;
    }
    std::vector<std::uint8_t> png;
    if (!EncodePng(pixels, width, height, png, reason)) {
        return false;
    }
    // A file already there gives way to the picture only when it is empty or a PNG picture;
    // anything else (a universe file named by a slip of the arguments) is kept.
    return WriteDocumentFile(
        path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()),
        std::string_view(reinterpret_cast<const char*>(PngSignature.data()), PngSignature.size()),
        "not a PNG picture", reason);
}

void UsePngLibrary(const std::string& name) {
    CloseSharedLibrary(pictureFile.library);
#ifdef ZORBIX_HAVE_PNG
    pictureFile.writeToMemory = nullptr;
#endif
    pictureFile = PictureFileState{};
    pictureFile.libraryName = name;
}

} // namespace zorbix
