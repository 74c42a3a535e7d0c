// Rewrites of real clips into the layouts FFmpeg's own encoders and
// muxers do not write but other tools and broadcasts do, each a small
// edit of the file's bytes that keeps its frames decodable: an HEVC
// stream whose SPS has another id beside an unused one, a configuration
// record emptied of its parameter sets (hev1 and Matroska files whose
// parameter sets are in the frames only), an av1C without configOBUs.
#pragma once

#include <string>
#include <vector>

namespace real_ffmpeg {

// An Annex B stream's NAL units, without their start codes.
std::vector<std::string> nal_units(const std::string& annex_b);
std::string annex_b(const std::vector<std::string>& units);

// HEVC: the SPS with seq_parameter_set_id `id` (its profile_tier_level of
// no sub-layers, as x265 writes it), and the PPS naming SPS `sps_id`.
std::string hevc_sps_with_id(const std::string& sps, int id);
std::string hevc_pps_naming(const std::string& pps, int sps_id);
// HEVC: the SPS without its VUI's video signal type, where the VUI begins
// with no aspect ratio, no overscan and a signal type of video_format 5
// (unspecified), limited range and colour 9/16/9, as x265 writes PQ.
std::string hevc_sps_without_signal_type(const std::string& sps);
inline int hevc_nal_type(const std::string& nal) { return (static_cast<unsigned char>(nal[0]) >> 1) & 0x3F; }

// The file with its first hvcC box's arrays left out, a free box in their
// place (its size and every offset kept).
std::string without_hvcc_arrays(const std::string& mp4);
// The file with its first CodecPrivate cut to `keep` bytes (an hvcC's 23,
// an av1C's 4), with the count of arrays of an hvcC set to 0, and a Void
// element in the rest of its place; as it is where it has `keep` bytes.
std::string with_codec_private_cut(const std::string& matroska, std::size_t keep);

}  // namespace real_ffmpeg
