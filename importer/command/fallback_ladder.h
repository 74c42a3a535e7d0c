// The commands a clip may run, in order, when its header made choices that
// a build of FFmpeg, or the clip itself, may refuse: the video track a
// player shows named (-map), a video decoder (libvpx, for VP8/VP9 alpha)
// and the conversion of its colours (zscale). A clip that makes none has
// one command, as ever.
//
//   1. The command as the header asks for it.
//   2. Where the header leaves a colour unsaid and the frames turn out to
//      be silent too (zscale refuses their first frame): the same, with
//      defaults for what neither says (colour_conversion.h).
//   3. The plain command of the same track: no decoder and no conversion
//      asked for, the track still named. Whether it delivers tells a
//      refused decoder or conversion from a track that cannot be decoded.
//   4. Where the command names a track: FFmpeg's own choice, the command
//      1.1 ran for every clip but a transparent one. A track no command
//      naming it can decode (its codec missing from the build, say) still
//      leaves the clip the track FFmpeg picks, as 1.1 imported it.
//
// A command refused (it exits with an error before its first byte) gives
// way to the next, each tried once; the one that delivers tells the
// host's log what the clip goes without. A command whose path leaves no
// room for its choices is passed over when Begin builds it, and the host's
// log says so. So a clip that imports with the plain command imports,
// whatever its header asks for.
#pragma once

#include "importer/command/decoder_command.h"

namespace ffmpeg_import {

inline constexpr int kMaxRungs = 4;

struct FallbackLadder {
    DecoderRequest rungs[kMaxRungs];
    // For the host's log when that rung's command delivers after the one
    // before was refused (a constant text); null for the first.
    const char* notes[kMaxRungs];
    int count;
};

// The ladder for `request`, which is its first rung.
FallbackLadder fallback_ladder(const DecoderRequest& request) noexcept;

// For the host's log when the first rungs do not fit the command and a
// later one runs instead: the clip's path leaves no room for what its
// header asks.
extern const char* const kNoRoomNote;

// The commands a session falls back on, built, in a block of their own:
// only clips that make such choices pay for it.
struct FallbackCommands {
    DecoderCommand commands[kMaxRungs - 1];
    const char* notes[kMaxRungs - 1];
    int count = 0;
    int next = 0;  // the next one to start
};

}  // namespace ffmpeg_import
