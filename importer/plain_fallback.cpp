#include "importer/plain_fallback.h"

namespace ffmpeg_import {

const char* fallback_note(const DecoderRequest& request) noexcept {
    if (request.video_decoder == nullptr) return nullptr;
    return "this ffmpeg lacks the libvpx decoder, so the clip imports without its transparency";
}

DecoderRequest plain_request(DecoderRequest request) noexcept {
    request.video_decoder = nullptr;
    return request;
}

}  // namespace ffmpeg_import
