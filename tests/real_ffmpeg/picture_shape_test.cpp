// The picture's shape and size, on the real FFmpeg: square pixels give the
// bytes of the plain fit, a GIF is square whatever its aspect byte, pixels
// that are not square keep their display shape with no side under one
// pixel, and extreme pixel shapes cost about the memory of square ones.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "importer/command/decoder_command.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::clip_path;
using real_ffmpeg::import_clip;
using real_ffmpeg::make_clip;
using real_ffmpeg::picture_in;

const std::vector<std::string> kFfv1{"-c:v", "ffv1"};

// Square pixels: every byte as the plain fit gives it, with and without a
// rate, where the rounding of the fit matters (317x211 into 16:9 rounds
// 211 x 640/317 = 425.99 and 360 x 317/211 = 540.85), for a box of the
// clip's own size (no scaling at all), and at the smallest sizes.
TEST(PictureShape, SquarePixelsGiveThePlainFitsBytes) {
    struct Case {
        const char* name;
        const char* source;
        int width, height;
    };
    const Case cases[] = {
        {"317x211 into 640x360", "testsrc2=size=317x211:rate=10:duration=0.3", 640, 360},
        {"317x211 into its own size", "testsrc2=size=317x211:rate=10:duration=0.3", 317, 211},
        {"317x211 into 1x1", "testsrc2=size=317x211:rate=10:duration=0.3", 1, 1},
        {"1x1 into 64x36", "testsrc2=size=64x32:rate=10:duration=0.3,format=bgr0,scale=1:1,setsar=1", 64, 36},
        {"2x1 into 8192x1", "testsrc2=size=64x32:rate=10:duration=0.3,format=bgr0,scale=2:1,setsar=1", 8192, 1},
    };
    std::map<std::string, std::string> made;  // one clip for each source
    for (const Case& c : cases) {
        std::string& clip = made[c.source];
        if (clip.empty()) {
            clip = clip_path("square " + std::to_string(made.size()) + ".mkv");
            make_clip(c.source, kFfv1, clip);
        }
        for (float fps : {0.0f, 25.0f}) {
            SCOPED_TRACE(std::string(c.name) + " at fps " + std::to_string(fps));
            const real_ffmpeg::Import imported = import_clip(clip, c.width, c.height, fps);
            ASSERT_EQ(imported.begun, STATUS_OK);
            EXPECT_EQ(imported.end, STATUS_END_OF_STREAM);
            const real_ffmpeg::DecoderRun plain =
                real_ffmpeg::run_with_filter(clip, real_ffmpeg::plain_fit_filter(c.width, c.height, fps));
            ASSERT_EQ(plain.exit_code, 0) << plain.err;
            EXPECT_GT(imported.frames, 0);
            EXPECT_TRUE(imported.bytes == plain.out) << "frames differ from the plain fit's";
        }
    }
}

// FFmpeg reads a GIF's aspect byte (N at offset 12: (N + 15) / 64) as the
// pixel aspect; browsers and viewers ignore it. A 320x160 GIF is 2:1 with
// every byte, in a wide box and in a square one.
TEST(PictureShape, AGifIsSquareWhateverItsAspectByte) {
    const std::string made = clip_path("aspect.gif");
    make_clip("testsrc2=size=320x160:rate=5:duration=0.4", {}, made);
    std::string bytes = test_support::read_file(made);
    ASSERT_EQ(bytes.substr(0, 6), "GIF89a");
    for (unsigned char aspect : {0, 1, 17, 49, 63}) {
        bytes[12] = static_cast<char>(aspect);
        const std::string clip = clip_path("aspect " + std::to_string(aspect) + ".gif");
        test_support::write_file(clip, bytes);
        for (const auto& [width, height] : {std::pair{320, 180}, std::pair{200, 200}}) {
            SCOPED_TRACE("aspect byte " + std::to_string(aspect) + " into " + std::to_string(width) + "x" +
                         std::to_string(height));
            const real_ffmpeg::Import imported = import_clip(clip, width, height);
            ASSERT_EQ(imported.begun, STATUS_OK);
            ASSERT_GT(imported.frames, 0);
            const real_ffmpeg::Picture picture = picture_in(imported.first);
            EXPECT_TRUE(picture.solid);
            EXPECT_NEAR(static_cast<double>(picture.width) / picture.height, 2.0, 0.02)
                << picture.width << "x" << picture.height;
        }
    }
}

// A 32x32 clip whose pixels are 100 or 1000 times taller than wide is a
// sliver on any player; so is one 100 or 1000 times wider, lying down. A
// side of display under one pixel is one pixel, never the whole box (which
// a 0 would make of it). NUT keeps such pixel aspects as they are.
TEST(PictureShape, ExtremePixelShapesAreSliversNotSquares) {
    struct Case {
        const char* sar;
        int width, height;  // of the picture in 640x360
    };
    const Case cases[] = {
        {"1/100", 4, 360},   // 360 x 0.01 = 3.6
        {"1/1000", 1, 360},  // 0.36
        {"100/1", 640, 6},   // 640 / 100 = 6.4
        {"1000/1", 640, 1},  // 0.64
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("pixel aspect ") + c.sar);
        const std::string clip = clip_path(std::string("sar ") + std::to_string(c.width) + "x" +
                                           std::to_string(c.height) + ".nut");
        make_clip(std::string("testsrc2=size=32x32:rate=5:duration=0.4,setsar=sar=") + c.sar + ":max=1000", kFfv1,
                  clip);
        const real_ffmpeg::Import imported = import_clip(clip, 640, 360);
        ASSERT_EQ(imported.begun, STATUS_OK);
        ASSERT_GT(imported.frames, 0);
        EXPECT_EQ(imported.end, STATUS_END_OF_STREAM);
        const real_ffmpeg::Picture picture = picture_in(imported.first);
        EXPECT_EQ(picture.width, c.width);
        EXPECT_EQ(picture.height, c.height);
        EXPECT_TRUE(picture.solid);
        EXPECT_LE(std::abs(2 * picture.left + picture.width - 640), 1) << "not centred across";
        EXPECT_LE(std::abs(2 * picture.top + picture.height - 360), 1) << "not centred down";
    }
}

// The picture is resampled straight into the box, so a 1080p clip whose
// pixels are 100 times wider (or taller) than square costs about what the
// square clip costs, not the gigapixel picture its display shape would be.
// The plug-in's own command, as it builds it, runs here with its memory
// measured.
TEST(PictureShape, ExtremePixelShapesCostAboutTheMemoryOfSquareOnes) {
    if (real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(), {"-version"}).peak_memory_bytes == 0)
        GTEST_SKIP() << "this system does not tell a process's peak memory";
    long long peak[3] = {};
    const char* const shapes[] = {"1/1", "100/1", "1/100"};
    for (int i = 0; i < 3; ++i) {
        const std::string clip = clip_path("hd sar " + std::to_string(i) + ".nut");
        make_clip(std::string("testsrc2=size=1920x1080:rate=5:duration=0.4,setsar=sar=") + shapes[i] + ":max=100",
                  kFfv1, clip);
        ffmpeg_import::DecoderCommand command;
        ASSERT_EQ(ffmpeg_import::build_decoder_command({clip.c_str(), 640, 360, 0.0f, nullptr, 0}, &command),
                  ffmpeg_import::CommandResult::ok);
        const std::vector<std::string> args(command.argv + 1, command.argv + command.argc);
        const real_ffmpeg::DecoderRun run = real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(), args);
        ASSERT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(run.out.size(), 2u * 640 * 360 * 4);
        peak[i] = run.peak_memory_bytes;
        // Wine tells an ended process's peak only now and then.
        if (peak[i] == 0) GTEST_SKIP() << "this system did not tell the peak memory of the run with " << shapes[i];
    }
    for (int i = 1; i < 3; ++i)
        EXPECT_LE(peak[i], 2 * peak[0]) << shapes[i] << ": " << peak[i] / 1000000 << " MB against "
                                        << peak[0] / 1000000 << " MB with square pixels";
}

}  // namespace
