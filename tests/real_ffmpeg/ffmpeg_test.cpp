// End to end against the real FFmpeg, the same table of cases natively and
// for the Windows build under Wine (with a Windows ffmpeg.exe). Clips are
// small and short, made here from FFmpeg's own test sources by the same
// decoder. Every frame the plug-in delivers must equal, byte for byte,
// what that decoder writes for the same command when run directly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/real_ffmpeg/decoder_program.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/support/child_watchdog.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/host_input.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Frame;
using test_support::Settings;
using real_ffmpeg::packed;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

enum class Clip {
    counting,       // 64x48 (4:3), 10 frames at 10 fps
    red,            // solid red, 32x24, 5 frames at 5 fps
    gif,            // 32x24 GIF, 5 frames at 10 fps
    cut,            // an mp4 cut in half: its index (at the end) is gone
    missing,        // no such file
    shell_letters,  // the counting clip under a name with spaces and & % ^ ( ) ; '
    accented,       // the counting clip under a name with letters beyond ASCII
    no_aspect,      // 64x48 yuv420p that declares no pixel aspect, 5 frames at 10 fps
    // Pixels that are not square (2 frames each, yuv420p):
    dv,             // 720x480 at 8:9, shown as 4:3 (DV, DVD 4:3)
    dvd_wide,       // 720x480 at 32:27, shown as 16:9 (DVD 16:9)
    hdv,            // 1440x1080 at 4:3, shown as 16:9 (HDV)
    wide_qcif,      // 176x144 at 15:11, shown as 240x144 (in doubles 176 x 15/11 is 239.999...)
    mp4_dvd_wide,   // 720x480 at 32:27 in MP4 (MPEG-4 part 2), shown as 16:9
    count
};

enum class Decoder {
    by_path,         // "host.ffmpeg" names the decoder's full path
    path_with_space, // ... a copy of it in a folder whose name has spaces
    on_path,         // "host.ffmpeg" empty: "ffmpeg" found on PATH
};

enum class Stride { contiguous, padded, bottom_up };

// An extra look at the first frame, for what equality alone cannot show.
using FrameCheck = void (*)(const Frame&);

void transparent_bars_beside_picture(const Frame& frame) {
    // 64x48 (4:3) into 128x72 (16:9): scaled to 96x72, 16-pixel bars.
    for (int r = 0; r < 72; ++r) {
        for (int x : {0, 8, 15, 112, 120, 127}) ASSERT_EQ(frame.row(r)[x * 4 + 3], 0) << "bar at " << r << "," << x;
        for (int x : {16, 64, 111}) ASSERT_EQ(frame.row(r)[x * 4 + 3], 255) << "picture at " << r << "," << x;
    }
}

// The picture is the opaque part of the frame (the bars are transparent):
// one solid rectangle that meets the box on one side, centred, whose width
// over height is the clip's display aspect within 1%.
void centred_picture_shown_as(const Frame& frame, double aspect) {
    const int width = frame.buffer.width;
    const int height = frame.buffer.height;
    int left = width, right = -1, top = height, bottom = -1;
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            if (frame.row(r)[x * 4 + 3] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, r);
                bottom = std::max(bottom, r);
            }
    ASSERT_LE(left, right) << "no picture at all";
    for (int r = top; r <= bottom; ++r)
        for (int x = left; x <= right; ++x) ASSERT_EQ(frame.row(r)[x * 4 + 3], 255) << "a hole at " << r << "," << x;
    const int shown_width = right - left + 1;
    const int shown_height = bottom - top + 1;
    SCOPED_TRACE(std::to_string(shown_width) + "x" + std::to_string(shown_height) + " in " + std::to_string(width) +
                 "x" + std::to_string(height));
    EXPECT_NEAR(static_cast<double>(shown_width) / shown_height, aspect, aspect * 0.01);
    EXPECT_TRUE(shown_width == width || shown_height == height) << "the picture does not meet the box";
    EXPECT_LE(std::abs(left - (width - 1 - right)), 1) << "not centred across";
    EXPECT_LE(std::abs(top - (height - 1 - bottom)), 1) << "not centred down";
}

void shown_as_4_3(const Frame& frame) { centred_picture_shown_as(frame, 4.0 / 3.0); }
void shown_as_16_9(const Frame& frame) { centred_picture_shown_as(frame, 16.0 / 9.0); }

// A picture whose display shape is the box's own: no bar at all.
void fills_the_box(const Frame& frame) {
    for (int r = 0; r < frame.buffer.height; ++r)
        for (int x = 0; x < frame.buffer.width; ++x)
            ASSERT_EQ(frame.row(r)[x * 4 + 3], 255) << "a transparent pixel at " << r << "," << x;
}

void solid_red(const Frame& frame) {
    for (int r = 0; r < frame.buffer.height; ++r)
        for (int x = 0; x < frame.buffer.width; ++x) {
            const std::uint8_t* pixel = frame.row(r) + x * 4;
            ASSERT_GE(pixel[0], 240) << r << "," << x;
            ASSERT_LE(pixel[1], 16);
            ASSERT_LE(pixel[2], 16);
            ASSERT_EQ(pixel[3], 255);
        }
}

struct Case {
    const char* name;
    Clip clip;
    int width;
    int height;
    float fps;
    double start;
    Stride stride;
    Decoder decoder;
    int frames;           // delivered before the end
    StatusCode end;       // what ReadFrame says after them
    const char* end_text; // the last error then
    FrameCheck check;     // on the first frame, when set
};

// A clean end leaves the last error alone: this is the one set before.
constexpr char kUntouched[] = "bad host api";
constexpr char kDecoderFailed[] = "ffmpeg failed - the clip could not be read to its end";

// One table for both targets: no case exists on one side only.
const Case kCases[] = {
    // name, clip, size, fps, start, stride, decoder,
    //     frames, end, last error, check
    {"clip's own timing", Clip::counting, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"half the rate", Clip::counting, 64, 48, 5.0f, 0.0, Stride::contiguous, Decoder::by_path,
     5, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"double the rate", Clip::counting, 64, 48, 20.0f, 0.0, Stride::contiguous, Decoder::by_path,
     20, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"start half way", Clip::counting, 64, 48, 0.0f, 0.5, Stride::contiguous, Decoder::by_path,
     5, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"start past the end", Clip::counting, 64, 48, 0.0f, 5.0, Stride::contiguous, Decoder::by_path,
     0, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"transparent bars, padded rows", Clip::counting, 128, 72, 0.0f, 0.0, Stride::padded, Decoder::by_path,
     10, STATUS_END_OF_STREAM, kUntouched, transparent_bars_beside_picture},
    {"bottom-up rows", Clip::counting, 64, 48, 0.0f, 0.0, Stride::bottom_up, Decoder::by_path,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"solid colour", Clip::red, 32, 24, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     5, STATUS_END_OF_STREAM, kUntouched, solid_red},
    {"GIF", Clip::gif, 32, 24, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     5, STATUS_END_OF_STREAM, kUntouched, nullptr},
    // The decoder closes its output at once both when it cannot read the
    // clip and when the start lies past the end; only its exit tells them
    // apart.
    {"missing clip", Clip::missing, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     0, STATUS_TRUNCATED_FRAME, kDecoderFailed, nullptr},
    {"clip cut before its index", Clip::cut, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     0, STATUS_TRUNCATED_FRAME, kDecoderFailed, nullptr},
    {"clip name with shell letters", Clip::shell_letters, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"clip name with accented letters", Clip::accented, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"decoder path with spaces", Clip::counting, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::path_with_space,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    {"default decoder on PATH", Clip::counting, 64, 48, 0.0f, 0.0, Stride::contiguous, Decoder::on_path,
     10, STATUS_END_OF_STREAM, kUntouched, nullptr},
    // Pixels that are not square keep the shape they are shown with, in a
    // wide box and in a 4:3 one.
    {"DV 4:3 into 16:9", Clip::dv, 320, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_4_3},
    {"DV 4:3 into 4:3", Clip::dv, 240, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_4_3},
    {"DVD 16:9 into 16:9", Clip::dvd_wide, 320, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_16_9},
    {"DVD 16:9 into 4:3", Clip::dvd_wide, 240, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_16_9},
    {"HDV into 16:9", Clip::hdv, 320, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_16_9},
    {"HDV into 4:3", Clip::hdv, 240, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_16_9},
    {"MP4 DVD 16:9 into 16:9", Clip::mp4_dvd_wide, 320, 180, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, shown_as_16_9},
    // Shown as exactly 240x144: the width must be rounded, not cut to 239.
    {"15:11 into its display size", Clip::wide_qcif, 240, 144, 0.0f, 0.0, Stride::contiguous, Decoder::by_path,
     2, STATUS_END_OF_STREAM, kUntouched, fills_the_box},
};

class RealFfmpeg : public testing::Test {
protected:
    static std::string decoder;
    static std::string decoder_with_space;
    static std::string clips[static_cast<int>(Clip::count)];

    static const std::string& path_of(Clip clip) { return clips[static_cast<int>(clip)]; }

    static void make(const std::string& source, const std::vector<std::string>& codec, const std::string& path) {
        std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
        args.insert(args.end(), codec.begin(), codec.end());
        args.push_back(path);
        real_ffmpeg::DecoderRun run = real_ffmpeg::run_decoder(decoder, args);
        ASSERT_EQ(run.exit_code, 0) << source << ": " << run.err;
    }

    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        decoder = real_ffmpeg::decoder_program();
        ASSERT_TRUE(fs::exists(decoder)) << decoder << " is missing: scripts/build.sh fetches it";
        const std::string folder = test_support::temp_dir();
        clips[static_cast<int>(Clip::counting)] = folder + "/counting.mkv";
        clips[static_cast<int>(Clip::red)] = folder + "/red.mkv";
        clips[static_cast<int>(Clip::gif)] = folder + "/moving.gif";
        clips[static_cast<int>(Clip::missing)] = folder + "/missing.mp4";
        make("testsrc=size=64x48:rate=10:duration=1", {"-c:v", "ffv1"}, path_of(Clip::counting));
        make("color=c=red:size=32x24:rate=5:duration=1", {"-c:v", "ffv1", "-pix_fmt", "yuv444p"}, path_of(Clip::red));
        make("testsrc=size=32x24:rate=10:duration=0.5", {}, path_of(Clip::gif));
        const std::vector<std::string> ffv1{"-c:v", "ffv1", "-pix_fmt", "yuv420p"};
        const auto with_aspect = [&ffv1](const char* sar) {
            std::vector<std::string> codec{"-vf", std::string("setsar=") + sar};
            codec.insert(codec.end(), ffv1.begin(), ffv1.end());
            return codec;
        };
        clips[static_cast<int>(Clip::no_aspect)] = folder + "/no_aspect.mkv";
        clips[static_cast<int>(Clip::dv)] = folder + "/dv.mkv";
        clips[static_cast<int>(Clip::dvd_wide)] = folder + "/dvd_wide.mkv";
        clips[static_cast<int>(Clip::hdv)] = folder + "/hdv.mkv";
        clips[static_cast<int>(Clip::wide_qcif)] = folder + "/wide_qcif.mkv";
        make("testsrc2=size=64x48:rate=10:duration=0.5", with_aspect("0"), path_of(Clip::no_aspect));
        make("testsrc2=size=720x480:rate=10:duration=0.2", with_aspect("8/9"), path_of(Clip::dv));
        make("testsrc2=size=720x480:rate=10:duration=0.2", with_aspect("32/27"), path_of(Clip::dvd_wide));
        make("testsrc2=size=1440x1080:rate=10:duration=0.2", with_aspect("4/3"), path_of(Clip::hdv));
        make("testsrc2=size=176x144:rate=10:duration=0.2", with_aspect("15/11"), path_of(Clip::wide_qcif));
        clips[static_cast<int>(Clip::mp4_dvd_wide)] = folder + "/dvd_wide.mp4";
        make("testsrc2=size=720x480:rate=10:duration=0.2", {"-vf", "setsar=32/27", "-c:v", "mpeg4"},
             path_of(Clip::mp4_dvd_wide));

        // An mp4 keeps its index at the end: cut in half, nothing decodes.
        const std::string whole = folder + "/whole.mp4";
        make("testsrc=size=64x48:rate=10:duration=1", {"-c:v", "mpeg4"}, whole);
        const std::string bytes = test_support::read_file(whole);
        clips[static_cast<int>(Clip::cut)] = folder + "/cut.mp4";
        test_support::write_file(path_of(Clip::cut), bytes.substr(0, bytes.size() / 2));

        clips[static_cast<int>(Clip::shell_letters)] =
            real_ffmpeg::copy_as(path_of(Clip::counting), folder, "a b & c % d ^ e (f) g; h 'i'.mkv");
        clips[static_cast<int>(Clip::accented)] =
            real_ffmpeg::copy_as(path_of(Clip::counting), folder, "caf\xc3\xa9 gr\xc3\xbc\xc3\x9f.mkv");
        ASSERT_NE(path_of(Clip::accented), "") << "é, ü and ß have no place in this ANSI code page";

        const fs::path spaced = fs::path(folder) / "the decoder" / fs::path(decoder).filename();
        fs::create_directories(spaced.parent_path());
        fs::copy_file(decoder, spaced, fs::copy_options::overwrite_existing);
        decoder_with_space = spaced.string();
    }

    static std::string decoder_setting(Decoder which) {
        switch (which) {
            case Decoder::by_path: return decoder;
            case Decoder::path_with_space: return decoder_with_space;
            case Decoder::on_path: return "";
        }
        return "";
    }

    // The plug-in's command, run directly by the same decoder, stdout kept;
    // or, with `plain`, the plain fit (force_original_aspect_ratio=decrease).
    static real_ffmpeg::DecoderRun run_directly(const Case& c, bool plain = false) {
        std::vector<std::string> seek;
        if (c.start > 0.0) seek = {"-ss", std::to_string(c.start)};
        const std::string filter = plain ? real_ffmpeg::plain_fit_filter(c.width, c.height, c.fps)
                                         : real_ffmpeg::plugin_filter(c.width, c.height, c.fps, c.clip == Clip::gif);
        return real_ffmpeg::run_with_filter(path_of(c.clip), filter, seek);
    }
};

std::string RealFfmpeg::decoder;
std::string RealFfmpeg::decoder_with_space;
std::string RealFfmpeg::clips[static_cast<int>(Clip::count)];

int stride_of(const Case& c) {
    switch (c.stride) {
        case Stride::contiguous: return c.width * 4;
        case Stride::padded: return c.width * 4 + 16;
        case Stride::bottom_up: return -c.width * 4;
    }
    return 0;
}

TEST_F(RealFfmpeg, FramesEqualTheDecodersOwnOutput) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        Settings settings(decoder_setting(c.decoder), c.start);
        Session* session = nullptr;
        ASSERT_EQ(importer().Begin(path_of(c.clip).c_str(), c.width, c.height, c.fps, settings.values, 2, &session),
                  STATUS_OK)
            << FovraPluginLastError();
        FovraPluginInit(nullptr);  // sets kUntouched
        Frame frame(c.width, c.height, stride_of(c));
        std::string delivered;
        int frames = 0;
        StatusCode status;
        while ((status = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK) {
            if (frames++ == 0 && c.check != nullptr) c.check(frame);
            ASSERT_TRUE(frame.gaps_untouched()) << "frame " << frames;
            delivered += packed(frame);
        }
        importer().End(session);
        EXPECT_EQ(status, c.end);
        EXPECT_STREQ(FovraPluginLastError(), c.end_text);
        EXPECT_EQ(frames, c.frames);

        const real_ffmpeg::DecoderRun direct = run_directly(c);
        const std::size_t frame_bytes = static_cast<std::size_t>(c.width) * c.height * 4;
        EXPECT_EQ(direct.out.size() % frame_bytes, 0u) << "the direct run ended mid-frame";
        EXPECT_EQ(direct.out.size() / frame_bytes, static_cast<std::size_t>(frames));
        EXPECT_TRUE(delivered == direct.out) << "frames differ from the decoder's own output";
    }
}

// Square pixels, declared 1:1 or not declared at all, give the bytes of the
// plain fit: FFmpeg passes them through the fit from the display aspect
// untouched, and the square fit computes the plain fit's size. Clips of
// several pixel formats (bgr0, yuv444p, a GIF's bgra, yuv420p), with and
// without a rate conversion.
TEST_F(RealFfmpeg, SquarePixelsGiveThePlainFitsBytes) {
    for (Clip clip : {Clip::counting, Clip::red, Clip::gif, Clip::no_aspect})
        for (float fps : {0.0f, 20.0f}) {
            SCOPED_TRACE(path_of(clip) + " at fps " + std::to_string(fps));
            const Case c{"square pixels", clip, 128, 72, fps, 0.0, Stride::contiguous, Decoder::by_path,
                         0, STATUS_END_OF_STREAM, kUntouched, nullptr};
            Settings settings(decoder);
            Session* session = nullptr;
            ASSERT_EQ(importer().Begin(path_of(clip).c_str(), c.width, c.height, fps, settings.values, 2, &session),
                      STATUS_OK);
            Frame frame(c.width, c.height);
            std::string delivered;
            StatusCode status;
            while ((status = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK) delivered += packed(frame);
            importer().End(session);
            EXPECT_EQ(status, STATUS_END_OF_STREAM);
            const real_ffmpeg::DecoderRun before = run_directly(c, true);
            EXPECT_EQ(before.exit_code, 0) << before.err;
            EXPECT_FALSE(delivered.empty());
            EXPECT_TRUE(delivered == before.out) << "frames differ from the plain fit's output";
        }
}

// A host started by a script has bytes in its input that FFmpeg takes as
// keys when they reach it: 'q' ends the clip early (which looks like a
// clean end), 'c' waits for a command forever. Every frame must arrive,
// and the bytes stay the host's.
TEST_F(RealFfmpeg, HostInputNeverReachesTheDecoder) {
    for (const char* keys : {"q", "c"}) {
        SCOPED_TRACE(keys);
        test_support::HostInputPipe input(keys);
        test_support::ChildWatchdog watchdog(60);
        Settings settings(decoder);
        Session* session = nullptr;
        ASSERT_EQ(importer().Begin(path_of(Clip::counting).c_str(), 64, 48, 0.0f, settings.values, 2, &session),
                  STATUS_OK);
        Frame frame(64, 48);
        int frames = 0;
        StatusCode status;
        while ((status = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK) ++frames;
        importer().End(session);
        EXPECT_FALSE(watchdog.fired()) << "the decoder waited on the host's input";
        EXPECT_EQ(status, STATUS_END_OF_STREAM);
        EXPECT_EQ(frames, 10);
        EXPECT_EQ(input.bytes_waiting(), 1) << "the decoder read the host's input";
    }
}

TEST_F(RealFfmpeg, DecoderThatDoesNotExistFailsToStart) {
    Settings settings("ffmpeg_import_no_such_ffmpeg");
    Session* session = reinterpret_cast<Session*>(0x1);
    EXPECT_EQ(importer().Begin(path_of(Clip::counting).c_str(), 64, 48, 0.0f, settings.values, 2, &session),
              STATUS_START_FAILED);
    EXPECT_EQ(session, nullptr);
}

}  // namespace
