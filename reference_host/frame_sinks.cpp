/*
 * Implements the folder and raw-stream sinks. Each take either writes one frame or returns false
 * with a message, which stops the import.
 */
#include "reference_host/frame_sinks.h"

#include "reference_host/png_output.h"

namespace import_clip {

bool FolderSink::take(long index, const std::uint8_t* pixels, std::string* error) {
    // With every_ of 3, frames 0, 3 and 6 are written; the other frames succeed without output.
    if (index % every_ != 0) return true;
    return write_png(frame_file_path(folder_, index), width_, height_, pixels, width_ * 4, error);
}

bool RawSink::take(long, const std::uint8_t* pixels, std::string* error) {
    if (std::fwrite(pixels, 1, frame_bytes_, out_) != frame_bytes_ || std::fflush(out_) != 0) {
        *error = "writing the raw stream to standard output failed";
        return false;
    }
    return true;
}

}  // namespace import_clip
