// The conversion describes the frames FFmpeg decodes, on the real FFmpeg:
// the track decoded is the track whose header was read; a range, primaries
// or matrix the header does not give, or gives as any valid code point,
// are the frames'; a picture of any size converts, also when its size
// changes mid-stream; and no clip that imported before fails because of
// the conversion: refused, or with a path that leaves it no room, the
// clip imports unconverted, and the host's log says why.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/real_ffmpeg/hdr_clips.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::as_hdr;
using real_ffmpeg::clip_path;
using real_ffmpeg::hevc;
using real_ffmpeg::import_clip;
using real_ffmpeg::make_clip;
using real_ffmpeg::tags;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The real FFmpeg on arguments of the test's own; fails the test on an error.
void run_ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-loglevel", "error", "-y"});
    const real_ffmpeg::DecoderRun run = real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(), args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// The file's bytes with the first `from` replaced by `to`, of the same size.
void patch_file(const std::string& path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = test_support::read_file(path);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << "no such bytes in " << path;
    bytes.replace(at, from.size(), to);
    test_support::write_file(path, bytes);
}

// `options` (hevc()'s) with `more` added to the x265 parameters.
std::vector<std::string> with_x265_params(std::vector<std::string> options, const std::string& more) {
    for (std::size_t i = 0; i + 1 < options.size(); ++i)
        if (options[i] == "-x265-params") options[i + 1] += ":" + more;
    return options;
}

// A host whose log keeps the lines of the imports in its lifetime.
std::vector<std::string> g_lines;
class LoggingHost {
public:
    LoggingHost() {
        g_lines.clear();
        api_.size = sizeof api_;
        api_.log = [](const char*, const char* text) { g_lines.emplace_back(text); };
        EXPECT_EQ(FovraPluginInit(&api_), STATUS_OK);
    }
    ~LoggingHost() { FovraPluginShutdown(); }
    LoggingHost(const LoggingHost&) = delete;
    LoggingHost& operator=(const LoggingHost&) = delete;

    // The lines other than the start's.
    static std::vector<std::string> notes() {
        std::vector<std::string> notes;
        for (const std::string& line : g_lines)
            if (line != "ffmpeg started (import)") notes.push_back(line);
        return notes;
    }

private:
    HostApi api_{};
};

real_ffmpeg::Import imported(const std::string& clip, int frames = 3) {
    return real_ffmpeg::imported(clip, kWidth, kHeight, frames);
}

// A file with an HLG track first and an SDR track second, or the other way
// round, of different sizes and both marked default: FFmpeg on its own
// decodes the larger. Whichever comes first is decoded, and shows as it
// does alone, converted or not; in MKV and MP4 alike.
TEST(ConversionInput, TheTrackDecodedIsTheTrackWhoseHeaderWasRead) {
    const std::string hlg_small = clip_path("hlg 32x24.mkv");
    const std::string hlg_large = clip_path("hlg 64x48.mkv");
    const std::string sdr_small = clip_path("sdr 32x24.mkv");
    const std::string sdr_large = clip_path("sdr 64x48.mkv");
    make_clip(as_hdr(32, 24, "arib-std-b67"), hevc("arib-std-b67", false), hlg_small);
    make_clip(as_hdr(64, 48, "arib-std-b67"), hevc("arib-std-b67", false), hlg_large);
    make_clip(real_ffmpeg::pattern(32, 24), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), sdr_small);
    make_clip(real_ffmpeg::pattern(64, 48), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), sdr_large);
    struct Layout {
        const char* name;
        std::string first;
        std::string second;
        const char* hevc_stream;  // which output video stream is HEVC, for MP4's tag
    };
    const Layout layouts[] = {
        {"small HLG first", hlg_small, sdr_large, "-tag:v:0"},
        {"small SDR first", sdr_small, hlg_large, "-tag:v:1"},
    };
    for (const Layout& layout : layouts) {
        const real_ffmpeg::Import alone = imported(layout.first);
        for (const char* container : {"mkv", "mp4"}) {
            SCOPED_TRACE(std::string(layout.name) + " in " + container);
            const std::string both = clip_path(std::string(layout.name) + " two tracks." + container);
            std::vector<std::string> args = {"-i", layout.first, "-i", layout.second, "-map", "0:v", "-map", "1:v",
                                             "-c", "copy", "-disposition:v:0", "default", "-disposition:v:1",
                                             "default"};
            if (std::string(container) == "mp4")
                args.insert(args.end(), {layout.hevc_stream, "hvc1", "-movflags", "+write_colr"});
            args.push_back(both);
            run_ffmpeg(args);
            const real_ffmpeg::Import shown = imported(both);
            EXPECT_TRUE(shown.bytes == alone.bytes) << "not the first track as it shows alone";
        }
    }
}

// Full-range HLG whose header does not give the range: a MOV's nclc colr
// has no range, and a Matroska Range of 0 (unspecified), 3 (derived) or
// none says nothing usable. The frames' own range (full, from the stream)
// decides, so each shows as the same clip whose header says full range.
TEST(ConversionInput, ARangeTheHeaderDoesNotGiveIsTheFrames) {
    const std::vector<std::string> full = tags("arib-std-b67", "bt2020", "bt2020nc", "pc");
    const std::string source = as_hdr(kWidth, kHeight, "arib-std-b67", true, "bt2020", "bt2020nc", "pc");
    const std::string stated = clip_path("full range stated.mkv");
    // x265's own range option: FFmpeg 4.1 passes x265 no range of its own.
    std::vector<std::string> mkv = with_x265_params(hevc("arib-std-b67", false, "", full), "range=full");
    mkv.insert(mkv.end(), {"-write_crc32", "0"});  // so that a byte of the header can change
    make_clip(source, mkv, stated);
    const real_ffmpeg::Import right = imported(stated);

    const std::string nclc = clip_path("full range nclc.mov");
    run_ffmpeg({"-i", stated, "-c", "copy", "-tag:v", "hvc1", "-movflags", "+write_colr", nclc});
    ASSERT_NE(test_support::read_file(nclc).find("nclc"), std::string::npos);
    const std::string range_element("\x55\xB9\x81\x02", 4);
    struct Variant {
        const char* name;
        std::string with;  // the Range element's 4 bytes in its place, or a Void
    };
    const Variant variants[] = {
        {"Range 0", std::string("\x55\xB9\x81\x00", 4)},
        {"Range 3", std::string("\x55\xB9\x81\x03", 4)},
        {"no Range", std::string("\xEC\x82\x00\x00", 4)},
    };
    std::vector<std::string> clips = {nclc};
    for (const Variant& variant : variants) {
        const std::string clip = clip_path(std::string("full range ") + variant.name + ".mkv");
        test_support::write_file(clip, test_support::read_file(stated));
        patch_file(clip, range_element, variant.with);
        clips.push_back(clip);
    }
    for (const std::string& clip : clips) {
        SCOPED_TRACE(clip);
        const real_ffmpeg::Shown against_right = real_ffmpeg::compare(imported(clip), right);
        EXPECT_LT(against_right.error, 1.0) << "its shadows are crushed as limited range";
    }
}

// Primaries and matrices other than BT.2020's, as the frames carry them and
// zscale takes them: each clip shows as a plain BT.2020 clip of the same
// pattern does, where taken as BT.2020 it strayed (mean error 17 to 57).
// ICtCp is x265's own word in the stream only (FFmpeg 4.1 has no name for
// it), so its header leaves the matrix to the frames.
TEST(ConversionInput, EveryCodePointZscaleTakesDescribesTheInput) {
    struct CodePoints {
        const char* name;
        const char* transfer;
        const char* primaries;
        const char* matrix;          // zscale's name, to make the clip
        std::string matrix_options;  // the matrix for the encoder
    };
    const CodePoints cases[] = {
        {"HLG, SMPTE 170M primaries", "arib-std-b67", "smpte170m", "2020_ncl", "bt2020nc"},
        {"PQ, YCgCo", "smpte2084", "bt2020", "ycgco", "ycgco"},
        {"PQ, ICtCp", "smpte2084", "bt2020", "ictcp", ""},
        {"HLG, ICtCp", "arib-std-b67", "bt2020", "ictcp", ""},
    };
    for (const CodePoints& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string plain = clip_path(std::string(c.transfer) + " bt2020.mkv");
        make_clip(as_hdr(kWidth, kHeight, c.transfer), hevc(c.transfer, false), plain);
        const std::string clip = clip_path(std::string(c.name) + ".mkv");
        std::vector<std::string> colour = {"-color_primaries", c.primaries, "-color_trc", c.transfer,
                                           "-color_range", "tv"};
        if (!c.matrix_options.empty()) colour.insert(colour.end(), {"-colorspace", c.matrix_options});
        std::vector<std::string> options = hevc(c.transfer, false, "", colour);
        if (c.matrix_options.empty())
            options = with_x265_params(options, std::string("colorprim=") + c.primaries + ":transfer=" + c.transfer +
                                                     ":colormatrix=" + c.matrix);
        make_clip(as_hdr(kWidth, kHeight, c.transfer, true, c.primaries, c.matrix), options, clip);
        const real_ffmpeg::Shown shown = real_ffmpeg::compare(imported(clip), imported(plain));
        std::printf("%s: largest mean channel error %.1f against plain BT.2020\n", c.name, shown.error);
        EXPECT_LE(shown.error, 8.0);
    }
}

// zimg refuses subsampled chroma of an odd size; cropped by the odd column
// and row first, such clips convert: a 33x17 4:2:0 VP9 PQ clip and a 63x48
// 4:2:2 HLG clip (FFV1: HEVC has no 4:2:2 picture 63 wide) show in the
// colours of their SDR originals, where they came out grey (saturation
// 0.56 and 0.68 of the original's), and nothing falls back. The column
// cropped off a picture 33 wide, stretched back over the box, moves a
// busy pattern by up to a pixel: hence the wider bound on the error.
TEST(ConversionInput, OddSizesConvert) {
    struct Odd {
        const char* name;
        int width;
        int height;
        const char* transfer;
        std::vector<std::string> codec;
    };
    const Odd cases[] = {
        {"33x17 4-2-0 PQ.webm", 33, 17, "smpte2084", real_ffmpeg::vp9_profile_2("smpte2084")},
        {"63x48 4-2-2 HLG.mkv", 63, 48, "arib-std-b67",
         {"-c:v", "ffv1", "-pix_fmt", "yuv422p10le", "-color_primaries", "bt2020", "-color_trc", "arib-std-b67",
          "-colorspace", "bt2020nc", "-color_range", "tv", "-frames:v", "3"}},
    };
    for (const Odd& odd : cases) {
        SCOPED_TRACE(odd.name);
        const LoggingHost host;
        const std::string size = std::to_string(odd.width) + ":" + std::to_string(odd.height);
        // Made at an even size, then brought to the odd one (zscale takes
        // no odd size either).
        const std::string clip = clip_path(odd.name);
        make_clip(as_hdr(odd.width + 1, odd.height + 1, odd.transfer, true, "bt2020", "2020_ncl", "tv",
                         "yuv444p10le") +
                      ",scale=" + size,
                  odd.codec, clip);
        const std::string original = clip_path(std::string("sdr ") + odd.name + ".webm");
        make_clip(real_ffmpeg::pattern(odd.width + 1, odd.height + 1) + ",scale=" + size,
                  {"-c:v", "libvpx-vp9", "-lossless", "1", "-frames:v", "3"}, original);
        const real_ffmpeg::Shown shown = real_ffmpeg::compare(imported(clip), imported(original));
        std::printf("%s: saturation %.2f of the original's, largest mean channel error %.1f\n", odd.name,
                    shown.saturation_ratio, shown.error);
        EXPECT_GE(shown.saturation_ratio, 0.85);
        EXPECT_LE(shown.saturation_ratio, 1.15);
        EXPECT_LE(shown.error, 35.0);
        EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
    }
}

// A VP9 PQ stream of 3 frames at 32x18, then 3 at 33x17: FFmpeg builds its
// filters again for the new size, and every frame is delivered.
TEST(ConversionInput, ASizeChangeMidStreamDeliversEveryFrame) {
    const std::string first = clip_path("pq 32x18.webm");
    const std::string second = clip_path("pq 33x17.webm");
    make_clip(as_hdr(32, 18, "smpte2084"), real_ffmpeg::vp9_profile_2("smpte2084"), first);
    make_clip(as_hdr(34, 18, "smpte2084", true, "bt2020", "2020_ncl", "tv", "yuv444p10le") + ",scale=33:17",
              real_ffmpeg::vp9_profile_2("smpte2084"), second);
    const std::string list = clip_path("two sizes.txt");
    // Named as the list's neighbours: FFmpeg 4.1 takes a Windows path in a
    // list for one relative to the list.
    test_support::write_file(list, "file 'pq 32x18.webm'\nfile 'pq 33x17.webm'\n");
    const std::string joined = clip_path("two sizes.webm");
    run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", joined});
    const real_ffmpeg::Import shown = imported(joined, 6);
    EXPECT_EQ(shown.frames, 6);
}

// A side of 1 pixel is narrower than its 4:2:0 chroma, which zimg must
// divide it: the picture's pixels are repeated up to it first. A VP9 PQ or
// HLG stream of 3 frames at 32x18, then 3 at 33x1, 1x17 or 1x1, delivers
// every frame and ends cleanly, where the size change ended it after 1 to
// 3 frames; a clip 1x1 throughout converts, where zscale was blamed and the
// clip shown unconverted. Each shows in the colours of its SDR original,
// made the same way, and nothing falls back.
TEST(ConversionInput, ASideOfOnePixelConverts) {
    struct Size {
        int width;
        int height;
    };
    const Size sizes[] = {{33, 1}, {1, 17}, {1, 1}};
    // Made at an even size, then brought to the small one.
    auto hdr_source = [](Size size, const char* transfer) {
        return as_hdr(size.width + size.width % 2, size.height + size.height % 2, transfer, true, "bt2020",
                      "2020_ncl", "tv", "yuv444p10le") +
               ",scale=" + std::to_string(size.width) + ":" + std::to_string(size.height);
    };
    auto sdr_source = [](Size size) {
        return real_ffmpeg::pattern(size.width + size.width % 2, size.height + size.height % 2) + ",scale=" +
               std::to_string(size.width) + ":" + std::to_string(size.height);
    };
    const std::vector<std::string> sdr_vp9 = {"-c:v", "libvpx-vp9", "-lossless", "1", "-frames:v", "3"};
    // `second` after `first`, in a file of their stem's name.
    auto joined = [](const std::string& first, const std::string& second, const std::string& name) {
        const std::string list = clip_path(name + ".txt");
        // Named as the list's neighbours: FFmpeg 4.1 takes a Windows path in
        // a list for one relative to the list.
        const auto leaf = [](const std::string& path) { return path.substr(path.find_last_of("/\\") + 1); };
        test_support::write_file(list, "file '" + leaf(first) + "'\nfile '" + leaf(second) + "'\n");
        const std::string path = clip_path(name + ".webm");
        run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", path});
        return path;
    };
    const std::string sdr_first = clip_path("sdr 32x18.webm");
    make_clip(real_ffmpeg::pattern(32, 18), sdr_vp9, sdr_first);
    for (const char* transfer : {"smpte2084", "arib-std-b67"}) {
        const std::string hdr_first = clip_path(std::string(transfer) + " 32x18.webm");
        make_clip(as_hdr(32, 18, transfer), real_ffmpeg::vp9_profile_2(transfer), hdr_first);
        for (const Size size : sizes) {
            const std::string stem = std::to_string(size.width) + "x" + std::to_string(size.height);
            SCOPED_TRACE(std::string(transfer) + ", 32x18 then " + stem);
            const std::string hdr_second = clip_path(std::string(transfer) + " " + stem + ".webm");
            make_clip(hdr_source(size, transfer), real_ffmpeg::vp9_profile_2(transfer), hdr_second);
            const std::string sdr_second = clip_path("sdr " + stem + ".webm");
            make_clip(sdr_source(size), sdr_vp9, sdr_second);
            const LoggingHost host;
            const real_ffmpeg::Import shown = imported(joined(hdr_first, hdr_second, std::string(transfer) + " to " + stem), 6);
            const real_ffmpeg::Import original = imported(joined(sdr_first, sdr_second, "sdr to " + stem), 6);
            // The frames at the small size, after the three at 32x18.
            const std::size_t three_frames = std::size_t{3} * kWidth * kHeight * 4;
            ASSERT_GT(shown.bytes.size(), three_frames);
            ASSERT_GT(original.bytes.size(), three_frames);
            const double error = real_ffmpeg::largest_mean_channel_error(shown.bytes.substr(three_frames),
                                                                         original.bytes.substr(three_frames));
            std::printf("%s, 32x18 then %s: largest mean channel error %.1f at %s\n", transfer, stem.c_str(), error,
                        stem.c_str());
            EXPECT_LE(error, 8.0);
            EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
        }
    }
    // 1x1 throughout: converted from the first frame.
    const std::string pq = clip_path("pq 1x1.webm");
    make_clip(hdr_source({1, 1}, "smpte2084"), real_ffmpeg::vp9_profile_2("smpte2084"), pq);
    const std::string sdr = clip_path("sdr only 1x1.webm");
    make_clip(sdr_source({1, 1}), sdr_vp9, sdr);
    const LoggingHost host;
    const double error = real_ffmpeg::largest_mean_channel_error(imported(pq).bytes, imported(sdr).bytes);
    std::printf("PQ 1x1 throughout: largest mean channel error %.1f\n", error);
    EXPECT_LE(error, 8.0);
    EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
}

// The ways the conversion could make a clip that imported before fail, bar
// an FFmpeg without zscale (colour_test.cpp): zscale refusing the first
// frame (a stream that says its frames' matrix is RGB, where they are
// YUV), and a path that leaves the converting command no room. Each
// imports as the plain command shows it, and the host's log says why.
TEST(ConversionInput, NoClipFailsBecauseOfTheConversion) {
    const std::string hlg = clip_path("hlg for refusal.mkv");
    std::vector<std::string> mkv = hevc("arib-std-b67", false);
    mkv.insert(mkv.end(), {"-write_crc32", "0"});
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"), mkv, hlg);
    const real_ffmpeg::DecoderRun plain =
        real_ffmpeg::run_with_filter(hlg, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
    ASSERT_EQ(plain.exit_code, 0) << plain.err;
    ASSERT_EQ(plain.out.size(), std::size_t{3} * kWidth * kHeight * 4);

    {
        // The stream's own parameters call its 4:2:0 frames RGB, which
        // FFmpeg's decoder passes on and zscale refuses.
        const std::string refused = clip_path("hlg said rgb.mkv");
        make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"), with_x265_params(mkv, "colormatrix=gbr"), refused);
        const real_ffmpeg::DecoderRun refused_plain =
            real_ffmpeg::run_with_filter(refused, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
        ASSERT_EQ(refused_plain.exit_code, 0) << refused_plain.err;
        const LoggingHost host;
        EXPECT_TRUE(imported(refused).bytes == refused_plain.out) << "not the plain command's frames";
        ASSERT_EQ(LoggingHost::notes().size(), 1u);
        EXPECT_EQ(LoggingHost::notes()[0].rfind("ffmpeg refused the colour conversion", 0), 0u);
    }

    // The longest path that leaves the conversion room, and one byte more.
    const std::size_t room = real_ffmpeg::converting_path_room(hlg, kWidth, kHeight);
    const real_ffmpeg::Import converted = imported(hlg);
    for (const std::size_t length : {room, room + 1}) {
        SCOPED_TRACE(length);
        const LoggingHost host;
        const std::string at = test_support::temp_path_of_length(length, ".mkv");
        ASSERT_EQ(at.size(), length);
        test_support::write_file(at, test_support::read_file(hlg));
        const real_ffmpeg::Import shown = imported(at);
        if (length == room) {
            EXPECT_TRUE(shown.bytes == converted.bytes) << "not converted";
            EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
        } else {
            EXPECT_TRUE(shown.bytes == plain.out) << "not the plain command's frames";
            ASSERT_EQ(LoggingHost::notes().size(), 1u);
            EXPECT_NE(LoggingHost::notes()[0].find("leaves no room"), std::string::npos);
        }
    }
}

}  // namespace
