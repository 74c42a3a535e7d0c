// Decoding sessions: Begin starts the decoder over a pipe, ReadFrame moves
// one frame from the pipe straight into the host's buffer, End stops the
// decoder and frees the session.
#pragma once

#include "abi/plugin_abi.h"

namespace ffmpeg_import {

StatusCode begin_session(const char* path, int32_t width, int32_t height, float fps,
                         const ParamValue* values, int32_t count, Session** out) noexcept;
StatusCode read_frame(Session* session, const FrameBuffer* frame) noexcept;
void end_session(Session* session) noexcept;

}  // namespace ffmpeg_import
