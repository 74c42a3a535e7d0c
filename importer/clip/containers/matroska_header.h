// What a Matroska or WebM header says about the video track a player
// shows: its alpha and its colour.
//
// The reader walks the Segment's top-level elements by their sizes from the
// start of the file until it has read the whole Tracks element, whatever
// lies before it (a SeekHead, Info, a Void kept for the Cues, Chapters,
// attachments, tags) and whatever follows it. Where the walk cannot reach
// the Tracks (an element of unknown size, the first Cluster before them),
// it reads them where the SeekHead says they are: one more bounded read,
// never the file whole.
//
// Whatever cannot be read with certainty, a header cut, damaged, repeated
// where it must be single or hostile, and a Tracks element that the end of
// the file cuts, says nothing: the clip keeps the command it has always had.
#pragma once

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/clip_facts.h"

namespace ffmpeg_import {

struct MatroskaFacts {
    // The EBML header's DocType is "matroska" or "webm".
    bool is_matroska = false;
    // The video track a player shows: of the TrackEntries FFmpeg makes a
    // video stream of (TrackType 1, a CodecID beginning with V), the first
    // flagged default, else the first. VP8 or VP9 with AlphaMode 1. FFmpeg
    // may pick another video stream of the file, so the decoder chosen for
    // it must be asked for that stream only (-c:v:N).
    AlphaCodec alpha = AlphaCodec::none;
    // The colour that track's frames carry: what its stream says (its
    // CodecPrivate: an avcC, hvcC or av1C record, and where that leaves it
    // unknown, its first frame, the first block of the track), and where
    // that says nothing, the Colour element of its Video element.
    Colour colour;
    // Its brightness, MaxCLL and the mastering peak each on its own: what
    // the stream's messages say (an hvcC's SEI, the first frame's SEI or
    // metadata OBUs), else the Colour element's MaxCLL and
    // MasteringMetadata's LuminanceMax.
    Brightness brightness;
    // FFmpeg makes more video streams of the TrackEntries than that one:
    // one of each, in order, and of attachments (cover images) only after
    // them.
    bool several_video_tracks = false;
    // The track's index among those video streams.
    int video_stream = 0;
};

// Nothing known for a file that is not Matroska (its EBML header's DocType
// "matroska" or "webm").
MatroskaFacts read_matroska_header(ClipBytes& clip) noexcept;

}  // namespace ffmpeg_import
