/*
 * Turns an encoded stream's access units into a track's samples, codec record and sample-entry
 * name, choosing the path by codec: H.264 and HEVC go through nal_track, AV1 through av1_track,
 * and any other codec keeps each access unit's first element as its sample under vp09. Packaging
 * decides whether parameter sets move out of the samples into the record, and whether the messages
 * it holds go into the record or into the first sample. Codec and frame size are set last, and
 * everything else in Track is left to the caller.
 */
#include "tests/clip/against_ffmpeg/track_packaging.h"

#include "tests/clip/codecs/codec_records.h"

namespace clip_vs_ffmpeg {
namespace {

using test_support::be;
using test_support::joined;

// Parameter sets are SPS 7 and PPS 8 for H.264, and VPS, SPS and PPS 32 to 34 for HEVC. Pictures
// are H.264 slice types 1 to 5, or any HEVC type below 32.
bool parameter_set(VideoCodec codec, int type) {
    return codec == VideoCodec::h264 ? type == 7 || type == 8 : type >= 32 && type <= 34;
}
bool picture(VideoCodec codec, int type) { return codec == VideoCodec::h264 ? type >= 1 && type <= 5 : type < 32; }

// A NAL unit's payload without its emulation prevention bytes.
Bytes unescaped(const Bytes& nal) {
    // Drops each 0x03 that follows two or more zeros and restarts the count, so 00 00 03 01
    // becomes 00 00 01.
    Bytes out;
    int zeros = 0;
    for (unsigned char byte : nal) {
        if (zeros >= 2 && byte == 3) {
            zeros = 0;
            continue;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return out;
}

// avcC: version 1, the SPS's profile, constraints and level, NAL units of
// 4 bytes' size, its SPSs and PPSs.
Bytes avcc(const std::vector<Bytes>& sps, const std::vector<Bytes>& pps) {
    // Bytes 1 to 3 of the first SPS, after its NAL header, give the profile, constraints and
    // level; without an SPS, a placeholder gives 66, 0 and 10. 0xFF sets 4-byte lengths, and the
    // SPS count fills the low five bits of the next byte.
    const Bytes first = sps.empty() ? Bytes{0x67, 66, 0, 10} : sps.front();
    Bytes record = {1, first[1], first[2], first[3], 0xFF, static_cast<unsigned char>(0xE0 | sps.size())};
    for (const Bytes& nal : sps) record = joined({record, be(nal.size(), 2), nal});
    record.push_back(static_cast<unsigned char>(pps.size()));
    for (const Bytes& nal : pps) record = joined({record, be(nal.size(), 2), nal});
    return record;
}

// hvcC: version 1, the SPS's profile_tier_level as the record repeats it,
// 4:2:0 of 8 bits, NAL units of 4 bytes' size, then an array per type.
Bytes hvcc(const std::vector<Bytes>& units, bool complete) {
    // The profile defaults to byte 1 followed by zeros. An SPS's RBSP holds these 12 bytes at
    // positions 3 to 14, after the two-byte NAL header and one byte of IDs and sub-layer count.
    // The last SPS of at least 15 bytes wins.
    Bytes profile(12, 0);
    profile[0] = 1;  // Main
    for (const Bytes& nal : units) {
        if (nal_type(VideoCodec::hevc, nal) != 33) continue;
        const Bytes rbsp = unescaped(nal);
        if (rbsp.size() >= 15) profile.assign(rbsp.begin() + 3, rbsp.begin() + 15);
    }
    // Fixed fields follow: no segmentation or parallelism, 4:2:0, 8-bit luma and chroma, no frame
    // rate, one nested temporal layer, and 4-byte lengths.
    Bytes record = joined({{1}, profile, {0xF0, 0x00, 0xFC, 0xFD, 0xF8, 0xF8, 0x00, 0x00, 0x0F}});
    // Arrays come in the order each NAL type first appears.
    std::vector<int> types;
    for (const Bytes& nal : units) {
        const int type = nal_type(VideoCodec::hevc, nal);
        bool seen = false;
        for (int t : types) seen = seen || t == type;
        if (!seen) types.push_back(type);
    }
    record.push_back(static_cast<unsigned char>(types.size()));
    for (int type : types) {
        Bytes array;
        int count = 0;
        for (const Bytes& nal : units) {
            if (nal_type(VideoCodec::hevc, nal) != type) continue;
            array = joined({array, be(nal.size(), 2), nal});
            ++count;
        }
        // Each array's header byte carries the completeness bit when `complete` is set.
        record = joined({record,
                         {static_cast<unsigned char>((complete ? 0x80 : 0) | type)},
                         be(static_cast<std::uint64_t>(count), 2),
                         array});
    }
    return record;
}

Track nal_track(const EncodedStream& stream, const Packaging& packaging) {
    const VideoCodec codec = stream.codec;
    Track track;
    std::vector<Bytes> sets;
    for (const Bytes& nal : stream.access_units.front())
        if (parameter_set(codec, nal_type(codec, nal))) sets.push_back(nal);
    for (std::size_t unit = 0; unit < stream.access_units.size(); ++unit) {
        Bytes sample;
        // Messages go only into the first access unit, once, just before its first picture NAL
        // unit; if that unit has no picture, they are never placed. Parameter sets that go in the
        // record are left out of every sample.
        bool placed = unit != 0;
        for (const Bytes& nal : stream.access_units[unit]) {
            const int type = nal_type(codec, nal);
            if (parameter_set(codec, type) && packaging.parameter_sets_in_record) continue;
            if (!placed && picture(codec, type)) {
                for (const Bytes& message : packaging.first_sample_messages)
                    sample = joined({sample, be(message.size(), 4), message});
                placed = true;
            }
            sample = joined({sample, be(nal.size(), 4), nal});
        }
        track.samples.push_back(sample);
    }
    const std::vector<Bytes> in_record = packaging.parameter_sets_in_record ? sets : std::vector<Bytes>{};
    if (codec == VideoCodec::h264) {
        std::vector<Bytes> sps, pps;
        for (const Bytes& nal : in_record) (nal_type(codec, nal) == 7 ? sps : pps).push_back(nal);
        // The profile of the stream's SPS even when the record holds none.
        const Bytes profile_from = sets.empty() ? Bytes{} : sets.front();
        track.record = avcc(sps, pps);
        if (sps.empty() && profile_from.size() >= 4)
            for (int i = 1; i <= 3; ++i)
                track.record[static_cast<std::size_t>(i)] = profile_from[static_cast<std::size_t>(i)];
        track.sample_entry = packaging.parameter_sets_in_record ? "avc1" : "avc3";
    } else {
        // SEI messages join the record's arrays. Without an SPS among them, hvcc keeps its default
        // profile.
        std::vector<Bytes> units = in_record;
        units.insert(units.end(), packaging.record_messages.begin(), packaging.record_messages.end());
        track.record = hvcc(units, packaging.parameter_sets_in_record);
        track.sample_entry = packaging.parameter_sets_in_record ? "hvc1" : "hev1";
    }
    return track;
}

Track av1_track(const EncodedStream& stream, const Packaging& packaging) {
    Track track;
    Bytes sequence_header;
    for (std::size_t unit = 0; unit < stream.access_units.size(); ++unit) {
        Bytes sample;
        for (const Bytes& obu : stream.access_units[unit]) {
            const int type = obu_type(obu);
            if (type == 2) continue;  // temporal delimiters stay out of samples
            sample = joined({sample, obu});
            // The first access unit's sequence header is kept, and the messages follow right after
            // it.
            if (type != 1 || unit != 0) continue;
            sequence_header = obu;
            for (const Bytes& message : packaging.first_sample_messages) sample = joined({sample, message});
        }
        track.samples.push_back(sample);
    }
    // Profile 0, level 0, 8 bits, 4:2:0.
    track.record = {0x81, 0x00, 0x0C, 0x00};
    // The configOBUs are the first sequence header, when parameter sets go in the record, followed
    // by the record messages. If the first access unit has no sequence header, only the messages
    // follow the four fixed bytes.
    if (packaging.parameter_sets_in_record) track.record = joined({track.record, sequence_header});
    for (const Bytes& message : packaging.record_messages) track.record = joined({track.record, message});
    track.sample_entry = "av01";
    return track;
}

}  // namespace

Track packaged_track(const EncodedStream& stream, const Packaging& packaging) {
    Track track;
    switch (stream.codec) {
        case VideoCodec::h264:
        case VideoCodec::hevc: track = nal_track(stream, packaging); break;
        case VideoCodec::av1: track = av1_track(stream, packaging); break;
        default:
            // Other codecs keep each access unit's first element as the sample and get no record.
            for (const std::vector<Bytes>& unit : stream.access_units) track.samples.push_back(unit.front());
            track.sample_entry = "vp09";
            break;
    }
    track.codec = stream.codec;
    track.width = stream.width;
    track.height = stream.height;
    return track;
}

}  // namespace clip_vs_ffmpeg
