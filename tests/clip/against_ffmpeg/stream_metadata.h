// The in-stream messages no encoder here writes as a case needs them: an
// H.264 or HEVC SEI NAL unit of HDR10's mastering display (137) and
// content light level (144), or of the alternative transfer
// characteristics (147), and AV1's metadata OBUs of the same two kinds.
#pragma once

#include <cstdint>

#include "tests/clip/against_ffmpeg/encoded_streams.h"
#include "tests/clip/codecs/codec_records.h"

namespace clip_vs_ffmpeg {

// HDR10's brightness, in cd/m2: MaxCLL and the mastering display's peak.
struct Hdr10 {
    std::uint16_t max_cll = 0;
    std::uint32_t mastering_peak = 0;
};

// One prefix SEI NAL unit of the codec holding both messages.
inline Bytes hdr10_sei(VideoCodec codec, const Hdr10& hdr10) {
    Bytes hevc = test_support::sei_nal({{137, test_support::mastering(hdr10.mastering_peak * 10000)},
                                        {144, test_support::light_level(hdr10.max_cll)}});
    if (codec == VideoCodec::hevc) return hevc;
    // The same messages after H.264's one-byte header (type 6).
    Bytes h264 = {6};
    h264.insert(h264.end(), hevc.begin() + 2, hevc.end());
    return h264;
}

// alternative_transfer_characteristics: `transfer` instead of the VUI's.
inline Bytes alternative_transfer_sei(VideoCodec codec, int transfer) {
    Bytes hevc = test_support::sei_nal({{147, {static_cast<unsigned char>(transfer)}}});
    if (codec == VideoCodec::hevc) return hevc;
    Bytes h264 = {6};
    h264.insert(h264.end(), hevc.begin() + 2, hevc.end());
    return h264;
}

// A metadata OBU (type 5) of `metadata_type` with its payload and
// trailing bits.
inline Bytes av1_metadata_obu(int metadata_type, const Bytes& payload) {
    Bytes body = {static_cast<unsigned char>(metadata_type)};
    body.insert(body.end(), payload.begin(), payload.end());
    body.push_back(0x80);
    Bytes obu = {5 << 3 | 2};
    for (std::size_t size = body.size();; size >>= 7) {
        obu.push_back(static_cast<unsigned char>((size & 0x7F) | (size > 0x7F ? 0x80 : 0)));
        if (size <= 0x7F) break;
    }
    obu.insert(obu.end(), body.begin(), body.end());
    return obu;
}

// HDR_CLL (1) and HDR_MDCV (2): the display's peak in 24.8 fixed point,
// its minimum in 18.14.
inline std::vector<Bytes> av1_hdr10_obus(const Hdr10& hdr10) {
    using test_support::be;
    const Bytes light = test_support::joined({be(hdr10.max_cll, 2), be(400, 2)});
    const Bytes display =
        test_support::joined({be(35400, 2), be(14600, 2), be(8500, 2), be(39850, 2), be(6550, 2), be(2300, 2),
                              be(15635, 2), be(16450, 2), be(std::uint64_t{hdr10.mastering_peak} << 8, 4), be(82, 4)});
    return {av1_metadata_obu(1, light), av1_metadata_obu(2, display)};
}

}  // namespace clip_vs_ffmpeg
