#include "importer/clip/inspect_clip.h"

#include "importer/clip/bytes/clip_file.h"
#include "importer/clip/containers/gif_header.h"
#include "importer/clip/containers/matroska_header.h"
#include "importer/clip/containers/mp4_header.h"
#include "importer/clip/frame_colour.h"

namespace ffmpeg_import {
ClipFacts inspect_clip(ClipSource& source) noexcept {
    ClipBytes clip(source);
    ClipFacts facts;
    facts.gif = read_gif_signature(clip);
    if (facts.gif) return facts;
    const MatroskaFacts matroska = read_matroska_header(clip);
    if (matroska.is_matroska) {
        facts.alpha = matroska.alpha;
        facts.colour = matroska.colour;
        facts.several_video_tracks = matroska.several_video_tracks;
        facts.video_stream = matroska.video_stream;
        facts.brightness = matroska.brightness;
    } else {
        const Mp4Facts mp4 = read_mp4_header(clip);
        facts.colour = mp4.colour;
        facts.several_video_tracks = mp4.several_video_tracks;
        facts.video_stream = mp4.video_stream;
        facts.brightness = mp4.brightness;
    }
    // HLG's peak is its nominal 1000 cd/m2; only PQ says its own.
    if (facts.colour.transfer == Colour::kPq) facts.peak = clip_peak(facts.brightness);
    return facts;
}

// Not inlined into Begin: the window is on the stack only while the header
// is read, never beside what starting FFmpeg needs.
[[gnu::noinline]] ClipFacts inspect_clip_file(const char* path) noexcept {
    ClipFile file(path);
    if (!file.is_open()) return {};
    return inspect_clip(file);
}

}  // namespace ffmpeg_import
