#include "importer/session.h"

#include <cstddef>
#include <cstdint>
#include <new>

#include "importer/decoder_command.h"
#include "importer/process.h"
#include "plugin/plugin_state.h"
#include "plugin/status_texts.h"

// The one heap allocation of a session. Opaque to the host.
struct Session {
    ffmpeg_import::process::Child process;
    ffmpeg_import::process::ReadEnd pipe;
    int32_t width;
    int32_t height;
    // Once the stream is over, every later ReadFrame gives the same answer:
    // STATUS_OK while it goes on, then 4 or 6 with `end_text`.
    StatusCode ended;
    const char* end_text;
};

namespace ffmpeg_import {

StatusCode begin_session(const char* path, int32_t width, int32_t height, float fps,
                         const ParamValue* values, int32_t count, Session** out) noexcept {
    if (path == nullptr || width <= 0 || height <= 0 || out == nullptr)
        return fail(STATUS_BAD_ARGUMENT, text::kBadArguments);
    *out = nullptr;

    DecoderCommand command;
    if (build_decoder_command({path, width, height, fps, values, count}, &command) != CommandResult::ok)
        return fail(STATUS_BAD_ARGUMENT, text::kBadArguments);

    // From here to closing our copy of the write end, any process the host
    // starts with inheritance on could take that end: keep it short.
    process::Pipe pipe;
    if (!process::create_pipe(&pipe)) return fail(STATUS_PIPE_FAILED, text::kPipeFailed);
    process::keep_read_end_private(pipe.read_end);

    process::Child child;
    if (!process::start_child(command, pipe.write_end, &child)) {
        process::close_pipe_end(pipe.read_end);
        process::close_pipe_end(pipe.write_end);
        return fail(STATUS_START_FAILED, text::kStartFailed);
    }
    // The child's copy is now the only one we gave out; the end of the
    // stream comes when it closes or when the child exits.
    process::close_pipe_end(pipe.write_end);

    auto* session = new (std::nothrow) Session;
    if (session == nullptr) {
        process::terminate_child(&child);
        process::release_child(&child);
        process::close_pipe_end(pipe.read_end);
        return fail(STATUS_OUT_OF_MEMORY, text::kOutOfMemory);
    }
    session->process = child;
    session->pipe = pipe.read_end;
    session->width = width;
    session->height = height;
    session->ended = STATUS_OK;
    session->end_text = nullptr;

    log_to_host("ffmpeg started (import)");
    *out = session;
    return STATUS_OK;
}

namespace {

// The answer to every ReadFrame once the stream is over; the clean end
// leaves the last error alone.
StatusCode stream_over(const Session* session) noexcept {
    return session->end_text == nullptr ? session->ended : fail(session->ended, session->end_text);
}

StatusCode end_stream(Session* session, StatusCode status, const char* text) noexcept {
    session->ended = status;
    session->end_text = text;
    return stream_over(session);
}

// The output closed between two frames. That is the clean end only if the
// decoder also exits cleanly: FFmpeg that cannot open or read the clip, or
// dies between frames, closes its output just the same, but exits with an
// error. A decoder still running after the grace period, or whose status
// went elsewhere, is taken at its stream's word.
StatusCode end_at_frame_boundary(Session* session) noexcept {
    if (process::wait_for_exit(&session->process, process::kExitGraceMilliseconds) == process::Exit::failed)
        return end_stream(session, STATUS_TRUNCATED_FRAME, text::kDecoderFailed);
    return end_stream(session, STATUS_END_OF_STREAM, nullptr);
}

}  // namespace

StatusCode read_frame(Session* session, const FrameBuffer* frame) noexcept {
    if (session == nullptr || frame == nullptr || frame->pixels == nullptr)
        return fail(STATUS_BAD_ARGUMENT, text::kBadSessionOrFrame);
    // Checked before any read, so a wrong buffer consumes nothing.
    if (frame->width != session->width || frame->height != session->height)
        return fail(STATUS_SIZE_MISMATCH, text::kSizeMismatch);
    if (session->ended != STATUS_OK) return stream_over(session);

    // Straight into the host's rows, in stream order: the rest of the
    // current row, then the whole rows after it. A read never asks for more
    // than this frame still misses, so the next frame stays in the pipe.
    const std::size_t row_bytes = static_cast<std::size_t>(session->width) * 4;
    // Rows that follow each other in memory are one span: the rest of the
    // frame, which a single read may fill (one ReadFile on Windows).
    const bool contiguous = static_cast<std::int64_t>(frame->stride) == static_cast<std::int64_t>(row_bytes);
    const auto row_start = [frame](int32_t row) {
        // Signed 64-bit: a negative stride walks up from the top row.
        return frame->pixels + static_cast<std::ptrdiff_t>(frame->stride) * row;
    };
    int32_t row = 0;
    std::size_t filled = 0;  // bytes already in `row`
    while (row < session->height) {
        process::RowSpan spans[process::kMaxRowsPerRead];
        int count = 0;
        if (contiguous) {
            const std::size_t rows_left = static_cast<std::size_t>(session->height - row);
            spans[count++] = {row_start(row) + filled, rows_left * row_bytes - filled};
        } else {
            spans[count++] = {row_start(row) + filled, row_bytes - filled};
            for (int32_t next = row + 1; next < session->height && count < process::kMaxRowsPerRead; ++next)
                spans[count++] = {row_start(next), row_bytes};
        }
        const process::ReadResult got = process::read_pipe_into(session->pipe, &session->process, spans, count);
        if (got.outcome == process::ReadOutcome::failed)
            return end_stream(session, STATUS_TRUNCATED_FRAME, text::kReadFailed);
        if (got.outcome == process::ReadOutcome::ended) {
            if (row == 0 && filled == 0) return end_at_frame_boundary(session);
            return end_stream(session, STATUS_TRUNCATED_FRAME, text::kTruncatedFrame);
        }
        filled += got.bytes;
        row += static_cast<int32_t>(filled / row_bytes);
        filled %= row_bytes;
    }
    return STATUS_OK;
}

void end_session(Session* session) noexcept {
    if (session == nullptr) return;
    // A decoder still writing fails on its next write and exits.
    process::close_pipe_end(session->pipe);
    // A decoder that ReadFrame already saw exit is not waited for again.
    if (process::wait_for_exit(&session->process, process::kExitGraceMilliseconds) == process::Exit::running)
        process::terminate_child(&session->process);
    process::release_child(&session->process);
    delete session;
}

}  // namespace ffmpeg_import
