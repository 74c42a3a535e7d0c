// End to end against the real FFmpeg, on tiny clips made here from
// FFmpeg's own test sources.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "abi/plugin_abi.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Frame;
using test_support::Settings;

// Returns the plugin's video import table by reference; each test calls its Begin, ReadFrame and
// End through it.
const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

class RealFfmpeg : public testing::Test {
protected:
    // Both clips are built once per suite in SetUpTestSuite and shared by every test. At 10 fps
    // for one second the counting clip holds the 10 frames the frame-count cases start from.
    static std::string counting_clip;  // 64x48 (4:3), 10 frames at 10 fps
    static std::string red_clip;       // solid red, 32x24, 5 frames

    static void make(const std::string& source, const std::string& codec, const std::string& path) {
        // Only the output path is quoted, so the codec argument can carry several options, as the
        // red clip's pixel format does.
        const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i " + source + " " + codec + " \"" +
                                    path + "\"";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    }

    static void SetUpTestSuite() {
        counting_clip = test_support::temp_path("counting") + ".mkv";
        red_clip = test_support::temp_path("red") + ".mkv";
        make("testsrc=size=64x48:rate=10:duration=1", "-c:v ffv1", counting_clip);
        // yuv444p keeps full-resolution chroma for the solid red clip.
        make("color=c=red:size=32x24:rate=5:duration=1", "-c:v ffv1 -pix_fmt yuv444p", red_clip);
    }

    // Frames delivered before the clean end; -1 if the end was not clean.
    static int count_frames(const std::string& clip, int width, int height, float fps, double start) {
        // The start goes into settings.values, which Begin receives with a count of 2.
        Settings settings("", start);
        Session* session = nullptr;
        EXPECT_EQ(importer().Begin(clip.c_str(), width, height, fps, settings.values, 2, &session), 0)
            << FovraPluginLastError();
        // Begin left no session; the EXPECT above has already reported why.
        if (session == nullptr) return -1;
        Frame frame(width, height);
        int frames = 0;
        StatusCode status;
        while ((status = importer().ReadFrame(session, &frame.buffer)) == 0) ++frames;
        importer().End(session);
        return status == 4 ? frames : -1;
    }
};

std::string RealFfmpeg::counting_clip;
std::string RealFfmpeg::red_clip;

TEST_F(RealFfmpeg, FrameCountFollowsClipRateAndStart) {
    struct Case {
        const char* name;
        float fps;
        double start;
        int frames;
    };
    // A rate of 0 keeps the clip's own timing. One second at 5 fps gives 5 frames and at 20 fps
    // gives 20. Starting at 0.5 s leaves 0.5 s at 10 fps, which is 5 frames.
    const Case cases[] = {
        {"clip's own timing", 0.0f, 0.0, 10},
        {"half the rate", 5.0f, 0.0, 5},
        {"double the rate", 20.0f, 0.0, 20},
        {"start half way", 0.0f, 0.5, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(count_frames(counting_clip, 64, 48, c.fps, c.start), c.frames) << c.name;
}

TEST_F(RealFfmpeg, SolidColourArrivesAsRgba) {
    Settings settings("");
    Session* session = nullptr;
    ASSERT_EQ(importer().Begin(red_clip.c_str(), 32, 24, 0.0f, settings.values, 2, &session), 0);
    Frame frame(32, 24);
    ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
    // Checks every pixel as RGBA: red near 255, green and blue near 0 with room for
    // colour-conversion rounding, and alpha fully opaque.
    for (int r = 0; r < 24; ++r)
        for (int x = 0; x < 32; ++x) {
            const std::uint8_t* pixel = frame.row(r) + x * 4;
            ASSERT_GE(pixel[0], 240) << r << "," << x;
            ASSERT_LE(pixel[1], 16);
            ASSERT_LE(pixel[2], 16);
            ASSERT_EQ(pixel[3], 255);
        }
    importer().End(session);
}

TEST_F(RealFfmpeg, NarrowClipIsCentredBetweenTransparentBars) {
    // 64x48 (4:3) into 128x72 (16:9): scaled to 96x72, 16-pixel bars.
    Settings settings("");
    Session* session = nullptr;
    ASSERT_EQ(importer().Begin(counting_clip.c_str(), 128, 72, 0.0f, settings.values, 2, &session), 0);
    // The stride adds a 16-byte gap after each 512-byte row; gaps_untouched checks that nothing is
    // written there.
    Frame frame(128, 72, 128 * 4 + 16);
    ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
    // The scale factor is 72/48 = 1.5, so the picture is 96 wide and (128 - 96) / 2 = 16 columns
    // of bars sit on each side. Columns 0–15 and 112–127 must be transparent, and 16–111 opaque.
    for (int r = 0; r < 72; ++r) {
        for (int x : {0, 8, 15, 112, 120, 127}) ASSERT_EQ(frame.row(r)[x * 4 + 3], 0) << "bar at " << r << "," << x;
        for (int x : {16, 64, 111}) ASSERT_EQ(frame.row(r)[x * 4 + 3], 255) << "picture at " << r << "," << x;
    }
    EXPECT_TRUE(frame.gaps_untouched());
    importer().End(session);
}

// FFmpeg closes its output at once both when it cannot read the clip and
// when the start lies past the end; only its exit tells the two apart.
TEST_F(RealFfmpeg, UnreadableClipFailsWhileStartPastTheEndIsACleanEnd) {
    // This path is never created.
    const std::string missing = test_support::temp_path("missing") + ".mp4";
    const std::string cut_before_index = test_support::temp_path("no_index") + ".mp4";
    make("testsrc=size=64x48:rate=10:duration=1", "-c:v mpeg4", cut_before_index);
    const std::string whole = test_support::read_file(cut_before_index);
    // Keeping only the first half drops the index stored at the end, so FFmpeg cannot read the
    // file.
    test_support::write_file(cut_before_index, whole.substr(0, whole.size() / 2));  // the index is at the end
    struct Case {
        const char* name;
        std::string clip;
        double start;
        StatusCode end;
        const char* text;  // after the end; "bad host api" means untouched
    };
    const Case cases[] = {
        {"missing clip", missing, 0.0, 6, "ffmpeg failed - the clip could not be read to its end"},
        {"mp4 cut before its index", cut_before_index, 0.0, 6, "ffmpeg failed - the clip could not be read to its end"},
        {"start past the end", counting_clip, 5.0, 4, "bad host api"},
    };
    for (const Case& c : cases) {
        Settings settings("", c.start);
        Session* session = nullptr;
        // Begin succeeds for every case; the difference only shows at the first ReadFrame.
        ASSERT_EQ(importer().Begin(c.clip.c_str(), 64, 48, 0.0f, settings.values, 2, &session), 0) << c.name;
        Frame frame(64, 48);
        // Resets the last error text to "bad host api". A case that expects that text proves
        // ReadFrame set no error.
        FovraPluginInit(nullptr);
        // A failed read gives 6 and a clean end gives 4.
        EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), c.end) << c.name;
        EXPECT_STREQ(FovraPluginLastError(), c.text) << c.name;
        importer().End(session);
    }
}

TEST_F(RealFfmpeg, DecoderThatDoesNotExistFailsToStart) {
    Settings settings("ffmpeg_import_no_such_ffmpeg");
    // The session starts non-null so the check below proves a failed Begin clears it. Here 3 is
    // the status for a decoder that cannot be started.
    Session* session = reinterpret_cast<Session*>(0x1);
    EXPECT_EQ(importer().Begin(counting_clip.c_str(), 64, 48, 0.0f, settings.values, 2, &session), 3);
    EXPECT_EQ(session, nullptr);
}

}  // namespace
