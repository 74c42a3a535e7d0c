// What the real-FFmpeg tests share: making clips with the decoder under
// test, importing one through the plug-in, running the plug-in's command
// directly, and looking at the picture inside a frame.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/real_ffmpeg/decoder_program.h"
#include "tests/support/fake_decoder_run.h"

namespace real_ffmpeg {

// `name` in the test's own temporary folder.
std::string clip_path(const std::string& name);

// Makes `path` from a lavfi `source` with the output options `codec`, with
// the decoder under test. Fails the test on an error.
void make_clip(const std::string& source, const std::vector<std::string>& codec, const std::string& path);

// A frame's rows packed top row first, as the decoder writes them.
struct PackedFrame {
    int width = 0;
    int height = 0;
    std::string bytes;
    const std::uint8_t* pixel(int x, int y) const {
        return reinterpret_cast<const std::uint8_t*>(bytes.data()) + (static_cast<std::size_t>(y) * width + x) * 4;
    }
};

// Every frame of one import, packed one after the other, and how it ended.
struct Import {
    StatusCode begun = -1;
    StatusCode end = -1;
    int frames = 0;
    std::string bytes;
    PackedFrame first;
};
Import import_clip(const std::string& path, int width, int height, float fps = 0.0f,
                   const std::string& decoder = "");

// The -vf the plug-in gives FFmpeg for this box and rate: the fit from the
// display aspect, then the square fit (alone for a GIF), then the pad.
std::string plugin_filter(int width, int height, float fps, bool gif = false);

// The filter a plain fit gives: scale with force_original_aspect_ratio=
// decrease, then the pad. Square pixels must give its bytes exactly.
std::string plain_fit_filter(int width, int height, float fps);

// Runs the decoder on `clip` with `filter` (and `input_options` before -i)
// as the plug-in runs it, standard output kept.
DecoderRun run_with_filter(const std::string& clip, const std::string& filter,
                           const std::vector<std::string>& input_options = {});

// The command a clip gets, as the fake decoder records it: a copy of the
// real clip with a scenario line after its last byte (the fake decoder
// passes over the clip's own bytes). The copy's path reads "CLIP".
std::string recorded_command(const std::string& real_clip, int width, int height);

// The command of a clip whose header says nothing that changes it.
std::string plain_command(int width, int height);

// The most bytes the path of a copy of `real_clip` may have for its
// command, as the plug-in builds it with the decoder under test, to fit.
std::size_t converting_path_room(const std::string& real_clip, int width, int height);

// The frame's rows as the decoder wrote them: top row first, no padding.
std::string packed(const test_support::Frame& frame);

// The picture inside a frame: the box around every pixel that is not fully
// transparent, and whether every pixel inside it is opaque.
struct Picture {
    int left = 0, top = 0, width = 0, height = 0;
    bool solid = false;
};
Picture picture_in(const PackedFrame& frame);

}  // namespace real_ffmpeg
