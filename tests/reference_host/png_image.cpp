/*
 * Decodes a PNG with stb_image and asks for four channels, so rgba always holds width*height*4
 * bytes whatever the file stores; the decoded copy is freed.
 */
#include "tests/reference_host/png_image.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace host_test {

bool read_png(const std::string& path, PngImage* image) {
    int channels = 0;
    stbi_uc* data = stbi_load(path.c_str(), &image->width, &image->height, &channels, 4);
    if (data == nullptr) return false;
    image->rgba.assign(data, data + static_cast<std::size_t>(image->width) * image->height * 4);
    stbi_image_free(data);
    return true;
}

}  // namespace host_test
