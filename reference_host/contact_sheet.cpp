/*
 * Keeps a bounded, evenly thinned sample of a streamed clip, then lays the chosen frames out as a
 * grid. add records every frame as latest_ and every stride-th one as a candidate, thinning the
 * set when it is full. chosen_frames and compose read that state only after the last add, giving
 * each tile the candidate nearest its share of the clip.
 */
#include "reference_host/contact_sheet.h"

#include <cmath>
#include <cstring>

namespace import_clip {

ContactSheet::ContactSheet(int frame_width, int frame_height, int columns, int rows)
    : frame_width_(frame_width), frame_height_(frame_height), columns_(columns), rows_(rows) {
    // Reserved to capacity: add thins the set before pushing past it, so the vector never
    // reallocates.
    candidates_.reserve(capacity());
}

std::size_t ContactSheet::memory_needed(int frame_width, int frame_height, int columns, int rows) {
    const std::size_t frame = static_cast<std::size_t>(frame_width) * frame_height * 4;
    const std::size_t tiles = static_cast<std::size_t>(columns) * rows;
    // The candidates and the latest frame, then the composed sheet.
    return (kCandidatesPerTile * tiles + 1) * frame + (tiles * frame * 5) / 4;
}

void ContactSheet::drop_every_other_candidate() {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < candidates_.size(); ++i) {
        if (i % 2 == 0) {
            // Compacts in place: with stride 1 and candidates 0..7, candidates 0, 2, 4 and 6 stay,
            // the others' buffers go to spare_, and stride becomes 2.
            if (kept != i) candidates_[kept] = std::move(candidates_[i]);
            ++kept;
        } else
            spare_.push_back(std::move(candidates_[i].pixels));
    }
    candidates_.resize(kept);
    stride_ *= 2;
}

void ContactSheet::add(const std::uint8_t* pixels) {
    const long index = frames_++;
    latest_.index = index;
    latest_.pixels.assign(pixels, pixels + frame_bytes());

    if (index % stride_ != 0) return;
    if (candidates_.size() == capacity()) {
        drop_every_other_candidate();
        // The stride may just have doubled, so the test repeats for this index.
        if (index % stride_ != 0) return;
    }
    Candidate candidate;
    candidate.index = index;
    // Reuses a dropped candidate's buffer instead of allocating a new one.
    if (!spare_.empty()) {
        candidate.pixels = std::move(spare_.back());
        spare_.pop_back();
    }
    candidate.pixels.assign(pixels, pixels + frame_bytes());
    candidates_.push_back(std::move(candidate));
}

const ContactSheet::Candidate& ContactSheet::nearest_candidate(double target) const {
    // Starts from the latest frame and switches only on a strictly smaller distance, so ties keep
    // the latest frame, then the earliest candidate.
    const Candidate* best = &latest_;
    double best_distance = std::fabs(static_cast<double>(latest_.index) - target);
    for (const Candidate& candidate : candidates_) {
        double distance = std::fabs(static_cast<double>(candidate.index) - target);
        if (distance < best_distance) {
            best = &candidate;
            best_distance = distance;
        }
    }
    return *best;
}

std::vector<long> ContactSheet::chosen_frames() const {
    std::vector<long> chosen;
    if (frames_ == 0) return chosen;
    const long tiles = static_cast<long>(tile_count());
    // With at most as many frames as tiles, the set never filled, so stride is still 1 and the
    // candidates are all the frames.
    if (frames_ <= tiles) {
        // Short clip: every frame is still a candidate.
        for (const Candidate& candidate : candidates_) chosen.push_back(candidate.index);
        return chosen;
    }
    // First and last frame of the clip, the rest evenly between.
    const double spacing = tiles > 1 ? static_cast<double>(frames_ - 1) / static_cast<double>(tiles - 1) : 0.0;
    for (long tile = 0; tile < tiles; ++tile) chosen.push_back(nearest_candidate(spacing * tile).index);
    return chosen;
}

std::vector<std::uint8_t> ContactSheet::compose() const {
    const std::size_t sheet_row = static_cast<std::size_t>(width()) * 4;
    const std::size_t frame_row = static_cast<std::size_t>(frame_width_) * 4;
    // Zero-filled, so gaps and unused tiles stay at alpha 0.
    std::vector<std::uint8_t> sheet(sheet_row * static_cast<std::size_t>(height()), 0);

    const std::vector<long> chosen = chosen_frames();
    for (std::size_t tile = 0; tile < chosen.size(); ++tile) {
        // The chosen index is an exact candidate index, so this lookup finds its pixels at
        // distance zero.
        const Candidate& frame = nearest_candidate(static_cast<double>(chosen[tile]));
        // left is a byte offset within a sheet row and top a row count; each steps by one tile
        // plus kGap pixels.
        const std::size_t left = (tile % columns_) * static_cast<std::size_t>(frame_width_ + kGap) * 4;
        const std::size_t top = (tile / columns_) * static_cast<std::size_t>(frame_height_ + kGap);
        for (int row = 0; row < frame_height_; ++row)
            std::memcpy(sheet.data() + (top + row) * sheet_row + left, frame.pixels.data() + row * frame_row,
                        frame_row);
    }
    return sheet;
}

}  // namespace import_clip
