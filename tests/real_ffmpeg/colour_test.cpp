// HDR and wide-gamut clips in their true colours, on the real FFmpeg: clips
// made from one colourful SDR pattern by the broadcast convention (BT.2408:
// SDR white at 203 cd/m2) show as the SDR original does, within a mean
// error of 15 per channel and a saturation within 15%, in every container
// and layout; their highlights keep a gradient; a BT.2020 clip with an SDR
// transfer is converted too; every other clip keeps its command and bytes;
// and an FFmpeg without zscale still imports them, unconverted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/real_ffmpeg/hdr_clips.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/reference_host/program_run.h"

namespace {

using real_ffmpeg::clip_path;
using real_ffmpeg::import_clip;
using real_ffmpeg::make_clip;
using real_ffmpeg::PackedFrame;

using real_ffmpeg::as_hdr;
using real_ffmpeg::compare;
using real_ffmpeg::hevc;
using real_ffmpeg::kBt709Tags;
using real_ffmpeg::pattern;
using real_ffmpeg::sdr_h264;
using real_ffmpeg::Shown;
using real_ffmpeg::vp9_profile_2;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

real_ffmpeg::Import imported(const std::string& clip) { return real_ffmpeg::imported(clip, kWidth, kHeight); }

// The SDR originals, 16:9 and 4:3, made once for every test.
class Colour : public testing::Test {
protected:
    static void SetUpTestSuite() {
        wide_ = clip_path("sdr original 16x9.mp4");
        narrow_ = clip_path("sdr original 4x3.mp4");
        make_clip(pattern(kWidth, kHeight), sdr_h264(kBt709Tags), wide_);
        make_clip(pattern(480, kHeight), sdr_h264(kBt709Tags), narrow_);
    }
    static std::string wide_;
    static std::string narrow_;
};
std::string Colour::wide_;
std::string Colour::narrow_;

// HLG and PQ, each in the four layouts phones, cameras, games and browsers
// write: MOV with its moov after the pictures (FFmpeg's default), MP4 with
// the moov first (a 4:3 clip, shown between transparent bars), MKV, and
// VP9 profile 2 WebM.
TEST_F(Colour, HdrClipsShowAsTheirSdrOriginal) {
    struct Layout {
        const char* file;
        bool narrow;
        const char* movflags;  // null: not MOV or MP4
        bool vp9;
    };
    const Layout layouts[] = {
        {"mkv", false, nullptr, false},
        {"mov", false, "+write_colr", false},  // the MKV's stream, copied
        {"mp4", true, "+write_colr+faststart", false},
        {"webm", false, nullptr, true},
    };
    const real_ffmpeg::Import wide = imported(wide_);
    const real_ffmpeg::Import narrow = imported(narrow_);
    for (const char* transfer : {"arib-std-b67", "smpte2084"}) {
        for (const Layout& layout : layouts) {
            const std::string name = std::string(transfer) + " ." + layout.file;
            SCOPED_TRACE(name);
            const std::string clip = clip_path(name + "." + layout.file);
            if (std::string(layout.file) == "mov") {
                // The same pictures as the MKV's, only the container differs.
                const real_ffmpeg::DecoderRun copied = real_ffmpeg::run_decoder(
                    real_ffmpeg::decoder_program(),
                    {"-nostdin", "-loglevel", "error", "-y", "-i", clip_path(std::string(transfer) + " .mkv.mkv"),
                     "-c", "copy", "-tag:v", "hvc1", "-movflags", "+write_colr", clip});
                ASSERT_EQ(copied.exit_code, 0) << copied.err;
            } else {
                const std::vector<std::string> options =
                    layout.vp9 ? vp9_profile_2(transfer)
                               : hevc(transfer, layout.movflags != nullptr, layout.movflags ? layout.movflags : "");
                make_clip(as_hdr(layout.narrow ? 480 : kWidth, kHeight, transfer), options, clip);
            }
            const real_ffmpeg::Import shown = imported(clip);
            const real_ffmpeg::Import& original = layout.narrow ? narrow : wide;
            const Shown measured = compare(shown, original);
            EXPECT_LE(measured.error, 15.0);
            EXPECT_GE(measured.saturation_ratio, 0.85);
            EXPECT_LE(measured.saturation_ratio, 1.15);
            // Centred, of its display shape, the bars transparent.
            const real_ffmpeg::Picture picture = real_ffmpeg::picture_in(shown.first);
            const real_ffmpeg::Picture expected = real_ffmpeg::picture_in(original.first);
            EXPECT_EQ(picture.left, expected.left);
            EXPECT_EQ(picture.width, expected.width);
            EXPECT_EQ(picture.height, expected.height);
            EXPECT_TRUE(picture.solid);
            std::printf("%s: saturation %.3f of the original's, largest mean channel error %.1f\n", name.c_str(),
                        measured.saturation_ratio, measured.error);
        }
    }
}

// BT.2020 primaries with an SDR transfer: converted to BT.709, nothing else.
TEST_F(Colour, WideGamutSdrClipShowsAsItsOriginal) {
    const std::string clip = clip_path("bt2020 sdr.mp4");
    make_clip(as_hdr(kWidth, kHeight, "bt2020-10", false), hevc("bt2020-10"), clip);
    const Shown measured = compare(imported(clip), imported(wide_));
    EXPECT_LE(measured.error, 15.0);
    EXPECT_GE(measured.saturation_ratio, 0.85);
    EXPECT_LE(measured.saturation_ratio, 1.15);
    std::printf("bt2020-10: saturation %.3f of the original's, largest mean channel error %.1f\n",
                measured.saturation_ratio, measured.error);
}

// Highlights above SDR white keep their detail: a PQ ramp from 203 to 1000
// cd/m2 across the picture stays a gradient of at least 20 levels.
TEST_F(Colour, PqHighlightsKeepAGradient) {
    const std::string clip = clip_path("pq ramp.mkv");
    const std::string ramp = "(203+797*X/(W-1))/1000*65535";
    make_clip("color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                  ":rate=25,format=gbrp16le,geq=r='" + ramp + "':g='" + ramp + "':b='" + ramp +
                  "',zscale=tin=linear:pin=bt2020:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=1000,format=yuv420p10le",
              hevc("smpte2084", false), clip);
    const real_ffmpeg::Import shown = imported(clip);
    std::set<std::string> levels;
    const PackedFrame& frame = shown.first;
    for (int x = 0; x < frame.width; ++x)
        levels.insert(std::string(reinterpret_cast<const char*>(frame.pixel(x, frame.height / 2)), 3));
    EXPECT_GE(levels.size(), 20u);
    const std::uint8_t* brightest = frame.pixel(frame.width - 1, frame.height / 2);
    EXPECT_GE(brightest[0], 250) << "1000 cd/m2 is white";
    std::printf("203-1000 cd/m2 ramp: %zu levels\n", levels.size());
}

// SDR clips tagged BT.709 or BT.601, and untagged ones, keep their command
// and their bytes exactly: the conversion is for HDR and BT.2020 only.
TEST_F(Colour, SdrClipsKeepTheirCommandAndBytes) {
    const std::string plain = real_ffmpeg::plain_command(kWidth, kHeight);
    ASSERT_NE(plain, "");
    struct Tagged {
        const char* name;
        std::vector<std::string> tags;
    };
    const Tagged clips[] = {
        {"bt709.mp4", kBt709Tags},
        {"bt709.mkv", kBt709Tags},
        {"bt601.mp4", {"-color_primaries", "smpte170m", "-color_trc", "smpte170m", "-colorspace", "smpte170m"}},
        {"untagged.mov", {}},
    };
    for (const Tagged& tagged : clips) {
        SCOPED_TRACE(tagged.name);
        const std::string clip = clip_path(std::string("sdr ") + tagged.name);
        make_clip(pattern(kWidth, kHeight), sdr_h264(tagged.tags), clip);
        EXPECT_EQ(real_ffmpeg::recorded_command(clip, kWidth, kHeight), plain);
        const real_ffmpeg::DecoderRun own =
            real_ffmpeg::run_with_filter(clip, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
        ASSERT_EQ(own.exit_code, 0) << own.err;
        EXPECT_TRUE(imported(clip).bytes == own.out) << "frames differ from the plain command's";
    }
    // The same check sees the one change it should.
    const std::string hlg = clip_path("hlg for the command.mkv");
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"), hevc("arib-std-b67", false), hlg);
    const std::string converted = real_ffmpeg::recorded_command(hlg, kWidth, kHeight);
    EXPECT_NE(converted.find("zscale="), std::string::npos) << converted;
}

// An FFmpeg built without zscale (libzimg) refuses the filter at once; the
// clip then imports as it always did, unconverted, every frame.
TEST_F(Colour, AnFfmpegWithoutZscaleStillImportsHdrUnconverted) {
    const std::string without_zscale = host_test::program_beside_tests("ffmpeg_without_zscale");
    const std::string clip = clip_path("hlg without zscale.mov");
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"), hevc("arib-std-b67"), clip);
    const real_ffmpeg::Import shown = import_clip(clip, kWidth, kHeight, 0.0f, without_zscale);
    ASSERT_EQ(shown.begun, STATUS_OK);
    EXPECT_EQ(shown.end, STATUS_END_OF_STREAM) << FovraPluginLastError();
    EXPECT_EQ(shown.frames, 3);
    const real_ffmpeg::DecoderRun own =
        real_ffmpeg::run_with_filter(clip, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
    ASSERT_EQ(own.exit_code, 0) << own.err;
    EXPECT_TRUE(shown.bytes == own.out) << "frames differ from the unconverted command's";
}

}  // namespace
