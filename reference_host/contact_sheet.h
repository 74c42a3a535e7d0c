// A contact sheet: a grid of frames evenly spaced over the whole clip.
//
// The number of frames is known only at the end, so the sheet keeps a
// bounded set of candidates: every `stride`-th frame, at most four times as
// many as there are tiles, plus the latest frame. When the set is full,
// every other candidate is dropped and the stride doubles. At the end each
// tile takes the candidate nearest its even share of the clip, which is
// never further off than a quarter of a tile's spacing (or half a frame,
// on short clips). Memory stays at
// (4 x tiles + 1) frames however long the clip is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace import_clip {

class ContactSheet {
public:
    // Transparent space between tiles, in pixels.
    static constexpr int kGap = 8;
    static constexpr std::size_t kCandidatesPerTile = 4;

    ContactSheet(int frame_width, int frame_height, int columns, int rows);

    // Bytes the sheet may hold at most for these dimensions.
    static std::size_t memory_needed(int frame_width, int frame_height, int columns, int rows);

    // Offers the next frame of the clip (tightly packed RGBA rows).
    void add(const std::uint8_t* pixels);

    long frames() const { return frames_; }

    // The frame index shown in each tile, in tile order; fewer than the
    // tiles when the clip is shorter.
    std::vector<long> chosen_frames() const;

    int width() const { return columns_ * frame_width_ + (columns_ - 1) * kGap; }
    int height() const { return rows_ * frame_height_ + (rows_ - 1) * kGap; }

    // The sheet's RGBA pixels, width() x height(), rows packed; empty tiles
    // and the gaps are transparent.
    std::vector<std::uint8_t> compose() const;

private:
    struct Candidate {
        long index = -1;
        std::vector<std::uint8_t> pixels;
    };

    std::size_t tile_count() const { return static_cast<std::size_t>(columns_) * rows_; }
    std::size_t capacity() const { return kCandidatesPerTile * tile_count(); }
    std::size_t frame_bytes() const { return static_cast<std::size_t>(frame_width_) * frame_height_ * 4; }
    void drop_every_other_candidate();
    const Candidate& nearest_candidate(double target) const;

    int frame_width_;
    int frame_height_;
    int columns_;
    int rows_;
    long frames_ = 0;
    long stride_ = 1;
    std::vector<Candidate> candidates_;           // indices 0, stride, 2 x stride, ...
    std::vector<std::vector<std::uint8_t>> spare_;  // buffers of dropped candidates, reused
    Candidate latest_;                             // the most recent frame
};

}  // namespace import_clip
