// HDR that only the stream tells, and highlights up to the clip's own
// peak, on the real FFmpeg: clips whose colour is in their stream's
// parameters only (an HEVC or H.264 VUI, an AV1 sequence header) show as
// their SDR original does, as clips tagged in their container do; a PQ
// clip that says its peak (MaxCLL, its mastering display) keeps the
// gradations of its highlights up to it; and an SDR clip keeps its command
// and bytes whatever its stream says.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/real_ffmpeg/hdr_clips.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::as_hdr;
using real_ffmpeg::clip_path;
using real_ffmpeg::make_clip;

constexpr int kWidth = 640;
constexpr int kHeight = 360;

real_ffmpeg::Import imported(const std::string& clip) { return real_ffmpeg::imported(clip, kWidth, kHeight); }

// The colour in the encoder's own parameters, none for FFmpeg's muxer.
std::string x265_colour(const char* transfer) {
    return std::string("colorprim=bt2020:transfer=") + transfer + ":colormatrix=bt2020nc:range=limited";
}
std::vector<std::string> hevc_tagged_in_stream(const char* transfer, const std::string& more = "") {
    return {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
            "lossless=1:log-level=error:pools=none:" + x265_colour(transfer) + more, "-pix_fmt", "yuv420p10le",
            "-frames:v", "3"};
}

// HDR10's mastering display (BT.2020, D65) and light level, as x265 takes
// them: a display of `peak` cd/m2 and a MaxCLL of `max_cll`.
std::string hdr10_metadata(int peak, int max_cll) {
    return ":master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(" + std::to_string(peak) +
           "0000,50):max-cll=" + std::to_string(max_cll) + ",400";
}

#ifndef _WIN32
// The file's bytes with the first `from` made `to`, of the same size.
void patch_file(const std::string& path, const std::string& from, const std::string& to) {
    std::string bytes = test_support::read_file(path);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << "no such bytes in " << path;
    bytes.replace(at, from.size(), to);
    test_support::write_file(path, bytes);
}

// mkvmerge (Debian's mkvtoolnix) muxing a raw stream: it writes no Colour
// element, and keeps the stream's SEI in its first frame.
void mkvmerge(const std::string& stream, const std::string& output) {
    const std::string command = "mkvmerge -q -o '" + output + "' '" + stream + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}
#endif

class StreamColour : public testing::Test {
protected:
    static void SetUpTestSuite() {
        original_ = clip_path("stream colour sdr original.mp4");
        make_clip(real_ffmpeg::pattern(kWidth, kHeight), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), original_);
    }
    static void expect_shown_as_original(const std::string& clip, const char* name) {
        const real_ffmpeg::Shown shown = real_ffmpeg::compare(imported(clip), imported(original_));
        std::printf("%s: saturation %.3f of the original's, largest mean channel error %.1f\n", name,
                    shown.saturation_ratio, shown.error);
        EXPECT_LE(shown.error, 15.0) << name;
        EXPECT_GE(shown.saturation_ratio, 0.85) << name;
        EXPECT_LE(shown.saturation_ratio, 1.15) << name;
    }
    static std::string original_;
};
std::string StreamColour::original_;

// HEVC HLG in MP4 without colr (FFmpeg before 4.3, or a muxer not told the
// colour), HEVC PQ in MKV without Colour, H.264 10-bit HLG tagged in its
// VUI only, and AV1 PQ in MKV without Colour (its Colour element renamed
// to an element nobody knows; Linux only).
TEST_F(StreamColour, HdrTaggedOnlyInTheStreamShowsAsItsOriginal) {
    const std::string hlg_mp4 = clip_path("hlg in the stream.mp4");
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"), hevc_tagged_in_stream("arib-std-b67"), hlg_mp4);
    expect_shown_as_original(hlg_mp4, "HLG HEVC, MP4 without colr");

    const std::string pq_mkv = clip_path("pq in the stream.mkv");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"), hevc_tagged_in_stream("smpte2084"), pq_mkv);
    const std::string bytes = test_support::read_file(pq_mkv);
    ASSERT_EQ(bytes.substr(0, bytes.find("\x1F\x43\xB6\x75")).find("\x55\xB0"), std::string::npos)
        << "a Colour element before the first Cluster";
    expect_shown_as_original(pq_mkv, "PQ HEVC, MKV without Colour");

    const std::string h264 = clip_path("h264 hlg in the vui.mp4");
    make_clip(as_hdr(kWidth, kHeight, "arib-std-b67"),
              {"-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv420p10le", "-x264-params",
               "colorprim=bt2020:transfer=arib-std-b67:colormatrix=bt2020nc", "-frames:v", "3"},
              h264);
    expect_shown_as_original(h264, "H.264 10-bit HLG, VUI only");

#ifndef _WIN32
    // FFmpeg 4.1 writes Matroska's av1C without its sequence header, whose
    // colour is then in the stream's first frame only: Linux only.
    const std::string av1 = clip_path("av1 pq.mkv");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"),
              {"-c:v", "libaom-av1", "-strict", "-2", "-cpu-used", "8", "-crf", "0", "-b:v", "0", "-pix_fmt",
               "yuv420p10le", "-color_primaries", "bt2020", "-color_trc", "smpte2084", "-colorspace", "bt2020nc",
               "-write_crc32", "0", "-frames:v", "3"},
              av1);
    patch_file(av1, "\x55\xB0", "\x7F\xFE");
    expect_shown_as_original(av1, "AV1 PQ, MKV without Colour");
#endif
}

#ifndef _WIN32
// An x265 stream muxed by mkvmerge: the common way to make an HDR10 file
// (Linux only: mkvmerge is no Windows program here).
TEST_F(StreamColour, AnMkvmergeFileOfAnX265StreamShowsAsItsOriginal) {
    const std::string stream = clip_path("pq.hevc");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"),
              {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
               "lossless=1:log-level=error:pools=none:" + x265_colour("smpte2084") + hdr10_metadata(1000, 1000),
               "-pix_fmt", "yuv420p10le", "-frames:v", "3", "-f", "hevc"},
              stream);
    const std::string muxed = clip_path("pq mkvmerge.mkv");
    mkvmerge(stream, muxed);
    expect_shown_as_original(muxed, "PQ HEVC, mkvmerge of an x265 stream");
}
#endif

// A PQ ramp from 1000 to 4000 cd/m2 across the picture, in a clip that
// says MaxCLL 4000 and a mastering display of 4000 cd/m2, keeps at least
// 20 levels, where a roll-off ending at 1000 leaves one: in MKV and MP4
// (the x265 SEI in the hvcC), and in an mkvmerge MKV (the SEI in its first
// frame only, Linux only). The colour pattern in such a clip still shows
// as its original: the mid-tones stay where they were.
TEST_F(StreamColour, HighlightsReachTheClipsOwnPeak) {
    const std::string ramp = "(1000+3000*X/(W-1))/10000*65535";
    const std::string source = "color=c=black:s=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                               ":rate=25,format=gbrp16le,geq=r='" + ramp + "':g='" + ramp + "':b='" + ramp +
                               "',zscale=tin=linear:pin=bt2020:t=smpte2084:p=bt2020:m=bt2020nc:r=tv:npl=10000,"
                               "format=yuv420p10le";
    std::vector<std::string> clips;
    for (const char* container : {"mkv", "mp4"}) {
        const std::string clip = clip_path(std::string("pq ramp to 4000.") + container);
        std::vector<std::string> options = hevc_tagged_in_stream("smpte2084", hdr10_metadata(4000, 4000));
        if (std::string(container) == "mp4") options.insert(options.end(), {"-tag:v", "hvc1"});
        make_clip(source, options, clip);
        clips.push_back(clip);
    }
#ifndef _WIN32
    const std::string stream = clip_path("pq ramp to 4000.hevc");
    std::vector<std::string> raw = hevc_tagged_in_stream("smpte2084", hdr10_metadata(4000, 4000));
    raw.insert(raw.end(), {"-f", "hevc"});
    make_clip(source, raw, stream);
    clips.push_back(clip_path("pq ramp to 4000 mkvmerge.mkv"));
    mkvmerge(stream, clips.back());
#endif
    for (const std::string& clip : clips) {
        SCOPED_TRACE(clip);
        const real_ffmpeg::PackedFrame frame = imported(clip).first;
        std::set<std::string> levels;
        for (int x = 0; x < frame.width; ++x)
            levels.insert(std::string(reinterpret_cast<const char*>(frame.pixel(x, frame.height / 2)), 3));
        std::printf("1000-4000 cd/m2 ramp, %s: %zu levels\n", clip.c_str(), levels.size());
        EXPECT_GE(levels.size(), 20u);
        EXPECT_GE(frame.pixel(frame.width - 1, frame.height / 2)[0], 250) << "4000 cd/m2 is white";
    }
    const std::string pattern = clip_path("pq pattern to 4000.mkv");
    make_clip(as_hdr(kWidth, kHeight, "smpte2084"), hevc_tagged_in_stream("smpte2084", hdr10_metadata(4000, 4000)),
              pattern);
    expect_shown_as_original(pattern, "PQ with MaxCLL 4000");
}

// The peak a PQ clip is rolled off to, from what its x265 stream says
// (the SEI in its configuration), in a clip tagged in its container too:
// MaxCLL where it lies between 203 and 10000 cd/m2, else the mastering
// display's peak within the same bounds, else 1000, whose command is
// 1.2's.
TEST_F(StreamColour, ThePeakIsMaxCllThenTheMasteringDisplayThenTheUsual) {
    struct Case {
        const char* name;
        int mastering;  // cd/m2; 0: no mastering display
        int max_cll;    // -1: no light level
        int peak;
    };
    const Case cases[] = {
        {"MaxCLL only", 0, 2000, 2000},
        {"the mastering display only", 3000, -1, 3000},
        {"both: MaxCLL", 4000, 1500, 1500},
        {"neither", 0, -1, 1000},
        {"mastered at 1000", 1000, -1, 1000},
        {"MaxCLL 0: the mastering display", 4000, 0, 4000},
        {"MaxCLL 50: the mastering display", 4000, 50, 4000},
        {"MaxCLL 65535: the mastering display", 4000, 65535, 4000},
        {"MaxCLL 65535, a display of 50: the usual", 50, 65535, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string said;
        if (c.mastering > 0)
            said += ":master-display=G(8500,39850)B(6550,2300)R(35400,14600)WP(15635,16450)L(" +
                    std::to_string(c.mastering) + "0000,50)";
        if (c.max_cll >= 0) said += ":max-cll=" + std::to_string(c.max_cll) + ",400";
        std::vector<std::string> options = hevc_tagged_in_stream("smpte2084", said);
        const std::vector<std::string> container = real_ffmpeg::tags("smpte2084");
        options.insert(options.end(), container.begin(), container.end());
        const std::string clip = clip_path(std::string("peak ") + c.name + ".mkv");
        make_clip(as_hdr(64, 36, "smpte2084"), options, clip);
        const std::string command = real_ffmpeg::recorded_command(clip, 64, 36);
        EXPECT_NE(command.find(":npl=" + std::to_string(c.peak) + ","), std::string::npos) << command;
        if (c.peak == 1000) {
            EXPECT_NE(command.find("if(lte(ld(0),.1015),val*1.94332,"), std::string::npos) << "not 1.2's table";
        }
    }
}

// SDR clips tagged only in their stream (BT.709, BT.601) or nowhere keep
// their command and bytes: only HDR and BT.2020 are converted.
TEST_F(StreamColour, SdrTaggedOnlyInTheStreamKeepsItsCommandAndBytes) {
    const std::string plain = real_ffmpeg::plain_command(kWidth, kHeight);
    ASSERT_NE(plain, "");
    struct Tagged {
        const char* name;
        const char* x264_params;
    };
    const Tagged clips[] = {
        {"bt709 in the vui.mp4", "colorprim=bt709:transfer=bt709:colormatrix=bt709"},
        {"bt601 in the vui.mkv", "colorprim=smpte170m:transfer=smpte170m:colormatrix=smpte170m"},
        {"nothing anywhere.mp4", "colorprim=undef:transfer=undef:colormatrix=undef"},
    };
    for (const Tagged& tagged : clips) {
        SCOPED_TRACE(tagged.name);
        const std::string clip = clip_path(std::string("sdr ") + tagged.name);
        make_clip(real_ffmpeg::pattern(kWidth, kHeight),
                  {"-c:v", "libx264", "-qp", "0", "-x264-params", tagged.x264_params, "-frames:v", "3"}, clip);
        EXPECT_EQ(real_ffmpeg::recorded_command(clip, kWidth, kHeight), plain);
        const real_ffmpeg::DecoderRun own =
            real_ffmpeg::run_with_filter(clip, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
        ASSERT_EQ(own.exit_code, 0) << own.err;
        EXPECT_TRUE(imported(clip).bytes == own.out) << "frames differ from the plain command's";
    }
}

}  // namespace
