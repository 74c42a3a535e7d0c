// The decoder command line: printed forms, the two reference commands byte
// for byte, the argv twin, refusals, locale independence, no allocation.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "importer/command/decoder_command.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_decoder_run.h"

namespace {

using ffmpeg_import::build_decoder_command;
using ffmpeg_import::CommandResult;
using ffmpeg_import::DecoderCommand;
using ffmpeg_import::DecoderRequest;
using test_support::Settings;

#ifdef _WIN32
constexpr const char* kClip = "C:\\clips\\a.mp4";
#else
constexpr const char* kClip = "/clips/a.mp4";
#endif

struct Built {
    CommandResult result;
    std::string text;
    std::string filter;
    std::string seek;
    std::vector<std::string> argv;
};

Built build(DecoderRequest request) {
    DecoderCommand command;
    Built built{build_decoder_command(request, &command), {}, {}, {}, {}};
    if (built.result == CommandResult::ok) {
        built.text = command.text;
        built.filter = command.filter;
        built.seek = command.seek;
        for (int i = 0; i < command.argc; ++i) built.argv.push_back(command.argv[i]);
        EXPECT_EQ(command.argv[command.argc], nullptr);
    }
    return built;
}

Built build_with(const char* path, float fps, double start, const std::string& decoder = "", int count = 2) {
    Settings settings(decoder, start);
    return build({path, 1280, 720, fps, settings.values, count});
}

// The command as the guide prints it. The fit from the display aspect
// comes first (after fps= when there is one), then the fit that is the
// whole work for square pixels, then the pad.
TEST(DecoderCommand, ReferenceCommandsByteForByte) {
    EXPECT_EQ(build_with("C:\\clips\\a.mp4", 25.0f, 1.5).text,
              "\"ffmpeg\" -loglevel error -ss 1.500 -i \"C:\\clips\\a.mp4\" -f rawvideo -pix_fmt rgba -vf "
              "\"fps=25.00000,"
              "scale=w='if(eq(sar,1),iw,min(1280,max(1,round(720*dar))))':h='if(eq(sar,1),ih,min(720,max(1,round(1280/dar))))',"
              "scale=w='min(1280,max(1,round(720*iw/ih)))':h='min(720,max(1,round(1280*ih/iw)))',"
              "pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black@0.0\" -an -");
    EXPECT_EQ(build_with("C:\\clips\\a.mp4", 0.0f, 0.0).text,
              "\"ffmpeg\" -loglevel error -i \"C:\\clips\\a.mp4\" -f rawvideo -pix_fmt rgba -vf "
              "\"scale=w='if(eq(sar,1),iw,min(1280,max(1,round(720*dar))))':h='if(eq(sar,1),ih,min(720,max(1,round(1280/dar))))',"
              "scale=w='min(1280,max(1,round(720*iw/ih)))':h='min(720,max(1,round(1280*ih/iw)))',"
              "pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black@0.0\" -an -");
}

// A GIF takes the square fit alone; a clip whose alpha needs libvpx names
// it for its video stream (the first, of a file of one), before -i.
// Nothing else changes.
TEST(DecoderCommand, WhatTheClipsFirstBytesChange) {
    Settings settings("", 1.5);
    DecoderRequest plain{kClip, 1280, 720, 25.0f, settings.values, 2};
    DecoderRequest gif = plain;
    gif.clip.gif = true;
    DecoderRequest alpha = plain;
    alpha.clip.alpha = ffmpeg_import::AlphaCodec::vp9;
    const Built usual = build(plain);
    const Built as_gif = build(gif);
    const Built with_decoder = build(alpha);
    ASSERT_EQ(as_gif.result, CommandResult::ok);
    EXPECT_EQ(as_gif.filter,
              "fps=25.00000,scale=w='min(1280,max(1,round(720*iw/ih)))':h='min(720,max(1,round(1280*ih/iw)))',"
              "pad=1280:720:(ow-iw)/2:(oh-ih)/2:color=black@0.0");
    ASSERT_EQ(with_decoder.result, CommandResult::ok);
    std::string expected = usual.text;
    expected.insert(expected.find(" -i "), " -c:v:0 libvpx-vp9");
    EXPECT_EQ(with_decoder.text, expected);
    std::vector<std::string> argv = usual.argv;
    argv.insert(argv.begin() + 5, {"-c:v:0", "libvpx-vp9"});
    EXPECT_EQ(with_decoder.argv, argv);
}

// What the clip's colour changes. HDR (PQ or HLG) and a BT.2020 clip with
// an SDR transfer are fitted into the box and converted by zscale (a
// picture of a size its chroma does not divide cropped by a column or row
// first, one narrower or lower than its chroma repeated up to it); HDR
// has its highlights rolled off in a lookup table. zscale is
// told what the header says, as it says it, and nothing of what it leaves
// unsaid (zscale reads that from the frames), except with defaults:
// BT.2020's. Every other colour, and every clip without one, keeps the
// command as it is, byte for byte.
TEST(DecoderCommand, WhatTheClipsColourChanges) {
    using ffmpeg_import::Colour;
    using ffmpeg_import::ColourGaps;
    using Range = Colour::Range;
    Settings settings("", 0.0);
    const DecoderRequest plain{kClip, 640, 360, 0.0f, settings.values, 2};
    const std::string plain_filter = build(plain).filter;
    const std::string roll_off =
        "'st(0,pow(val/4095,2.4));if(lte(ld(0),.1015),val*1.94332,"
        "4095*pow(1.06368*(ld(0)-.047712)/(ld(0)+.012926),1/2.4))'";
    // The scale that repeats the pixels of a side narrower than the chroma
    // keeps a full range the header says.
    auto fit = [](const char* input, const char* range) {
        const bool full = std::string(range) == ":rin=1";
        return std::string("setsar='sar*w/(w-mod(w,hsub)*gte(w,hsub))*(h-mod(h,vsub)*gte(h,vsub))/h',"
                           "scale=w='max(iw,hsub)':h='max(ih,vsub)':flags=neighbor") +
               (full ? ":in_range=full:out_range=full" : "") +
               ",crop=iw:ih,zscale=w='min(640,max(1,round(360*dar)))':h='min(360,max(1,round(640/dar)))'" + input +
               range;
    };
    const std::string tail =
        "scale=w='min(640,max(1,round(360*iw/ih)))':h='min(360,max(1,round(640*ih/iw)))',"
        "pad=640:360:(ow-iw)/2:(oh-ih)/2:color=black@0.0";
    auto hdr = [&](const char* range, const char* input) {
        return fit(input, range) + ":t=1:p=1:r=1:npl=1000,format=gbrp12le,lutrgb=r=" + roll_off + ":g=" + roll_off +
               ":b=" + roll_off + "," + tail;
    };
    auto wide = [&](const char* range, const char* input) {
        return fit(input, range) + ":t=1:p=1:r=1,format=gbrp," + tail;
    };
    constexpr auto frames = ColourGaps::from_frames;
    constexpr auto defaults = ColourGaps::defaults;
    struct Case {
        const char* name;
        Colour colour;
        ColourGaps gaps;
        std::string filter;
    };
    const Case cases[] = {
        {"HLG, BT.2020, limited", {9, 18, 9, Range::limited}, frames, hdr(":rin=0", ":tin=18:min=9:pin=9")},
        {"PQ, BT.2020, full range", {9, 16, 9, Range::full}, frames, hdr(":rin=1", ":tin=16:min=9:pin=9")},
        {"PQ, range and matrix unsaid: the frames'", {9, 16, 2, Range::unknown}, frames, hdr("", ":tin=16:pin=9")},
        {"... or, with defaults, BT.2020's matrix", {9, 16, 2, Range::unknown}, defaults,
         hdr("", ":tin=16:min=9:pin=9")},
        {"PQ, primaries unsaid: the frames'", {2, 16, 9, Range::limited}, frames, hdr(":rin=0", ":tin=16:min=9")},
        {"... or BT.2020's", {2, 16, 9, Range::limited}, defaults, hdr(":rin=0", ":tin=16:min=9:pin=9")},
        {"PQ, primaries reserved (3): unsaid", {3, 16, 9, Range::limited}, frames,
         hdr(":rin=0", ":tin=16:min=9")},
        {"HLG, BT.709 primaries and matrix", {1, 18, 1, Range::limited}, frames,
         hdr(":rin=0", ":tin=18:min=1:pin=1")},
        {"HLG, SMPTE 170M primaries", {6, 18, 9, Range::limited}, frames, hdr(":rin=0", ":tin=18:min=9:pin=6")},
        {"PQ, YCgCo", {9, 16, 8, Range::limited}, frames, hdr(":rin=0", ":tin=16:min=8:pin=9")},
        {"PQ, ICtCp", {9, 16, 14, Range::limited}, frames, hdr(":rin=0", ":tin=16:min=14:pin=9")},
        {"PQ, RGB (matrix 0)", {9, 16, 0, Range::full}, frames, hdr(":rin=1", ":tin=16:min=0:pin=9")},
        {"PQ, Display P3, constant-luminance matrix", {12, 16, 10, Range::limited}, frames,
         hdr(":rin=0", ":tin=16:min=10:pin=12")},
        {"HLG, EBU 3213 primaries, chromaticity-derived matrix", {22, 18, 12, Range::limited}, frames,
         hdr(":rin=0", ":tin=18:min=12:pin=22")},
        {"BT.2020 with bt2020-10", {9, 14, 9, Range::limited}, frames, wide(":rin=0", ":tin=14:min=9:pin=9")},
        {"BT.2020 with bt2020-12, full range", {9, 15, 9, Range::full}, frames,
         wide(":rin=1", ":tin=15:min=9:pin=9")},
        {"BT.2020 with the BT.709 transfer", {9, 1, 9, Range::limited}, frames,
         wide(":rin=0", ":tin=1:min=9:pin=9")},
        {"BT.2020 with its transfer unsaid: the frames'", {9, 2, 9, Range::limited}, frames,
         wide(":rin=0", ":min=9:pin=9")},
        {"... or BT.2020's own", {9, 2, 9, Range::limited}, defaults, wide(":rin=0", ":tin=14:min=9:pin=9")},
        {"BT.709", {1, 1, 1, Range::limited}, frames, plain_filter},
        {"BT.601", {6, 6, 6, Range::limited}, frames, plain_filter},
        {"BT.709, full range", {1, 1, 1, Range::full}, frames, plain_filter},
        {"unspecified (FFmpeg's write_colr)", {2, 2, 2, Range::limited}, frames, plain_filter},
        {"BT.2020 with a transfer of its own (linear)", {9, 8, 9, Range::limited}, frames, plain_filter},
        {"none at all", {}, frames, plain_filter},
        {"none at all, with defaults", {}, defaults, plain_filter},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderRequest request = plain;
        request.clip.colour = c.colour;
        request.colour_gaps = c.gaps;
        const Built built = build(request);
        ASSERT_EQ(built.result, CommandResult::ok);
        EXPECT_EQ(built.filter, c.filter);
        std::string text = build(plain).text;
        text.replace(text.find(plain_filter), plain_filter.size(), c.filter);
        EXPECT_EQ(built.text, text) << "only the filter changes";
    }
    // The rate comes first, as for any clip.
    DecoderRequest at_25 = plain;
    at_25.fps = 25.0f;
    at_25.clip.colour = {9, 18, 9, Colour::Range::limited};
    EXPECT_EQ(build(at_25).filter, "fps=25.00000," + hdr(":rin=0", ":tin=18:min=9:pin=9"));
}

// A PQ clip's peak sets zscale's nominal peak, which it must not clip, and
// the table that rolls its highlights off to it; at 1000 cd/m2 the command
// is 1.2's, byte for byte. The table is continuous at the knee and at
// reference white: each piece's ends meet the next's.
TEST(DecoderCommand, APqClipsPeakSetsItsRollOff) {
    Settings settings("", 0.0);
    DecoderRequest request{kClip, 640, 360, 0.0f, settings.values, 2};
    request.clip.colour = {9, 16, 9, ffmpeg_import::Colour::Range::limited};
    const std::string at_1000 = build(request).filter;
    request.clip.peak = 1000;
    EXPECT_EQ(build(request).filter, at_1000);
    EXPECT_NE(at_1000.find(":npl=1000,"), std::string::npos);
    EXPECT_NE(at_1000.find("if(lte(ld(0),.1015),val*1.94332,"), std::string::npos);
    request.clip.peak = 4000;
    const std::string at_4000 = build(request).filter;
    EXPECT_NE(at_4000.find(":npl=4000,"), std::string::npos);
    const std::string table =
        "'st(0,pow(val/4095,2.4));if(lte(ld(0),0.025375),val*3.462595,4095*pow(if(lte(ld(0),0.050750),"
        "1.063676*(ld(0)-0.011928)/(ld(0)+0.003232),0.764966+4.310316*(ld(0)-0.050750)/(ld(0)+16.408414)),1/2.4))'";
    EXPECT_EQ(at_4000.find("lutrgb=r=" + table + ":g=" + table + ":b=" + table + ","), at_4000.find("lutrgb=r="));
    // The pieces meet: at the knee (u = 0.025375) val * 3.462595 is
    // 4095 * u^(1/2.4) * 3.462595 = 4095 * 0.5^(1/2.4), the Moebius there 0.5;
    // at reference white (u = 0.05075) both Moebius pieces give 0.764966.
    const double knee = 0.025375, white = 0.05075;
    EXPECT_NEAR(std::pow(knee, 1 / 2.4) * 3.462595, std::pow(0.5, 1 / 2.4), 1e-5);
    EXPECT_NEAR(1.063676 * (knee - 0.011928) / (knee + 0.003232), 0.5, 1e-5);
    EXPECT_NEAR(1.063676 * (white - 0.011928) / (white + 0.003232), 0.764966, 1e-5);
    EXPECT_NEAR(0.764966 + 4.310316 * (1.0 - 0.050750) / (1.0 + 16.408414), 1.0, 1e-5) << "white at the peak";
}

// A file with more than one video track has the one a player shows named
// after -i, by its index among the video streams, so that the track whose
// header was read is the one decoded; a decoder chosen for it (libvpx) is
// asked for that stream alone. The rest of the command stays as it is. A
// file with one keeps its command.
TEST(DecoderCommand, SeveralVideoTracksNameTheOneShown) {
    Settings settings("", 0.0);
    const DecoderRequest one{kClip, 640, 360, 0.0f, settings.values, 2};
    const Built usual = build(one);
    EXPECT_EQ(usual.text.find("-map"), std::string::npos);
    struct Case {
        const char* name;
        bool several;
        int stream;
        bool alpha;
        std::vector<std::string> before_input;  // after the decoder's own options
        std::vector<std::string> after_input;
    };
    const Case cases[] = {
        {"one track", false, 0, false, {}, {}},
        {"the first of two", true, 0, false, {}, {"-map", "0:V:0"}},
        {"the second of two", true, 1, false, {}, {"-map", "0:V:1"}},
        {"the twelfth", true, 11, false, {}, {"-map", "0:V:11"}},
        {"one track with alpha", false, 0, true, {"-c:v:0", "libvpx-vp9"}, {}},
        {"the third, with alpha", true, 2, true, {"-c:v:2", "libvpx-vp9"}, {"-map", "0:V:2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DecoderRequest request = one;
        request.clip.several_video_tracks = c.several;
        request.clip.video_stream = c.stream;
        if (c.alpha) request.clip.alpha = ffmpeg_import::AlphaCodec::vp9;
        const Built built = build(request);
        ASSERT_EQ(built.result, CommandResult::ok);
        std::vector<std::string> argv = usual.argv;
        argv.insert(argv.begin() + 5, c.after_input.begin(), c.after_input.end());
        argv.insert(argv.begin() + 3, c.before_input.begin(), c.before_input.end());
        EXPECT_EQ(built.argv, argv);
        std::string text = usual.text;
        std::string after;
        for (const std::string& token : c.after_input) after += " " + token;
        text.insert(text.find(" -f rawvideo"), after);
        std::string before;
        for (const std::string& token : c.before_input) before += " " + token;
        text.insert(text.find(" -i "), before);
        EXPECT_EQ(built.text, text);
    }
}

TEST(DecoderCommand, PrintedForms) {
    struct Case {
        float fps;
        double start;
        const char* seek;
        const char* filter_prefix;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {0.0f, 0.0004, " -ss 0.000", "scale="},  // the test is on the value, not its print
        {0.0f, 0.1, " -ss 0.100", "scale="},
        {0.0f, 1.5, " -ss 1.500", "scale="},
        {0.0f, 100000.25, " -ss 100000.250", "scale="},  // no cap at one day
        {0.0f, 0.0, "", "scale="},
        {0.0f, -3.0, "", "scale="},
        {0.0f, std::nan(""), "", "scale="},
        {0.0f, 1e-60, "", "scale="},  // narrows to 0 in single precision
        {25.0f, 0.0, "", "fps=25.00000,scale="},
        {29.97f, 0.0, "", "fps=29.97000,scale="},
        {30000.0f / 1001.0f, 0.0, "", "fps=29.97003,scale="},
        {-1.0f, 0.0, "", "scale="},
        {nan, 0.0, "", "scale="},
    };
    for (const Case& c : cases) {
        Built built = build_with(kClip, c.fps, c.start);
        ASSERT_EQ(built.result, CommandResult::ok);
        EXPECT_EQ(built.seek, c.seek) << "start " << c.start;
        EXPECT_EQ(built.filter.rfind(c.filter_prefix, 0), 0u) << built.filter;
        EXPECT_EQ(built.filter.find("fps=") != std::string::npos, std::string(c.filter_prefix).find("fps=") == 0);
    }
}

TEST(DecoderCommand, LargestNumbersFitTheirFields) {
    Settings settings("", 3.4e38);
    DecoderRequest request{kClip, 2147483647, 2147483647, 3.4e38f, settings.values, 2};
    Built built = build(request);
    ASSERT_EQ(built.result, CommandResult::ok);
    EXPECT_EQ(built.filter.size(), 357u);
    EXPECT_EQ(built.seek.size(), 48u);
    EXPECT_NE(built.filter.find("pad=2147483647:2147483647"), std::string::npos);
    // The longest: an HDR clip's conversion, every code point of two digits.
    request.clip.colour = {22, 18, 14, ffmpeg_import::Colour::Range::full};
    Built hdr = build(request);
    ASSERT_EQ(hdr.result, CommandResult::ok);
    EXPECT_EQ(hdr.filter.size(), 914u);
    // A PQ clip's own peak makes the table longer: the longest of all.
    request.clip.colour.transfer = 16;
    request.clip.peak = 10000;
    const Built pq = build(request);
    ASSERT_EQ(pq.result, CommandResult::ok);
    EXPECT_EQ(pq.filter.size(), 1173u);
    EXPECT_LT(pq.filter.size(), ffmpeg_import::kFilterCapacity);
    EXPECT_LT(hdr.filter.size(), ffmpeg_import::kFilterCapacity);
}

TEST(DecoderCommand, CountDecidesWhatIsRead) {
    Settings settings("/opt/other/ffmpeg", 2.0);
    // count 0: nothing read, even through a null array.
    Built none = build({kClip, 64, 48, 0.0f, nullptr, 0});
    ASSERT_EQ(none.result, CommandResult::ok);
    EXPECT_EQ(none.argv[0], "ffmpeg");
    EXPECT_EQ(none.seek, "");
    // count 1: the start only.
    Built one = build({kClip, 64, 48, 0.0f, settings.values, 1});
    EXPECT_EQ(one.argv[0], "ffmpeg");
    EXPECT_EQ(one.seek, " -ss 2.000");
    // count 2: the decoder too, quoted verbatim.
    Built two = build({kClip, 64, 48, 0.0f, settings.values, 2});
    EXPECT_EQ(two.argv[0], "/opt/other/ffmpeg");
    EXPECT_EQ(two.text.rfind("\"/opt/other/ffmpeg\" -loglevel error -ss 2.000 -i ", 0), 0u);
    // Empty decoder text: the default.
    EXPECT_EQ(build_with(kClip, 0.0f, 0.0, "").argv[0], "ffmpeg");
}

TEST(DecoderCommand, ArgvHoldsTheSameTokensAsTheText) {
    Built seeking = build_with("/clips/with space.mp4", 25.0f, 1.5, "/usr/bin/ffmpeg");
    ASSERT_EQ(seeking.result, CommandResult::ok);
    const std::vector<std::string> expected = {
        "/usr/bin/ffmpeg", "-loglevel", "error", "-ss", "1.500", "-i", "/clips/with space.mp4", "-f", "rawvideo",
        "-pix_fmt", "rgba", "-vf", seeking.filter, "-an", "-"};
    EXPECT_EQ(seeking.argv, expected);
    // Joining the argv the way the text quotes it gives the text back.
    std::string joined;
    for (std::size_t i = 0; i < seeking.argv.size(); ++i) {
        bool quoted = i == 0 || seeking.argv[i - 1] == "-i" || seeking.argv[i - 1] == "-vf";
        joined += (i ? " " : "") + (quoted ? "\"" + seeking.argv[i] + "\"" : seeking.argv[i]);
    }
    EXPECT_EQ(joined, seeking.text);
    EXPECT_EQ(build_with(kClip, 0.0f, 0.0).argv.size(), 13u);
}

TEST(DecoderCommand, RefusesWhatCannotBeRunFaithfully) {
    // A decoder text with no NUL inside its 260-byte field.
    Settings unterminated("");
    std::memset(unterminated.values[1].text, 'x', sizeof unterminated.values[1].text);
    EXPECT_EQ(build({kClip, 64, 48, 0.0f, unterminated.values, 2}).result, CommandResult::bad_arguments);
    // ...but it is not read at all with count 1.
    EXPECT_EQ(build({kClip, 64, 48, 0.0f, unterminated.values, 1}).result, CommandResult::ok);
    // 259 characters fit.
    Settings longest(std::string(259, 'd'));
    EXPECT_EQ(build({kClip, 64, 48, 0.0f, longest.values, 2}).argv[0], std::string(259, 'd'));

    // Values promised but missing.
    EXPECT_EQ(build({kClip, 64, 48, 0.0f, nullptr, 1}).result, CommandResult::bad_arguments);
    EXPECT_EQ(build({kClip, 64, 48, 0.0f, nullptr, 2}).result, CommandResult::bad_arguments);
}

// The room a clip path has: the command line holds 1399 characters, and the
// rest of it takes 69 with the decoder "ffmpeg", plus the filter, the seek
// text and a video decoder when there is one. A path that does not fit is
// refused, never cut (Begin then runs a plainer command, where that fits).
TEST(DecoderCommand, PathRoomIsWhatTheRestOfTheCommandLeaves) {
    struct Case {
        const char* what;
        std::int32_t width;
        std::int32_t height;
        float fps;
        double start;
        ffmpeg_import::ClipFacts clip;
        std::size_t room;
    };
    using ffmpeg_import::AlphaCodec;
    constexpr auto kLimited = ffmpeg_import::Colour::Range::limited;
    const Case cases[] = {
        {"64x48, own timing, no seek", 64, 48, 0.0f, 0.0, {}, 1103},
        {"1280x720 at 25 fps from 1.5 s", 1280, 720, 25.0f, 1.5, {}, 1065},
        {"the longest filter and seek", 2147483647, 2147483647, 3.4e38f, 3.4e38, {}, 925},
        {"a GIF at 64x48", 64, 48, 0.0f, 0.0, {true, AlphaCodec::none, {}}, 1209},
        {"VP9 with alpha at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::vp9, {}}, 1085},
        {"VP8 with alpha at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::vp8, {}}, 1089},
        {"HLG at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::none, {9, 18, 9, kLimited}}, 577},
        {"BT.2020 SDR at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::none, {9, 14, 9, kLimited}}, 948},
        {"two video tracks at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::none, {}, true}, 1092},
        {"the longest HDR filter and seek", 2147483647, 2147483647, 3.4e38f, 3.4e38,
         {false, AlphaCodec::vp9, {22, 16, 14, ffmpeg_import::Colour::Range::full}, true}, 339},
        {"the second of two video tracks at 64x48", 64, 48, 0.0f, 0.0, {false, AlphaCodec::none, {}, true, 1}, 1092},
        {"the 2147483648th video track, with alpha, at 64x48", 64, 48, 0.0f, 0.0,
         {false, AlphaCodec::vp9, {}, true, 2147483647}, 1056},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Settings settings("", c.start);
        std::string path(c.room, 'p');
        DecoderRequest request{path.c_str(), c.width, c.height, c.fps, settings.values, 2, c.clip};
        Built at_limit = build(request);
        ASSERT_EQ(at_limit.result, CommandResult::ok);
        EXPECT_EQ(at_limit.text.size(), ffmpeg_import::kCommandCapacity - 1);
        path += 'p';
        request.path = path.c_str();
        EXPECT_EQ(build(request).result, CommandResult::bad_arguments);
    }
}

// Through the exports: the path at its room starts the decoder, one byte
// more is refused with 2 before anything starts.
TEST(DecoderCommand, BeginRefusesAPathPastItsRoomWith2) {
    const ImporterTable& importer = *FovraPluginGetTable(KIND_VIDEO_IMPORT);
    const std::string decoder = test_support::fake_decoder_path();
    Settings settings(decoder);
    // 64x48, own timing, no seek: 1103 with "ffmpeg", less what the fake
    // decoder's longer name takes.
    std::string path(1103 - (decoder.size() - std::strlen("ffmpeg")), 'p');
    Session* session = nullptr;
    ASSERT_EQ(importer.Begin(path.c_str(), 64, 48, 0.0f, settings.values, 2, &session), STATUS_OK)
        << FovraPluginLastError();
    importer.End(session);
    path += 'p';
    session = reinterpret_cast<Session*>(0x1);
    EXPECT_EQ(importer.Begin(path.c_str(), 64, 48, 0.0f, settings.values, 2, &session), STATUS_BAD_ARGUMENT);
    EXPECT_EQ(session, nullptr);
    EXPECT_STREQ(FovraPluginLastError(), "bad arguments");
}

TEST(DecoderCommand, QuotesAndTrailingBackslashAreRefusedOnWindowsOnly) {
    struct Case {
        const char* path;
        const char* decoder;
    };
    const Case cases[] = {
        {"C:\\clips\\a\" -y -f null \"x.mp4", ""},
        {"C:\\clips\\a.mp4", "ffmpeg\" -version \""},
        {"C:\\clips\\", ""},
    };
    for (const Case& c : cases) {
        Built built = build_with(c.path, 0.0f, 0.0, c.decoder);
#ifdef _WIN32
        EXPECT_EQ(built.result, CommandResult::bad_arguments) << c.path << " / " << c.decoder;
#else
        // argv needs no quoting: the texts pass through unchanged.
        ASSERT_EQ(built.result, CommandResult::ok);
        EXPECT_EQ(built.argv[4], c.path);
#endif
    }
}

TEST(DecoderCommand, NumbersIgnoreADecimalCommaLocale) {
    const char* const names[] = {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE", "German"};
    const char* chosen = nullptr;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
#ifndef _WIN32
    ASSERT_NE(chosen, nullptr) << "a German locale is installed by the setup script";
#else
    if (chosen == nullptr) GTEST_SKIP() << "no decimal-comma locale in this Windows environment";
#endif
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5") << "the locale " << chosen << " must really use a decimal comma";
    Built built = build_with(kClip, 29.97f, 1.5);
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(built.seek, " -ss 1.500");
    EXPECT_EQ(built.filter.rfind("fps=29.97000,", 0), 0u);
}

TEST(DecoderCommand, BuildsWithoutAllocating) {
    Settings settings("/usr/bin/ffmpeg", 12.25);
    DecoderCommand command;
    const long before = test_support::total_allocations();
    CommandResult result = build_decoder_command({kClip, 1920, 1080, 29.97f, settings.values, 2}, &command);
    const long after = test_support::total_allocations();
    ASSERT_EQ(result, CommandResult::ok);
    EXPECT_EQ(after - before, 0);
    // The counter itself works.
    int* volatile probe = new int(1);
    delete probe;
    EXPECT_EQ(test_support::total_allocations(), after + 1);
}

}  // namespace
