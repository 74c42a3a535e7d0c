#include "importer/session.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

#include "importer/clip/inspect_clip.h"
#include "importer/command/decoder_command.h"
#include "importer/command/fallback_ladder.h"
#include "importer/frames/bottom_up_blocks.h"
#include "importer/frames/frame_rows.h"
#include "importer/frames/padded_rows.h"
#include "importer/process/process.h"
#include "importer/process/start_failure_log.h"
#include "plugin/plugin_state.h"
#include "plugin/status_texts.h"

// A session's heap allocation, with its block for padded rows (which only
// a session that reads padded frames on Windows allocates). Opaque to the
// host.
struct Session {
    ffmpeg_import::process::Child process;
    ffmpeg_import::process::ReadEnd pipe;
    int32_t width;
    int32_t height;
    // Once the stream is over, every later ReadFrame gives the same answer:
    // STATUS_OK while it goes on, then 4 or 6 with `end_text`.
    StatusCode ended;
    const char* end_text;
    // Padded rows are read through this block on Windows (padded_rows.h).
    // Allocated once, on the first padded frame; null before, and also
    // after if that frame's rows needed none or memory was short.
    unsigned char* padded_block;
    bool padded_block_tried;
    // A clip whose header chose something an FFmpeg may lack or refuse
    // (the video track a player shows, libvpx's decoder for alpha, zscale
    // for its colours) starts with it. Should FFmpeg refuse it, these commands run
    // instead, in turn (fallback_ladder.h). A block of its own, for such
    // clips only, held until the stream's first byte; null otherwise.
    ffmpeg_import::FallbackCommands* fallbacks;
    // What the host hears at the first byte of the command running now,
    // when it is a fallback; null for the first command.
    const char* fallback_note;
};

namespace ffmpeg_import {
namespace {

// The command as the process room takes it: the tokens, not the request.
process::CommandLine command_line(const DecoderCommand& command) noexcept {
    return {command.executable, command.text, command.argv};
}

// The commands of `ladder` after `first`, built in a block of their own,
// for the session to run should FFmpeg refuse the one before. A rung whose
// command does not fit is passed over. Without that block the clip runs
// the plain command from the start (`command` is rebuilt): without what
// was chosen, as any FFmpeg imports it, rather than at the mercy of one
// that may lack it.
FallbackCommands* fallbacks_for(const FallbackLadder& ladder, int first, DecoderCommand* command) noexcept {
    if (first + 1 >= ladder.count) return nullptr;
    auto* fallbacks = new (std::nothrow) FallbackCommands;
    if (fallbacks == nullptr) {
        build_decoder_command(ladder.rungs[ladder.count - 1], command);
        return nullptr;
    }
    for (int rung = first + 1; rung < ladder.count; ++rung) {
        if (build_decoder_command(ladder.rungs[rung], &fallbacks->commands[fallbacks->count]) != CommandResult::ok)
            continue;
        fallbacks->notes[fallbacks->count++] = ladder.notes[rung];
    }
    if (fallbacks->count > 0) return fallbacks;
    delete fallbacks;
    return nullptr;
}

// Not inlined into Begin: the ladder is on the stack only while it is
// built. The first rung whose command fits goes into `command`, and the
// rest into the block left in `*fallbacks`. -1 when none fits.
[[gnu::noinline]] int build_commands(const DecoderRequest& request, DecoderCommand* command,
                                     std::unique_ptr<FallbackCommands>* fallbacks) noexcept {
    const FallbackLadder ladder = fallback_ladder(request);
    int first = 0;
    while (first < ladder.count && build_decoder_command(ladder.rungs[first], command) != CommandResult::ok)
        ++first;
    if (first == ladder.count) return -1;
    fallbacks->reset(fallbacks_for(ladder, first, command));
    return first;
}

// Starts the decoder of `command` on `pipe`'s write end. Should it fail,
// the pipe's ends are closed first, then the host's log hears why. Not
// inlined: the failure and its texts are on the stack only while a
// decoder starts, never beside the clip's header being read.
[[gnu::noinline]] bool start_decoder(const DecoderCommand& command, const process::Pipe& pipe,
                                     process::ErrorOutput errors, process::Child* child) noexcept {
    process::StartFailure failure;
    if (process::start_child(command_line(command), pipe.write_end, errors, child, &failure)) return true;
    process::close_pipe_end(pipe.read_end);
    process::close_pipe_end(pipe.write_end);
    log_start_failure(command.executable, failure);
    return false;
}

}  // namespace

StatusCode begin_session(const char* path, int32_t width, int32_t height, float fps,
                         const ParamValue* values, int32_t count, Session** out) noexcept {
    if (path == nullptr || width <= 0 || height <= 0 || out == nullptr)
        return fail(STATUS_BAD_ARGUMENT, text::kBadArguments);
    *out = nullptr;

    // What the clip's header tells: the command decides what to ask of
    // FFmpeg for it (a GIF's square pixels, the video track shown, libvpx
    // for VP8/VP9 alpha, the conversion of HDR and wide-gamut colours).
    // The fallbacks are handed to the session once it exists; freed on
    // every way out before.
    DecoderCommand command;
    std::unique_ptr<FallbackCommands> fallbacks;
    const int first = build_commands({path, width, height, fps, values, count, inspect_clip_file(path)}, &command,
                                     &fallbacks);
    if (first < 0) return fail(STATUS_BAD_ARGUMENT, text::kBadArguments);

    // From here to closing our copy of the write end, any process the host
    // starts with inheritance on could take that end: keep it short.
    // The read end is born private (not inheritable, close-on-exec).
    process::Pipe pipe;
    if (!process::create_pipe(&pipe)) return fail(STATUS_PIPE_FAILED, text::kPipeFailed);

    process::Child child;
    if (!start_decoder(command, pipe, process::ErrorOutput::host, &child))
        return fail(STATUS_START_FAILED, text::kStartFailed);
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
    session->padded_block = nullptr;
    session->padded_block_tried = false;
    session->fallbacks = fallbacks.release();
    session->fallback_note = nullptr;

    log_to_host("ffmpeg started (import)");
    if (first > 0) log_to_host(kNoRoomNote);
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
// error or is killed. A decoder still running after the grace period, or
// whose status went elsewhere, is taken at its stream's word.
StatusCode end_at_frame_boundary(Session* session) noexcept {
    const process::Exit exit = process::wait_for_exit(&session->process, process::kExitGraceMilliseconds);
    if (exit == process::Exit::failed || exit == process::Exit::killed)
        return end_stream(session, STATUS_TRUNCATED_FRAME, text::kDecoderFailed);
    return end_stream(session, STATUS_END_OF_STREAM, nullptr);
}

// The first byte of the stream: whichever decoder gave it works, and the
// fallbacks are no longer needed. If it was a fallback, the host hears
// what the clip goes without.
void settle_fallbacks(Session* session) noexcept {
    delete std::exchange(session->fallbacks, nullptr);
    if (session->fallback_note != nullptr) log_to_host(std::exchange(session->fallback_note, nullptr));
}

// Before the first byte: a decoder that gave up (exited with an error) was
// most likely refused what the header chose for it (an FFmpeg built
// without libvpx or without zscale, say, or zscale refusing the clip's
// first frame). The next command of the ladder starts in its place, each
// once, on a pipe of its own; the refused decoder's pipe and process are
// let go only once it runs, so a session whose fallback cannot start still
// holds what End expects. Its standard error goes nowhere: for a clip that
// is merely damaged it would print the first decoder's errors again.
//
// A decoder killed by a signal (out of memory, say) or by a crash was not
// refused: that is a failure like any other. Where the exit cannot be
// known (a host that reaps every child), it is taken as a refusal: a clip
// with really no frames then costs more empty starts.
bool started_fallback(Session* session) noexcept {
    FallbackCommands* fallbacks = session->fallbacks;
    if (fallbacks == nullptr || fallbacks->next == fallbacks->count) return false;
    const process::Exit exit = process::wait_for_exit(&session->process, process::kExitGraceMilliseconds);
    if (exit != process::Exit::failed && exit != process::Exit::unknown) {
        delete std::exchange(session->fallbacks, nullptr);
        return false;
    }
    // Whatever happens now, this command is not tried again.
    const int rung = fallbacks->next++;
    process::Pipe pipe;
    if (!process::create_pipe(&pipe)) return false;
    process::Child child;
    if (!start_decoder(fallbacks->commands[rung], pipe, process::ErrorOutput::discarded, &child)) return false;
    process::close_pipe_end(pipe.write_end);
    process::close_pipe_end(session->pipe);
    process::release_child(&session->process);
    session->process = child;
    session->pipe = pipe.read_end;
    session->fallback_note = fallbacks->notes[rung];
    return true;
}

// One read into `spans`: STATUS_OK with the bytes in `*got`, or the answer
// that ends the stream. `frame_started`: bytes of this frame came before.
StatusCode read_some(Session* session, const process::RowSpan* spans, int count, bool frame_started,
                     std::size_t* got) noexcept {
    for (;;) {
        const process::ReadResult read = process::read_pipe_into(session->pipe, &session->process, spans, count);
        if (read.outcome == process::ReadOutcome::failed)
            return end_stream(session, STATUS_TRUNCATED_FRAME, text::kReadFailed);
        if (read.outcome == process::ReadOutcome::data) {
            if (session->fallbacks != nullptr || session->fallback_note != nullptr) settle_fallbacks(session);
            *got = read.bytes;
            return STATUS_OK;
        }
        if (frame_started) return end_stream(session, STATUS_TRUNCATED_FRAME, text::kTruncatedFrame);
        if (!started_fallback(session)) return end_at_frame_boundary(session);
    }
}

// Fills `size` bytes at `data` with the stream's next bytes, one span per
// read (one ReadFile on Windows), repeated until it is full. `*filled`
// counts what arrived, also when the stream ends first.
StatusCode fill_span(Session* session, unsigned char* data, std::size_t size, bool frame_started,
                     std::size_t* filled) noexcept {
    while (*filled < size) {
        const process::RowSpan span{data + *filled, size - *filled};
        std::size_t got = 0;
        const StatusCode status = read_some(session, &span, 1, frame_started || *filled > 0, &got);
        if (status != STATUS_OK) return status;
        *filled += got;
    }
    return STATUS_OK;
}

// Rows that follow each other in memory: the frame is one span.
StatusCode read_contiguous(Session* session, const FrameBuffer* frame, std::size_t row_bytes) noexcept {
    std::size_t filled = 0;
    return fill_span(session, frame->pixels, row_bytes * static_cast<std::size_t>(session->height), false, &filled);
}

// Rows packed bottom-up: blocks of rows, each read as one span and then
// put in row order (bottom_up_blocks.h).
StatusCode read_bottom_up(Session* session, const FrameBuffer* frame, std::size_t row_bytes) noexcept {
    const int32_t block_rows = rows_per_block(row_bytes);
    for (int32_t row = 0; row < session->height; row += block_rows) {
        const int32_t rows = std::min(block_rows, session->height - row);
        // The block's lowest address is the destination of its last row.
        unsigned char* block = row_start(frame, row + rows - 1);
        std::size_t filled = 0;
        const StatusCode status =
            fill_span(session, block, static_cast<std::size_t>(rows) * row_bytes, row > 0, &filled);
        // Also after a cut: the rows that came whole, and the first bytes
        // of the one cut, then stand where they belong. Nothing that came
        // means nothing is moved, so a clean end leaves the buffer alone.
        if (filled > 0) reverse_rows(block, rows, row_bytes);
        if (status != STATUS_OK) return status;
    }
    return STATUS_OK;
}

// The session's block for padded rows, allocated on its first padded
// frame and kept until End. Null when the block would save no read (a row
// nearly fills it) or cannot be had: those rows are read straight into
// place, which is slower but just as exact.
unsigned char* padded_block(Session* session, std::size_t row_bytes) noexcept {
    if (!session->padded_block_tried) {
        session->padded_block_tried = true;
        const std::size_t bytes = padded_block_bytes(row_bytes, session->height);
        if (bytes > 0) session->padded_block = new (std::nothrow) unsigned char[bytes];
    }
    return session->padded_block;
}

// Rows with gaps between them, through the session's block: each read asks
// for what the frame still misses, up to the block, and its bytes go to
// their rows at once, so a cut leaves whatever came in its place.
StatusCode read_padded(Session* session, const FrameBuffer* frame, std::size_t row_bytes,
                       unsigned char* block) noexcept {
    const std::size_t block_bytes = padded_block_bytes(row_bytes, session->height);
    const std::size_t frame_bytes = row_bytes * static_cast<std::size_t>(session->height);
    std::size_t placed = 0;
    while (placed < frame_bytes) {
        const process::RowSpan span{block, std::min(block_bytes, frame_bytes - placed)};
        std::size_t got = 0;
        const StatusCode status = read_some(session, &span, 1, placed > 0, &got);
        if (status != STATUS_OK) return status;
        place_in_rows(frame, row_bytes, placed, block, got);
        placed += got;
    }
    return STATUS_OK;
}

// Overlapping rows, padded rows on POSIX, and padded rows without a
// block: the rest of the current row, then the whole rows after it, so the
// gaps stay untouched. POSIX scatters one readv over up to 64 of them;
// Windows reads row by row.
StatusCode read_rows(Session* session, const FrameBuffer* frame, std::size_t row_bytes) noexcept {
    int32_t row = 0;
    std::size_t filled = 0;  // bytes already in `row`
    while (row < session->height) {
        process::RowSpan spans[process::kMaxRowsPerRead];
        int count = 0;
        spans[count++] = {row_start(frame, row) + filled, row_bytes - filled};
        for (int32_t next = row + 1; next < session->height && count < process::kMaxRowsPerRead; ++next)
            spans[count++] = {row_start(frame, next), row_bytes};
        std::size_t got = 0;
        const StatusCode status = read_some(session, spans, count, row > 0 || filled > 0, &got);
        if (status != STATUS_OK) return status;
        filled += got;
        row += static_cast<int32_t>(filled / row_bytes);
        filled %= row_bytes;
    }
    return STATUS_OK;
}

// Straight into the host's rows, in stream order. A read never asks for
// more than this frame still misses, so the next frame stays in the pipe.
StatusCode read_into(Session* session, const FrameBuffer* frame) noexcept {
    const std::size_t row_bytes = static_cast<std::size_t>(session->width) * 4;
    const std::int64_t stride = frame->stride;
    if (stride == static_cast<std::int64_t>(row_bytes)) return read_contiguous(session, frame, row_bytes);
    if (stride == -static_cast<std::int64_t>(row_bytes)) return read_bottom_up(session, frame, row_bytes);
    if (kPaddedRowsThroughBlock &&
        (stride > static_cast<std::int64_t>(row_bytes) || stride < -static_cast<std::int64_t>(row_bytes))) {
        if (unsigned char* block = padded_block(session, row_bytes)) return read_padded(session, frame, row_bytes, block);
    }
    return read_rows(session, frame, row_bytes);
}

}  // namespace

StatusCode read_frame(Session* session, const FrameBuffer* frame) noexcept {
    if (session == nullptr || frame == nullptr || frame->pixels == nullptr)
        return fail(STATUS_BAD_ARGUMENT, text::kBadSessionOrFrame);
    // Checked before any read, so a wrong buffer consumes nothing.
    if (frame->width != session->width || frame->height != session->height)
        return fail(STATUS_SIZE_MISMATCH, text::kSizeMismatch);
    if (session->ended != STATUS_OK) return stream_over(session);
    return read_into(session, frame);
}

void end_session(Session* session) noexcept {
    if (session == nullptr) return;
    // A decoder still writing fails on its next write and exits.
    process::close_pipe_end(session->pipe);
    // A decoder that ReadFrame already saw exit is not waited for again.
    if (process::wait_for_exit(&session->process, process::kExitGraceMilliseconds) == process::Exit::running)
        process::terminate_child(&session->process);
    process::release_child(&session->process);
    delete[] session->padded_block;
    delete session->fallbacks;
    delete session;
}

}  // namespace ffmpeg_import
