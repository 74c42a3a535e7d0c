#include "importer/clip/codecs/parameter_sets.h"

namespace ffmpeg_import {

bool same_colour(const StreamColour& a, const StreamColour& b) noexcept {
    return a.described == b.described && a.primaries == b.primaries && a.transfer == b.transfer &&
           a.matrix == b.matrix && a.ranged == b.ranged && a.full_range == b.full_range &&
           a.range_implied == b.range_implied;
}

void ParameterSets::add_sps(const SpsColour& sps) noexcept {
    if (!sps.id_read || sps.id >= kSpsIds) {
        unread_id_ = true;
        return;
    }
    const Held held = sps.valid ? Held::read : Held::unread;
    // Another SPS of this id ends the PPSs that named it, as in FFmpeg,
    // which keeps them only where the new one is the same.
    if (sps_held_[sps.id] != Held::none && (held != sps_held_[sps.id] || !same_colour(sps.colour, sps_[sps.id]))) {
        for (std::uint8_t& named : pps_sps_)
            if (named == sps.id + 1) named = 0;
    }
    sps_held_[sps.id] = held;
    sps_[sps.id] = sps.colour;
}

void ParameterSets::add_pps(const PpsLink& pps) noexcept {
    // FFmpeg refuses a PPS whose SPS it does not hold, and keeps the one
    // it had.
    if (pps.valid && pps.sps_id < kSpsIds && sps_held_[pps.sps_id] != Held::none)
        pps_sps_[pps.id] = static_cast<std::uint8_t>(pps.sps_id + 1);
}

bool ParameterSets::colour_of_pps(std::uint32_t pps_id, StreamColour* colour) const noexcept {
    if (unread_id_ || pps_id >= kPpsIds || pps_sps_[pps_id] == 0) return false;
    const int sps_id = pps_sps_[pps_id] - 1;
    if (sps_id >= kSpsIds || sps_held_[sps_id] != Held::read) return false;
    *colour = sps_[sps_id];
    return true;
}

bool ParameterSets::agreed_colour(StreamColour* colour) const noexcept {
    if (unread_id_) return false;
    bool any = false;
    for (int id = 0; id < kSpsIds; ++id) {
        if (sps_held_[id] == Held::unread) return false;
        if (sps_held_[id] == Held::none) continue;
        if (any && !same_colour(sps_[id], *colour)) return false;
        *colour = sps_[id];
        any = true;
    }
    return any;
}

}  // namespace ffmpeg_import
