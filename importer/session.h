// Decoding sessions: Begin starts the decoder over a pipe, ReadFrame moves
// one frame from the pipe straight into the host's buffer, End stops the
// decoder and frees the session.
#pragma once

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

FovraStatusCode begin_session(const char* path, int32_t width, int32_t height, float fps,
                              const FovraParamValue* values, int32_t count, FovraSession** out) noexcept;
FovraStatusCode read_frame(FovraSession* session, const FovraFrameBuffer* frame) noexcept;
void end_session(FovraSession* session) noexcept;

}  // namespace ffmpeg_import
