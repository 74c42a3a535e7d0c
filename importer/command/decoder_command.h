// Turns a clip request into the decoder's command line.
//
// The result carries the same tokens twice: as one command-line text (what
// CreateProcessA takes on Windows) and as an argv list (what posix_spawn
// takes). Both are built from the same fixed-size fields; the argv is never
// recovered by parsing the text, and nothing goes through a shell.
//
// Pure and allocation-free: every field lives inside DecoderCommand.
#pragma once

#include <cstddef>
#include <cstdint>

#include "abi/plugin_abi.h"
#include "importer/clip/clip_facts.h"
#include "importer/command/colour_conversion.h"
#include "importer/text/command_line_limits.h"

namespace ffmpeg_import {

inline constexpr std::size_t kExecutableCapacity = kProgramNameCapacity;
// The filter is at most 1173 characters (a PQ clip's conversion, both
// sizes 2147483647, fps near FLT_MAX, every code point of two digits, full
// range, its peak 10000 cd/m2; 357 for every other clip) and the seek text
// at most 48 (start near FLT_MAX): neither field can overflow.
inline constexpr std::size_t kFilterCapacity = 1200;
inline constexpr std::size_t kSeekCapacity = 64;
// "0:V:N" and "-c:v:N", N an int.
inline constexpr std::size_t kStreamTokenCapacity = 24;
inline constexpr std::size_t kCommandCapacity = kCommandLineCapacity;
inline constexpr std::size_t kMaxArguments = 20;  // including the closing null

inline constexpr char kDefaultDecoder[] = "ffmpeg";

// The arguments of Begin, already checked for null path and sizes <= 0,
// and what the clip's header told about it (clip/clip_facts.h).
struct DecoderRequest {
    const char* path;
    std::int32_t width;
    std::int32_t height;
    float fps;                      // <= 0 or NaN keeps the clip's timing
    const ParamValue* values;       // read by byte offset, see plugin_abi.h
    std::int32_t count;
    // What the clip's header told. The command decides from it what FFmpeg
    // is asked beyond the plain command: square pixels for a GIF, libvpx's
    // decoder for VP8/VP9 alpha, the conversion of HDR and wide-gamut
    // colours (colour_conversion.h). The defaults ask for nothing.
    ClipFacts clip = {};
    // Who describes the colours the header leaves unsaid: the frames, or,
    // for a start after zscale found the frames silent too, defaults.
    ColourGaps colour_gaps = ColourGaps::from_frames;
};

// The video decoder that reads the clip's alpha ("libvpx-vp9" for VP9, a
// constant text), or null for FFmpeg's own choice.
const char* video_decoder_for(const ClipFacts& clip) noexcept;

// Whether the command names the video stream it decodes (-map 0:V:N, N
// the clip's video_stream): where FFmpeg makes several of the file, and
// would pick one by its own rules. A file of one keeps FFmpeg's choice.
bool maps_video_stream(const ClipFacts& clip) noexcept;

enum class CommandResult {
    ok,
    // The request cannot be turned into a faithful command: values missing,
    // a text that does not fit its field (it is refused, never cut), or, on
    // Windows, a text that would break the command line's quoting.
    bad_arguments,
};

struct DecoderCommand {
    char executable[kExecutableCapacity];
    char filter[kFilterCapacity];
    char seek[kSeekCapacity];     // " -ss 1.500", or empty
    char mapped_stream[kStreamTokenCapacity];  // "0:V:1", or empty
    char decoder_option[kStreamTokenCapacity];  // "-c:v:1", or empty
    char path[kCommandCapacity];  // the clip's path, a copy of the request's
    char text[kCommandCapacity];  // the whole command line
    // argv for the POSIX layer: points into the fields above and at
    // constant tokens, so it lives as long as the command, not the request.
    const char* argv[kMaxArguments];
    int argc;

    DecoderCommand() = default;
    DecoderCommand(const DecoderCommand&) = delete;  // argv points into *this
    DecoderCommand& operator=(const DecoderCommand&) = delete;
};

CommandResult build_decoder_command(const DecoderRequest& request, DecoderCommand* command) noexcept;

}  // namespace ffmpeg_import
