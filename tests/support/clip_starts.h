// The smallest clip starts that make Begin choose something: a WebM whose
// first video track is VP9 with alpha (libvpx's decoder), and a Matroska
// file whose first video track is HEVC in PQ with BT.2020 primaries (the
// conversion of its colours). Each ends with the first Cluster's ID and
// size and a line break, so the fake decoder, which passes over the
// header's bytes, reads its scenario from the lines after them.
#pragma once

#include <string>

namespace test_support {

// The EBML header (DocType "webm"), a Segment of unknown size, Tracks with
// one video track (TrackType 1, CodecID "V_VP9", Video with AlphaMode 1).
inline const std::string kVp9AlphaStart = std::string(
    "\x1A\x45\xDF\xA3\x87\x42\x82\x84webm"
    "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
    "\x16\x54\xAE\x6B\x92"
    "\xAE\x90\x83\x81\x01\x86\x85V_VP9\xE0\x84\x53\xC0\x81\x01"
    "\x1F\x43\xB6\x75\x80\n",
    53);

// The EBML header (DocType "matroska"), a Segment of unknown size, Tracks
// with one video track (CodecID "V_MPEGH/ISO/HEVC", Video with a Colour of
// TransferCharacteristics 16 and Primaries 9).
inline const std::string kPqStart = std::string(
    "\x1A\x45\xDF\xA3\x8B\x42\x82\x88matroska"
    "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
    "\x16\x54\xAE\x6B\xA4"
    "\xAE\xA2\x83\x81\x01\x86\x90V_MPEGH/ISO/HEVC"
    "\xE0\x8B\x55\xB0\x88\x55\xBA\x81\x10\x55\xBB\x81\x09"
    "\x1F\x43\xB6\x75\x80\n",
    75);

// An EBML element whose data is under 16383 bytes: its ID's bytes, a size
// of one or two bytes and the data.
inline std::string ebml(const std::string& id, const std::string& data) {
    if (data.size() < 127) return id + static_cast<char>(0x80 | data.size()) + data;
    return id + static_cast<char>(0x40 | data.size() >> 8) + static_cast<char>(data.size() & 0xFF) + data;
}

// The start of a Matroska file, as above, whose Tracks hold `entries`.
inline std::string matroska_start(const std::string& entries) {
    return std::string("\x1A\x45\xDF\xA3\x8B\x42\x82\x88matroska"
                       "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF",
                       28) +
           ebml("\x16\x54\xAE\x6B", entries) + std::string("\x1F\x43\xB6\x75\x80\n", 6);
}

// A video TrackEntry of `codec` whose Video element holds `video`.
inline std::string video_track(const std::string& codec, const std::string& video = "") {
    return ebml("\xAE", ebml("\x83", "\x01") + ebml("\x86", codec) + (video.empty() ? "" : ebml("\xE0", video)));
}

// A Colour element: TransferCharacteristics, Primaries and, unless 0xFF,
// MatrixCoefficients.
inline std::string colour(unsigned char transfer, unsigned char primaries, unsigned char matrix = 0xFF) {
    std::string fields = ebml("\x55\xBA", std::string(1, static_cast<char>(transfer))) +
                         ebml("\x55\xBB", std::string(1, static_cast<char>(primaries)));
    if (matrix != 0xFF) fields += ebml("\x55\xB1", std::string(1, static_cast<char>(matrix)));
    return ebml("\x55\xB0", fields);
}

// HEVC in PQ whose header says all a conversion needs: BT.2020 primaries
// and matrix.
inline const std::string kPqBt2020Start = matroska_start(video_track("V_MPEGH/ISO/HEVC", colour(16, 9, 9)));

// Two video tracks, of no colour and no alpha: FFmpeg would pick one of
// them by its own rules.
inline const std::string kTwoVideoTracksStart = matroska_start(video_track("V_VP9") + video_track("V_VP9"));

}  // namespace test_support
