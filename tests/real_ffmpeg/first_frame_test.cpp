// The first frame as FFmpeg's decoder tags it, on the real FFmpeg: HLG
// signalled by the alternative transfer SEI, the SPS the first slice uses
// among several, parameter sets only in the frames, HEVC without a video
// signal type, VP9's frame header, and the peak the frames carry. Each
// clip shows as its original does (or, SDR, keeps its command and bytes),
// where 1.3.0 followed the record's first SPS or the container.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/real_ffmpeg/hdr_clips.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/real_ffmpeg/stream_surgery.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::as_hdr;
using real_ffmpeg::clip_path;
using real_ffmpeg::make_clip;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

real_ffmpeg::Import imported(const std::string& clip) { return real_ffmpeg::imported(clip, kWidth, kHeight); }

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Lossless x265 with these parameters, 10-bit, three frames.
std::vector<std::string> x265(const std::string& params) {
    return {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params", "lossless=1:log-level=error:pools=none:" + params,
            "-pix_fmt", "yuv420p10le", "-frames:v", "3"};
}
std::string x265_colour(const char* primaries, const char* transfer, const char* matrix) {
    return std::string("colorprim=") + primaries + ":transfer=" + transfer + ":colormatrix=" + matrix;
}

// FFmpeg run on its own arguments; false, the test failed, on an error.
bool run(const std::vector<std::string>& args) {
    std::vector<std::string> all = {"-nostdin", "-loglevel", "error", "-y"};
    all.insert(all.end(), args.begin(), args.end());
    const real_ffmpeg::DecoderRun ran = real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(), all);
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    return ran.exit_code == 0;
}

// A raw HEVC stream (no timestamps: read at 25 frames a second; made
// without B-frames, whose order a copy could not time) copied into `clip`
// with these options.
bool remux(const std::string& stream, const std::vector<std::string>& options, const std::string& clip) {
    return run(joined(joined({"-r", "25", "-i", stream, "-c", "copy"}, options), {clip}));
}

class FirstFrame : public testing::Test {
protected:
    static void SetUpTestSuite() {
        original_ = clip_path("first frame sdr original.mp4");
        make_clip(real_ffmpeg::pattern(kWidth, kHeight), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), original_);
    }
    // `frames` -1: as many as FFmpeg delivers (it repeats the first frame
    // of a video that starts after the audio), its first compared.
    static void expect_shown_as_original(const std::string& clip, const char* name, int frames = 3) {
        real_ffmpeg::Import import = frames < 0 ? real_ffmpeg::import_clip(clip, kWidth, kHeight) : imported(clip);
        real_ffmpeg::Import original = imported(original_);
        if (frames < 0) {
            EXPECT_EQ(import.end, STATUS_END_OF_STREAM) << name;
            import.bytes = import.first.bytes;
            original.bytes = original.first.bytes;
        }
        const real_ffmpeg::Shown shown = real_ffmpeg::compare(import, original);
        std::printf("%s: saturation %.3f of the original's, largest mean channel error %.1f\n", name,
                    shown.saturation_ratio, shown.error);
        EXPECT_LE(shown.error, 15.0) << name;
        EXPECT_GE(shown.saturation_ratio, 0.85) << name;
        EXPECT_LE(shown.saturation_ratio, 1.15) << name;
    }
    // An SDR clip: the plain command, and its bytes.
    static void expect_plain(const std::string& clip, const char* name) {
        EXPECT_EQ(real_ffmpeg::recorded_command(clip, kWidth, kHeight), real_ffmpeg::plain_command(kWidth, kHeight))
            << name;
        const real_ffmpeg::DecoderRun own =
            real_ffmpeg::run_with_filter(clip, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
        ASSERT_EQ(own.exit_code, 0) << own.err;
        EXPECT_TRUE(imported(clip).bytes == own.out) << name << ": frames differ from the plain command's";
    }
    static std::string original_;
};
std::string FirstFrame::original_;

// HLG as ETSI TS 101 154 signals it: the VUI says BT.2020's SDR transfer,
// the alternative transfer characteristics SEI prefers HLG, and FFmpeg's
// H.264 and HEVC decoders tag the frames HLG. Among them the remux of a
// broadcast recording, whose container FFmpeg itself tagged HLG.
TEST_F(FirstFrame, HlgSignalledByTheAlternativeTransferSei) {
    const std::string hlg = as_hdr(kWidth, kHeight, "arib-std-b67");
    const std::vector<std::string> bt2020_10 = real_ffmpeg::tags("bt2020-10");
    struct Clip {
        const char* name;
        std::vector<std::string> options;
    };
    const Clip clips[] = {
        {"atc hevc, container hlg.mp4",
         joined(x265(x265_colour("bt2020", "bt2020-10", "bt2020nc") + ":atc-sei=18"),
                joined(real_ffmpeg::tags("arib-std-b67"), {"-tag:v", "hvc1", "-movflags", "+write_colr"}))},
        {"atc hevc.mkv", joined(x265(x265_colour("bt2020", "bt2020-10", "bt2020nc") + ":atc-sei=18"), bt2020_10)},
        {"atc h264.mp4",
         joined({"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p10le", "-x264-params",
                 x265_colour("bt2020", "bt2020-10", "bt2020nc") + ":alternative-transfer=arib-std-b67", "-frames:v",
                 "3", "-movflags", "+write_colr"},
                bt2020_10)},
    };
    for (const Clip& c : clips) {
        const std::string clip = clip_path(c.name);
        make_clip(hlg, c.options, clip);
        expect_shown_as_original(clip, c.name);
    }
}

// Two SPSs in the hvcC, the first unused: the frames carry the colour of
// the one the first slice's PPS names. A PQ stream whose SPS has id 1
// beside an SDR one of id 0 converts as PQ; an SDR stream beside an unused
// PQ SPS keeps its command and bytes.
TEST_F(FirstFrame, TheSpsTheFirstSliceUses) {
    const std::string pq_stream = clip_path("sps pq.hevc");
    const std::string sdr_stream = clip_path("sps sdr.hevc");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"),
              joined(x265(x265_colour("bt2020", "smpte2084", "bt2020nc") + ":bframes=0"), {"-f", "hevc"}), pq_stream);
    make_clip(real_ffmpeg::pattern(kWidth, kHeight),
              joined(x265(x265_colour("bt709", "bt709", "bt709") + ":bframes=0"), {"-f", "hevc"}), sdr_stream);
    auto units_of = [](const std::string& path) { return real_ffmpeg::nal_units(test_support::read_file(path)); };
    const std::vector<std::string> pq = units_of(pq_stream);
    const std::vector<std::string> sdr = units_of(sdr_stream);
    auto first_of = [](const std::vector<std::string>& units, int type) {
        for (const std::string& unit : units)
            if (real_ffmpeg::hevc_nal_type(unit) == type) return unit;
        ADD_FAILURE() << "no unit of type " << type;
        return std::string();
    };
    // `used`'s stream with its SPS renumbered 1 after `unused`'s of id 0,
    // its PPS naming 1.
    auto crafted = [&](const std::vector<std::string>& used, const std::vector<std::string>& unused) {
        std::vector<std::string> units;
        for (const std::string& unit : used) {
            const int type = real_ffmpeg::hevc_nal_type(unit);
            if (type == 33) {
                units.push_back(first_of(unused, 33));
                units.push_back(real_ffmpeg::hevc_sps_with_id(unit, 1));
            } else if (type == 34) {
                units.push_back(real_ffmpeg::hevc_pps_naming(unit, 1));
            } else {
                units.push_back(unit);
            }
        }
        return real_ffmpeg::annex_b(units);
    };
    struct Layout {
        const char* name;
        std::string stream;
        bool pq;
    };
    const Layout layouts[] = {
        {"sps 1 pq used, sps 0 sdr unused", crafted(pq, sdr), true},
        {"sps 1 sdr used, sps 0 pq unused", crafted(sdr, pq), false},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string stream = clip_path(std::string(layout.name) + ".hevc");
        test_support::write_file(stream, layout.stream);
        const std::string clip = clip_path(std::string(layout.name) + ".mp4");
        ASSERT_TRUE(remux(stream, {"-tag:v", "hvc1"}, clip));
        const std::string bytes = test_support::read_file(clip);
        ASSERT_NE(bytes.find(first_of(layout.pq ? sdr : pq, 33)), std::string::npos) << "the unused SPS is in the hvcC";
        if (layout.pq) expect_shown_as_original(clip, layout.name);
        else expect_plain(clip, layout.name);
    }
}

// Parameter sets only in the frames: an hev1 whose hvcC holds none (its
// SPS says BT.709, its colr PQ: the frames are BT.709), a Matroska HEVC
// whose CodecPrivate holds none and whose HLG is in its stream only, and
// an AV1 Matroska file whose av1C has no configOBUs (FFmpeg 4.1 writes it
// so) and no Colour element.
TEST_F(FirstFrame, ParameterSetsOnlyInTheFrames) {
    const std::string hev1 = clip_path("in band hev1.mp4");
    make_clip(real_ffmpeg::pattern(kWidth, kHeight),
              joined(x265(x265_colour("bt709", "bt709", "bt709") + ":repeat-headers=1"),
                     joined(real_ffmpeg::tags("smpte2084"), {"-tag:v", "hev1", "-movflags", "+write_colr"})),
              hev1);
    test_support::write_file(hev1, real_ffmpeg::without_hvcc_arrays(test_support::read_file(hev1)));
    expect_plain(hev1, "hev1, BT.709 in its frames, PQ in colr");

    const std::string mkv = clip_path("in band hlg.mkv");
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"),
              x265(x265_colour("bt2020", "arib-std-b67", "bt2020nc") + ":repeat-headers=1"), mkv);
    test_support::write_file(mkv, real_ffmpeg::with_codec_private_cut(test_support::read_file(mkv), 23));
    expect_shown_as_original(mkv, "HEVC HLG in its frames only, MKV");

    const std::string av1 = clip_path("in band av1 pq.mkv");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"),
              {"-c:v", "libaom-av1", "-strict", "-2", "-cpu-used", "8", "-crf", "0", "-b:v", "0", "-pix_fmt",
               "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
               "-frames:v", "3"},
              av1);
    std::string bytes = test_support::read_file(av1);
    const std::size_t colour = bytes.find("\x55\xB0");
    ASSERT_NE(colour, std::string::npos);
    bytes.replace(colour, 2, "\x7F\xFE");  // the Colour element, renamed to one nobody knows
    test_support::write_file(av1, real_ffmpeg::with_codec_private_cut(bytes, 4));
    expect_shown_as_original(av1, "AV1 PQ in its frames only, MKV");
}

// HEVC whose VUI has no video_signal_type (FFmpeg's x265 always writes
// one: it is taken out here), in containers that say full range: FFmpeg's
// decoder tags the frames limited, whatever they say. The import is the
// one of the same stream in a container that says limited.
TEST_F(FirstFrame, HevcWithoutASignalTypeIsLimitedWhateverTheContainerSays) {
    const std::string raw = clip_path("pq signal type.hevc");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"),
              joined(x265(x265_colour("bt2020", "smpte2084", "bt2020nc") + ":bframes=0"), {"-f", "hevc"}), raw);
    std::vector<std::string> units = real_ffmpeg::nal_units(test_support::read_file(raw));
    for (std::string& unit : units)
        if (real_ffmpeg::hevc_nal_type(unit) == 33) unit = real_ffmpeg::hevc_sps_without_signal_type(unit);
    const std::string stream = clip_path("no signal type.hevc");
    test_support::write_file(stream, real_ffmpeg::annex_b(units));
    for (const char* container : {"mkv", "mp4"}) {
        SCOPED_TRACE(container);
        const std::vector<std::string> mp4 = {"-tag:v", "hvc1", "-movflags", "+write_colr"};
        auto muxed = [&](const char* range) {
            const std::string clip = clip_path(std::string("no signal type, ") + range + "." + container);
            std::vector<std::string> options = real_ffmpeg::tags("smpte2084", "bt2020", "bt2020nc", range);
            if (std::string(container) == "mp4") options = joined(options, mp4);
            EXPECT_TRUE(remux(stream, options, clip));
            return clip;
        };
        const std::string full = muxed("pc");
        const std::string limited = muxed("tv");
        expect_shown_as_original(full, "HEVC without a signal type, full range container");
        EXPECT_TRUE(imported(full).bytes == imported(limited).bytes) << "not the limited range's import";
    }
}

// VP9: the key frame's header says the matrix and the range; where the
// container's Colour says another matrix, the frames carry the header's.
// Also where 0.5 s of audio comes first: 25 blocks before the video's.
TEST_F(FirstFrame, Vp9MatrixAndRangeFromTheFrameHeader) {
    const std::string source = as_hdr(kWidth, kHeight, "arib-std-b67", true, "bt2020", "bt709");
    const std::vector<std::string> vp9 = {"-c:v", "libvpx-vp9", "-profile:v", "2", "-lossless", "1", "-pix_fmt",
                                          "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
                                          "-colorspace", "bt709", "-color_range", "tv"};
    const std::string alone = clip_path("vp9 bt709 matrix.webm");
    make_clip(source, joined(vp9, real_ffmpeg::kThreeFrames), alone);
    // Three frames by the input's duration: -frames:v keeps FFmpeg
    // waiting on the endless source while the audio goes on.
    const std::string audio_first = clip_path("vp9 bt709 matrix after audio.webm");
    ASSERT_TRUE(run(joined({"-f", "lavfi", "-t", "1", "-i", "sine=frequency=440:sample_rate=48000", "-itsoffset",
                            "0.5", "-f", "lavfi", "-t", "0.12", "-i", source, "-map", "0:a", "-map", "1:v", "-c:a",
                            "libopus"},
                           joined(vp9, {audio_first}))));
    for (const std::string& clip : {alone, audio_first}) {
        SCOPED_TRACE(clip);
        const bool first = clip == alone;
        // The same file with the Colour element's MatrixCoefficients 1
        // made 9 imports as the file does.
        const std::string said_bt2020 = clip + " bt2020 matrix.webm";
        std::string bytes = test_support::read_file(clip);
        const std::size_t matrix = bytes.find(std::string("\x55\xB1\x81\x01", 4));
        ASSERT_NE(matrix, std::string::npos);
        bytes[matrix + 3] = 9;
        test_support::write_file(said_bt2020, bytes);
        expect_shown_as_original(said_bt2020, "VP9, BT.709 in the frames, BT.2020 in Colour", first ? 3 : -1);
        const real_ffmpeg::Import truth = real_ffmpeg::import_clip(clip, kWidth, kHeight);
        const real_ffmpeg::Import read = real_ffmpeg::import_clip(said_bt2020, kWidth, kHeight);
        EXPECT_EQ(read.frames, truth.frames);
        EXPECT_TRUE(read.bytes == truth.bytes) << "not the import of the frames' own matrix";
    }
}

#ifndef _WIN32
// The peak the frames carry (Linux: Debian's SVT-AV1, x264 with HDR10 SEI
// and mkvmerge): AV1's metadata OBUs, H.264's SEI 137/144 (FFmpeg 7.1
// attaches them, 5.1 does not), and a frame's SEI over a container that
// says another peak (mkvmerge told a MaxCLL of 1000).
TEST_F(FirstFrame, ThePeakTheFramesCarry) {
    const std::string pq = as_hdr(64, 64, "smpte2084");  // SVT-AV1 takes no picture under 64 rows
    const std::string hdr10_x26x =
        "master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(40000000,50)";
    struct Clip {
        const char* name;
        std::vector<std::string> options;
    };
    const Clip clips[] = {
        {"svt-av1 metadata obus.mkv",
         {"-c:v", "libsvtav1", "-pix_fmt", "yuv420p10le", "-svtav1-params",
          "mastering-display=G(0.2650,0.6900)B(0.1500,0.0600)R(0.6800,0.3200)WP(0.3127,0.3290)L(4000.0,0.0050):"
          "content-light=4000,400:color-primaries=9:transfer-characteristics=16:matrix-coefficients=9",
          "-frames:v", "3"}},
        {"x264 sei.mp4",
         {"-c:v", "libx264", "-pix_fmt", "yuv420p10le", "-x264-params",
          x265_colour("bt2020", "smpte2084", "bt2020nc") +
              ":mastering-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(40000000,50):cll=4000,400",
          "-frames:v", "3"}},
    };
    for (const Clip& c : clips) {
        SCOPED_TRACE(c.name);
        const std::string clip = clip_path(c.name);
        make_clip(pq, c.options, clip);
        const std::string command = real_ffmpeg::recorded_command(clip, 64, 36);
        EXPECT_NE(command.find(":npl=4000,"), std::string::npos) << command;
    }
    const std::string stream = clip_path("sei 4000.hevc");
    make_clip(pq, joined(x265(x265_colour("bt2020", "smpte2084", "bt2020nc") + ":" + hdr10_x26x + ":max-cll=4000,400"),
                         {"-f", "hevc"}),
              stream);
    const std::string muxed = clip_path("sei 4000, container 1000.mkv");
    const std::string mkvmerge = "mkvmerge -q -o '" + muxed + "' --max-content-light 0:1000 --max-luminance 0:1000 '" +
                                 stream + "'";
    ASSERT_EQ(std::system(mkvmerge.c_str()), 0) << mkvmerge;
    const std::string command = real_ffmpeg::recorded_command(muxed, 64, 36);
    EXPECT_NE(command.find(":npl=4000,"), std::string::npos) << command;
}
#endif

}  // namespace
