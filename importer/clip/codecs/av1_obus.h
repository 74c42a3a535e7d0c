// AV1's open bitstream units as a configuration record or a sample holds
// them (section 5.3 of the AV1 bitstream syntax): each OBU's header and
// size, and the metadata OBUs (5.8) FFmpeg's libdav1d decoder attaches to
// the frames after them: HDR content light level (metadata_hdr_cll) and
// mastering display colour volume (metadata_hdr_mdcv).
#pragma once

#include <cstddef>
#include <cstdint>

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

inline constexpr unsigned kAv1SequenceHeaderObu = 1;
inline constexpr unsigned kAv1FrameHeaderObu = 3;
inline constexpr unsigned kAv1MetadataObu = 5;
inline constexpr unsigned kAv1FrameObu = 6;

// An OBU header at most: its byte, the extension byte, an 8-byte leb128.
inline constexpr std::size_t kMaxObuHeaderBytes = 10;

struct ObuHeader {
    unsigned type = 0;
    std::size_t header_bytes = 0;  // up to the payload
    bool sized = false;            // obu_has_size_field
    std::uint64_t payload_bytes = 0;  // as its size field says; 0 when unsized
};

// The OBU that `bytes` begin with. False when its forbidden bit is set or
// its size field is cut or longer than 8 bytes.
bool read_obu_header(ByteSpan bytes, ObuHeader* header) noexcept;

// One metadata OBU's payload into `brightness`: the light level or the
// mastering display's peak (its luminance_max, in 1/256 cd/m2, rounded).
// A payload too short for its fields and the trailing bit says nothing,
// as dav1d refuses it.
void read_av1_metadata(ByteSpan payload, StreamBrightness* brightness) noexcept;

}  // namespace ffmpeg_import
