// What an MP4 or QuickTime MOV header says about the video track a player
// shows.
//
// The reader walks the file's top-level boxes by their sizes from the start
// until it meets the moov box, jumping over the media data however large it
// is (phones, and FFmpeg's MP4 unless told to start fast, write the moov
// after gigabytes of mdat). Inside the moov it looks at every trak as
// FFmpeg makes a stream of it (mp4_tracks.h): its header (enabled, its ID),
// its chapter reference and its handler. Of the video track shown (the
// first enabled one, else the first) it follows one path: its sample
// description, the first sample entry and that entry's colr box. It reads
// the headers of the boxes it passes and the few bytes of those on its
// path: never a sample table, never the file whole.
//
// Whatever cannot be read with certainty, a box cut by the end of the file
// or of its parent, a size smaller than its header, a header damaged or
// hostile, says nothing: the clip keeps the command it has always had.
#pragma once

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/clip_facts.h"

namespace ffmpeg_import {

struct Mp4Facts {
    // The colour the track's frames carry: what its stream says (its
    // codec configuration: avcC, hvcC, av1C, vpcC, and where that leaves
    // it unknown its first sample), and where that says
    // nothing, the colr box of its first sample entry whose colour_type is
    // nclx (ISO) or nclc (QuickTime, which says nothing of the range);
    // none when there are two.
    Colour colour;
    // Its brightness, MaxCLL and the mastering peak each on its own: what
    // the stream's messages say (an hvcC's SEI, the first sample's SEI or
    // metadata OBUs), else clli/CoLL and mdcv/SmDm.
    Brightness brightness;
    // Its first sample was read: the only bytes read outside the moov and
    // the boxes before it, where its record left what its first frame
    // carries unknown.
    bool first_sample_read = false;
    // FFmpeg makes more video streams of the file than that one (chapter
    // images aside), or the traks after it cannot all be read. FFmpeg makes
    // a stream of each trak, in order; a cover image (covr) is no trak.
    bool several_video_tracks = false;
    // The track's index among those video streams.
    int video_stream = 0;
};

// Nothing known for a file that does not begin as an MP4 or MOV file does.
Mp4Facts read_mp4_header(ClipBytes& clip) noexcept;

}  // namespace ffmpeg_import
