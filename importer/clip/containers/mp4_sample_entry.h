// What the first sample entry of an MP4 or MOV video track says, from its
// child boxes: the container's colour (colr: nclx, or QuickTime's nclc),
// the codec's configuration record (avcC, hvcC, av1C, vpcC: what the
// stream itself says), and the clip's brightness: MaxCLL (clli, or
// QuickTime's CoLL) and its mastering display's peak (mdcv, or QuickTime's
// SmDm).
//
// The children are all read, each by its size, as FFmpeg reads them: a
// child smaller than its header ends them, what came before it kept, and
// one that runs past the entry is cut at its end. A box this reader knows
// that is too short for its fields, or a second colr, leaves that part
// unknown. A configuration record larger than the window is read as far
// as the window holds it: whole NAL units count, a cut one ends it.
#pragma once

#include "importer/clip/bytes/clip_bytes.h"
#include "importer/clip/clip_facts.h"
#include "importer/clip/codecs/codec_configuration.h"
#include "importer/clip/containers/mp4_boxes.h"

namespace ffmpeg_import {

struct SampleEntryFacts {
    Colour container;  // from the one colr of type nclx or nclc
    VideoCodec codec = VideoCodec::other;
    mp4::Box configuration_box;       // the codec's configuration record, unread
    CodecConfiguration configuration;  // what read_configuration found in it
    Brightness brightness;             // from clli/CoLL and mdcv/SmDm
};

// The entry's children, from its first child box on: all but the codec's
// configuration record, which is only found. False when a child is damaged
// or the budget spent.
bool read_sample_entry(ClipBytes& clip, const mp4::Box& children, SampleEntryFacts* facts) noexcept;

// The codec's configuration record, once the walk over the moov is done: a
// record larger than the window moves it, and the walk's next headers
// would each cost a read again.
void read_configuration(ClipBytes& clip, SampleEntryFacts* facts) noexcept;

}  // namespace ffmpeg_import
