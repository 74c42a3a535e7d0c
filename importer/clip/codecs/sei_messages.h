// The SEI messages of H.264 and HEVC that FFmpeg's decoders attach to a
// frame: mastering display colour volume (137), content light level
// information (144) and alternative transfer characteristics (147), whose
// preferred_transfer_characteristics replaces the VUI's transfer (ETSI TS
// 101 154's signalling of HLG, as x265 --atc-sei and x264
// --alternative-transfer write it). The sei_message() syntax is the same
// in both standards (ITU-T H.264 7.3.2.3, H.265 7.3.5).
#pragma once

#include <cstdint>

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace ffmpeg_import {

// What the messages read so far say; a later message replaces an earlier
// one's word, as in the decoders, which keep one state for the stream.
struct SeiWord {
    StreamBrightness brightness;
    bool transfer_said = false;
    std::uint8_t preferred_transfer = 2;

    // The transfer the decoder tags the frames with in place of the VUI's:
    // FFmpeg takes any value it has a name for (0 to 18) but 2.
    bool replaces_transfer() const noexcept {
        return transfer_said && preferred_transfer <= 18 && preferred_transfer != 2;
    }
};

// The sei_message()s of one SEI NAL unit's payload (after its header, its
// escapes still in it), in order. As in FFmpeg, a message cut by the
// unit's end, or one of these three too short for its fields, ends the
// reading; the messages before it count.
void read_sei_messages(ByteSpan payload, SeiWord* word) noexcept;

}  // namespace ffmpeg_import
