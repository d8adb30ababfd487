// PNG files read through libpng's simplified interface, which converts any PNG to RGBA.
#include "testing/png_image.h"

#include <png.h>

#include <cstring>

// Begins the read to learn the size, asks for RGBA, then decodes into a local buffer that is
// swapped out only on success, so a failed read leaves the caller's values alone.
bool KxTestReadPng(const std::string& path, int* width, int* height, std::vector<uint8_t>* rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Set before PNG_IMAGE_SIZE, which counts by it: 10 x 5 pixels take 200 bytes.
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    *width = int(image.width);
    *height = int(image.height);
    rgba->swap(pixels);
    return true;
}
