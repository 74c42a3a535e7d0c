// An encoded stream as a container's track holds it: where its parameter
// sets go (the codec's record, or only its samples: hev1/avc3, an av1C
// without configOBUs), and the in-stream messages a case adds to the
// record (HEVC's SEI arrays, av1C's configOBUs) or to the first sample.
#pragma once

#include <vector>

#include "tests/clip/against_ffmpeg/clip_layout.h"
#include "tests/clip/against_ffmpeg/encoded_streams.h"

namespace clip_vs_ffmpeg {

struct Packaging {
    bool parameter_sets_in_record = true;
    // SEI NAL units (HEVC) or metadata OBUs (AV1) in the record.
    std::vector<Bytes> record_messages;
    // SEI NAL units or metadata OBUs in the first access unit, before its
    // first picture.
    std::vector<Bytes> first_sample_messages;
};

// The track's samples, record and sample entry; the container's word and
// flags are left for the caller.
Track packaged_track(const EncodedStream& stream, const Packaging& packaging);

}  // namespace clip_vs_ffmpeg
