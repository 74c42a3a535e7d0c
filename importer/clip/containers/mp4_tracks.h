// Which of an MP4 or MOV file's tracks FFmpeg makes video streams of, and
// which of them a player shows.
//
// FFmpeg makes a stream of every trak, in order. A stream is video when
// its handler (the mdia's hdlr) is vide, or, under a handler that is
// neither vide nor soun (auxv, pict, a handler of its own), when its first
// sample entry is of a video codec. A video track that a QuickTime chapter
// reference (tref/chap, the last such box read) names is a chapter image:
// an attached picture, no stream of the "V" specifier. Among the rest the
// track shown is the first enabled one (tkhd flag 1, FFmpeg's default
// disposition), else the first.
#pragma once

#include <cstdint>

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/containers/mp4_boxes.h"

namespace ffmpeg_import {

// Whether a sample entry of this type is a video codec's, to FFmpeg under a
// handler other than vide: the ISO family's video entries and the usual
// QuickTime ones. A type not known here is taken for data, never video.
bool is_video_sample_entry(std::uint32_t type) noexcept;

// What one trak tells of the stream FFmpeg makes of it.
struct TrakFacts {
    // tkhd's track_ID, or all ones where the trak has none (FFmpeg's -1).
    static constexpr std::uint32_t kNoId = 0xFFFFFFFF;
    std::uint32_t id = kNoId;
    bool enabled = false;  // tkhd's flag 1
    bool video = false;
    mp4::Box mdia;  // its media box, where it is video
    // Its tref's chap box, a list of track_IDs, where it has one.
    bool has_chapters = false;
    mp4::Box chapters;
};

// The trak's tkhd, tref and mdia: done when read, broken when a box on the
// way is damaged or too short for its fields, or the budget spent.
mp4::Walk read_trak(ClipBytes& clip, const mp4::Box& trak, TrakFacts* facts) noexcept;

// A video trak, as the choice needs it.
struct VideoTrak {
    std::uint32_t id = TrakFacts::kNoId;
    bool enabled = false;
    mp4::Box mdia;
};

// The video tracks of a file, in order, and the choice among them.
class VideoTracks {
public:
    // The first kMaxKept are kept; they hold the choice unless every one of
    // them is a chapter image, or disabled while one after them is enabled.
    static constexpr int kMaxKept = 8;
    // A chap box naming more tracks than this many bytes hold is not read.
    static constexpr std::uint64_t kMaxChapterBytes = 1024;

    // Adds a video trak; its index among the video traks.
    int add(const TrakFacts& trak) noexcept;
    // The last chap box read names the chapter tracks.
    void set_chapters(const mp4::Box& chapters) noexcept;

    int count() const noexcept { return count_; }
    // The kept trak `index` (< kMaxKept).
    const VideoTrak& trak(int index) const noexcept { return kept_[index]; }

    struct Choice {
        bool known = false;  // false: the choice cannot be made with certainty
        int index = 0;       // among the video traks, as add() counted them
        int stream = 0;      // among FFmpeg's "V" streams
        bool several = false;
    };
    // The track a player shows, once every trak is added.
    Choice choose(ClipBytes& clip) const noexcept;

private:
    VideoTrak kept_[kMaxKept];
    int count_ = 0;
    bool enabled_past_kept_ = false;
    bool has_chapters_ = false;
    mp4::Box chapters_;
};

}  // namespace ffmpeg_import
