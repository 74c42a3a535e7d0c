// Reading a PNG back in tests (stb_image), always as RGBA.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host_test {

struct PngImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    const std::uint8_t* pixel(int x, int y) const {
        return rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// False when the file is missing or not a PNG it can decode.
bool read_png(const std::string& path, PngImage* image);

}  // namespace host_test
