// Starting sessions against the fake decoder: scenario files, setting
// values laid out as a host lays them out, and the pattern check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"

namespace test_support {

// The fake decoder, built next to the test executable.
std::string fake_decoder_path();

// Writes a scenario (see tools/fake_decoder) and returns its path, which
// the session passes to the decoder as the clip.
std::string scenario(const std::string& text);

// Begin with the fake decoder playing `script` at width x height: the
// session, or null (and a failed expectation naming the last error).
Session* begin_scenario(const std::string& script, int width, int height);

// The two setting values in descriptor order: start, then decoder path.
struct Settings {
    ParamValue values[2];
    explicit Settings(const std::string& decoder, double start = 0.0);
};

// A frame buffer with its own pixel memory; `stride` may be negative or
// larger than a row, `guard` bytes around it stay 0xEE unless overwritten.
struct Frame {
    std::vector<std::uint8_t> memory;
    FrameBuffer buffer{};
    Frame(int width, int height, int stride = 0);
    // Row r as the host sees it.
    const std::uint8_t* row(int r) const { return buffer.pixels + static_cast<std::ptrdiff_t>(buffer.stride) * r; }
    // True when every row holds `frame_index` of the pattern with `seed`.
    bool holds_pattern(unsigned seed, unsigned frame_index) const;
    // True when every byte outside the rows still holds the fill value.
    bool gaps_untouched() const;
};

// Reads `frames` frames into `frame`, each of which must arrive whole as
// frame i of the pattern with `seed`, with nothing outside its rows
// written; then the stream's clean end, which must leave the last frame
// and the gaps as they were. The session stays open.
void expect_whole_frames_then_clean_end(Session* session, Frame& frame, unsigned seed, unsigned frames);

}  // namespace test_support
