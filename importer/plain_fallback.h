// Choices made from a clip's header that a build of FFmpeg may lack: a
// video decoder (libvpx, for VP8/VP9 alpha) and a filter (zscale, which
// converts HDR and wide-gamut colours). A clip that needs one starts with
// it. Should that FFmpeg refuse it (it exits with an error before its
// first byte), the plain command, the one any FFmpeg runs, takes its place
// once, and the host's log says what the clip goes without. Another choice
// of the same kind adds what it drops to plain_request and its words to
// fallback_note, and takes the same path.
#pragma once

#include "importer/decoder_command.h"

namespace ffmpeg_import {

// The command a session falls back on, in a block of its own: only clips
// that make such a choice pay for it.
struct PlainFallback {
    DecoderCommand command;
    const char* note;  // for the host's log once the plain command delivers
};

// What the plain command leaves out of `request`, in plain words for the
// host's log (a constant text); null when the request makes no choice that
// an FFmpeg may lack, and needs no fallback.
const char* fallback_note(const DecoderRequest& request) noexcept;

// `request` without those choices: shorter, so it builds where it did.
DecoderRequest plain_request(DecoderRequest request) noexcept;

}  // namespace ffmpeg_import
