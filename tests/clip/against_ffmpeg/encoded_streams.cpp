/*
 * Encodes three-frame test streams with the FFmpeg command-line encoder (and x265's own program
 * for HEVC), then cuts each output file into access units. encoded_stream builds the encoder
 * arguments from StreamTags, runs the encoder and reads the file back. It splits H.264 and HEVC
 * with annex_b_access_units and AV1 and VP9 with ivf_access_units. Results are kept in a
 * function-local map keyed by codec, tags and size, so each combination is encoded once per run
 * and every caller gets the same reference.
 */
#include "tests/clip/against_ffmpeg/encoded_streams.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <tuple>

#include "tests/reference_host/program_run.h"
#include "tests/support/temp_dir.h"

namespace clip_vs_ffmpeg {
namespace {

// Only BT.709 (1) and BT.2020 (9) have names here; any other code reaches the encoder as
// "unknown".
const char* primaries_name(int code) { return code == 1 ? "bt709" : code == 9 ? "bt2020" : "unknown"; }
// Codes 1, 14, 16 and 18 are named; every other transfer becomes "unknown".
const char* transfer_name(int code) {
    switch (code) {
        case 1: return "bt709";
        case 14: return "bt2020-10";
        case 16: return "smpte2084";
        case 18: return "arib-std-b67";
        default: return "unknown";
    }
}
const char* matrix_name(int code) { return code == 1 ? "bt709" : code == 9 ? "bt2020nc" : "unknown"; }

std::vector<std::string> codec_options(VideoCodec codec) {
    // One thread each: the machine's cores are shared. No B-frames, so that
    // decoding order is presentation order and no writer needs ctts.
    switch (codec) {
        case VideoCodec::h264:
            // aud=1 makes x264 write an access unit delimiter before each picture, which
            // annex_b_access_units splits on.
            return {"-c:v", "libx264",      "-preset",         "ultrafast", "-threads",
                    "1",    "-x264-params", "bframes=0:aud=1", "-f",        "h264"};
        case VideoCodec::hevc: return {"-f", "rawvideo"};  // raw pictures for x265's own program (encode_hevc)
        case VideoCodec::av1:
            return {"-c:v",     "libaom-av1", "-cpu-used", "8",  "-lag-in-frames", "0", "-crf", "50", "-b:v", "0",
                    "-threads", "1",          "-f",        "ivf"};
        case VideoCodec::vp9:
            return {"-c:v",           "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8",
                    "-lag-in-frames", "0",          "-threads",  "1",        "-f",        "ivf"};
        case VideoCodec::other: break;
    }
    return {};
}

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Annex B: the NAL units between start codes, grouped at each access unit
// delimiter.
std::vector<std::vector<Bytes>> annex_b_access_units(VideoCodec codec, const Bytes& stream) {
    // First pass: the bytes between consecutive 00 00 01 start codes, one entry per NAL unit.
    std::vector<Bytes> nals;
    std::size_t start = std::string::npos;
    for (std::size_t i = 0; i + 2 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || stream[i + 2] != 1) continue;
        if (start != std::string::npos) {
            // A four-byte start code 00 00 00 01 leaves its first zero at the end of the previous
            // unit, so trailing zeros are trimmed back off.
            std::size_t end = i;
            while (end > start && stream[end - 1] == 0) --end;
            nals.emplace_back(stream.begin() + static_cast<long>(start), stream.begin() + static_cast<long>(end));
        }
        start = i + 3;
        i += 2;
    }
    // The last NAL unit has no start code after it and runs to the end of the stream.
    if (start != std::string::npos) nals.emplace_back(stream.begin() + static_cast<long>(start), stream.end());
    // 9 is H.264's access unit delimiter type and 35 HEVC's; both encoders are told to write one
    // per picture.
    const int delimiter = codec == VideoCodec::h264 ? 9 : 35;
    std::vector<std::vector<Bytes>> units;
    for (const Bytes& nal : nals) {
        if (nal.empty()) continue;
        // A delimiter opens a new access unit and is itself dropped; NAL units before any
        // delimiter still get a unit of their own.
        if (nal_type(codec, nal) == delimiter || units.empty()) units.emplace_back();
        if (nal_type(codec, nal) != delimiter) units.back().push_back(nal);
    }
    return units;
}

// The first byte is least significant: bytes 20 00 at offset 6 give 32.
std::uint32_t little_endian(const Bytes& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
    return value;
}

// An OBU's length: its header, extension, size field and payload.
std::size_t obu_length(const Bytes& data, std::size_t at) {
    // Header bit 0x04 is obu_extension_flag, adding a second header byte; bit 0x02 is
    // obu_has_size_field.
    std::size_t header = (data[at] & 4) != 0 ? 2 : 1;
    if ((data[at] & 2) == 0) return data.size() - at;
    std::size_t size = 0;
    // obu_size is LEB128, seven bits per byte, low group first, while the top bit is set: 0x96
    // 0x01 gives 22 + 128 = 150. header++ counts these bytes too, so the result covers header,
    // size field and payload.
    for (int shift = 0;; shift += 7) {
        const unsigned char byte = data[at + header++];
        size |= static_cast<std::size_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) break;
    }
    return header + size;
}

// IVF: a 32-byte file header, then each frame after its size and
// timestamp. AV1's frames (temporal units) are split into their OBUs.
std::vector<std::vector<Bytes>> ivf_access_units(VideoCodec codec, const Bytes& file) {
    std::vector<std::vector<Bytes>> units;
    // Bytes 6 and 7 of the IVF file header give its own length, so the first frame starts there.
    std::size_t at = little_endian(file, 6, 2);
    // Each frame header is 12 bytes: a 4-byte little-endian size, then an 8-byte timestamp that is
    // skipped.
    while (at + 12 <= file.size()) {
        const std::size_t size = little_endian(file, at, 4);
        const Bytes frame(file.begin() + static_cast<long>(at + 12), file.begin() + static_cast<long>(at + 12 + size));
        at += 12 + size;
        units.emplace_back();
        if (codec == VideoCodec::vp9) {
            units.back().push_back(frame);
            continue;
        }
        for (std::size_t obu = 0; obu < frame.size();) {
            const std::size_t length = obu_length(frame, obu);
            units.back().emplace_back(frame.begin() + static_cast<long>(obu),
                                      frame.begin() + static_cast<long>(obu + length));
            obu += length;
        }
    }
    return units;
}

// A non-zero exit fails the test, printing the last argument and the program's stderr.
void run(const std::vector<std::string>& args) {
    const host_test::ProgramResult run = host_test::run_program(args);
    ASSERT_EQ(run.exit_code, 0) << args.back() << ": " << run.err;
}

void run_encoder(std::vector<std::string> args) {
    args.insert(args.begin(), {CLIP_VS_FFMPEG_ENCODER, "-nostdin", "-loglevel", "error", "-y"});
    run(args);
}

// HEVC through x265's own program: FFmpeg's libx265 always writes the
// VUI's video_signal_type, which a case needs absent.
void encode_hevc(const std::string& raw, const StreamTags& tags, int width, int height, const std::string& path) {
    std::vector<std::string> args{CLIP_VS_FFMPEG_X265,
                                  "--input",
                                  raw,
                                  "--input-res",
                                  std::to_string(width) + "x" + std::to_string(height),
                                  "--fps",
                                  "25",
                                  "--frames",
                                  "3",
                                  "--preset",
                                  "ultrafast",
                                  "--bframes",
                                  "0",
                                  "--aud",
                                  "--log-level",
                                  "error",
                                  "--pools",
                                  "none",
                                  "--frame-threads",
                                  "1",
                                  "--no-info",
                                  "--output",
                                  path};
    // Untagged streams get no colour options, so x265 leaves video_signal_type out of the VUI.
    if (tags.described) {
        args.insert(args.end(),
                    {"--colorprim", primaries_name(tags.primaries), "--transfer", transfer_name(tags.transfer),
                     "--colormatrix", matrix_name(tags.matrix), "--range", tags.full_range ? "full" : "limited"});
    }
    run(args);
}

}  // namespace

// H.264 keeps the type in the low five bits of the first byte, HEVC in bits 1 to 6; an empty unit
// gives -1.
int nal_type(VideoCodec codec, const Bytes& nal) {
    if (nal.empty()) return -1;
    return codec == VideoCodec::h264 ? nal[0] & 0x1F : (nal[0] >> 1) & 0x3F;
}

int obu_type(const Bytes& obu) { return obu.empty() ? -1 : (obu[0] >> 3) & 0xF; }

const EncodedStream& encoded_stream(VideoCodec codec, const StreamTags& tags, int width, int height,
                                    const std::string& folder) {
    using Key = std::tuple<VideoCodec, bool, int, int, int, bool, int, int>;
    // The folder is not part of the key: a later call with another folder reuses the stream made
    // by the first.
    static std::map<Key, std::unique_ptr<EncodedStream>> made;
    const Key key{codec, tags.described, tags.primaries, tags.transfer, tags.matrix, tags.full_range, width, height};
    std::unique_ptr<EncodedStream>& stream = made[key];
    if (stream) return *stream;
    stream = std::make_unique<EncodedStream>();
    stream->codec = codec;
    stream->width = width;
    stream->height = height;

    // made.size() already counts the new key, so each new stream gets its own numbered file.
    const std::string path = folder + "/stream " + std::to_string(made.size()) + ".es";
    std::vector<std::string> args{
        "-f",        "lavfi",
        "-i",        "testsrc2=s=" + std::to_string(width) + "x" + std::to_string(height) + ":r=25",
        "-frames:v", "3",
        "-pix_fmt",  "yuv420p"};
    if (tags.described) {
        args.insert(args.end(), {"-color_primaries", primaries_name(tags.primaries), "-color_trc",
                                 transfer_name(tags.transfer), "-colorspace", matrix_name(tags.matrix)});
    }
    if (tags.described)
        args.insert(args.end(), {"-color_range", tags.full_range ? "pc" : "tv"});
    else
        args.insert(args.end(), {"-vf", "setrange=unknown"});  // else libx264 writes the frames' range
    const std::vector<std::string> options = codec_options(codec);
    args.insert(args.end(), options.begin(), options.end());
    // For HEVC the encoder only writes raw pictures to a .yuv file, which x265 then encodes into
    // path with the same tags.
    if (codec == VideoCodec::hevc) {
        args.push_back(path + ".yuv");
        run_encoder(args);
        encode_hevc(path + ".yuv", tags, width, height, path);
    } else {
        args.push_back(path);
        run_encoder(args);
    }
    const Bytes file = bytes_of(test_support::read_file(path));
    stream->access_units = codec == VideoCodec::h264 || codec == VideoCodec::hevc ? annex_b_access_units(codec, file)
                                                                                  : ivf_access_units(codec, file);
    // A count other than three fails the test, yet the stream stays cached and is returned.
    EXPECT_EQ(stream->access_units.size(), 3u) << path;
    return *stream;
}

// Made on the first call in that call's folder; later calls get the same bytes whatever folder
// they pass.
const Bytes& cover_png(const std::string& folder) {
    static Bytes png;
    if (png.empty()) {
        const std::string path = folder + "/cover.png";
        run_encoder({"-f", "lavfi", "-i", "color=c=orange:s=16x16", "-frames:v", "1", path});
        png = bytes_of(test_support::read_file(path));
    }
    return png;
}

}  // namespace clip_vs_ffmpeg
