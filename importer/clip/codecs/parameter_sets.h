// The parameter sets of an H.264 or HEVC stream as its decoder holds them:
// each sequence parameter set's colour by its id, and the id of the SPS
// each picture parameter set names. The configuration record's sets come
// first, the first access unit's after them, each replacing one of the
// same id, as in FFmpeg's decoders; the first slice then names the PPS,
// and through it the SPS, whose colour the first frame carries.
#pragma once

#include <cstdint>

#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// One SPS as read: its id, and the colour its VUI gives (HEVC's range
// included). Not valid when cut, damaged or of a syntax not read; its id
// may be known all the same.
struct SpsColour {
    bool id_read = false;
    std::uint8_t id = 0;
    bool valid = false;
    StreamColour colour;
};

// One PPS: its id and its SPS's.
struct PpsLink {
    bool valid = false;
    std::uint8_t id = 0;
    std::uint8_t sps_id = 0;
};

class ParameterSets {
public:
    // H.264's ids: up to 31 for an SPS, 255 for a PPS (HEVC's: 15 and 63).
    static constexpr int kSpsIds = 32;
    static constexpr int kPpsIds = 256;

    // An SPS that could not be read still counts: the colour of its id is
    // unknown from then on, and of every id where its own is unknown.
    void add_sps(const SpsColour& sps) noexcept;
    void add_pps(const PpsLink& pps) noexcept;

    // The colour of the SPS that the PPS `pps_id` names; false when either
    // is missing or was not read.
    bool colour_of_pps(std::uint32_t pps_id, StreamColour* colour) const noexcept;

    // The colour every SPS held agrees on; false when there is none, one
    // was not read, or two differ.
    bool agreed_colour(StreamColour* colour) const noexcept;

private:
    enum class Held : std::uint8_t { none, read, unread };
    Held sps_held_[kSpsIds] = {};
    StreamColour sps_[kSpsIds] = {};
    bool unread_id_ = false;
    std::uint8_t pps_sps_[kPpsIds] = {};  // the SPS id + 1; 0: no PPS of this id
};

bool same_colour(const StreamColour& a, const StreamColour& b) noexcept;

}  // namespace ffmpeg_import
