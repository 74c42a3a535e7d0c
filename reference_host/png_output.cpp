#include "reference_host/png_output.h"

#include <cstdio>

#include <stb_image_write.h>

namespace import_clip {

bool write_png(const std::string& path, int width, int height, const std::uint8_t* pixels, int stride,
               std::string* error) {
    if (stbi_write_png(path.c_str(), width, height, 4, pixels, stride) == 0) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

std::string frame_file_path(const std::string& folder, long index) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06ld.png", index);
    if (folder.empty()) return name;
    char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + "/" + name;
}

}  // namespace import_clip
