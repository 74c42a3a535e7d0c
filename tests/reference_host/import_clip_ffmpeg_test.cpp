// import_clip natively: a real FFmpeg on a clip made here, and Ctrl-C or a
// termination request in the middle of an import.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/reference_host/png_image.h"
#include "tests/reference_host/program_run.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/temp_dir.h"

namespace {

using host_test::ProgramResult;

TEST(ImportClipWithFfmpeg, SheetKeepsAspectWithTransparentPadding) {
    // 4:3 into 64x36 frames: the picture is 48x36, with 8 clear columns
    // on each side.
    const std::string clip = test_support::temp_path("testsrc") + ".mkv";
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=160x120:rate=10:duration=2 "
                             "-c:v ffv1 \"" + clip + "\"";
    ASSERT_EQ(std::system(make.c_str()), 0) << make;

    const std::string sheet = test_support::temp_path("sheet") + ".png";
    ProgramResult run = host_test::run_program(
        {host_test::program_beside_tests("import_clip"), "--size", "64x36", "--grid", "2x2", "--sheet", sheet, clip});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    EXPECT_NE(run.err.find("import_clip: 20 frames, "), std::string::npos) << run.err;

    host_test::PngImage image;
    ASSERT_TRUE(host_test::read_png(sheet, &image));
    ASSERT_EQ(image.width, 2 * 64 + 8);
    ASSERT_EQ(image.height, 2 * 36 + 8);
    for (int tile = 0; tile < 4; ++tile) {
        const int left = (tile % 2) * (64 + 8);
        const int top = (tile / 2) * (36 + 8);
        for (int y = top; y < top + 36; ++y) {
            for (int x : {0, 7, 56, 63}) ASSERT_EQ(image.pixel(left + x, y)[3], 0) << "padding at " << x << "," << y;
            for (int x : {8, 32, 55}) ASSERT_EQ(image.pixel(left + x, y)[3], 255) << "picture at " << x << "," << y;
        }
    }
}

TEST(ImportClipWithFfmpeg, InterruptEndsTheSessionAndTheDecoder) {
    // The decoder sleeps, writes a few frames, then hangs without ever
    // noticing that its output closed: only End (which terminates it after
    // its grace period) makes it go; a host that just exited would leave it
    // running.
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : "SIGTERM");
        const std::string clip = test_support::temp_path("hanging") + ".mp4";
        test_support::write_file(clip, "delay_ms 1000\nframes 3\nhang\n");
        host_test::RunningProgram program =
            host_test::start_program({host_test::program_beside_tests("import_clip"), "--ffmpeg",
                                      test_support::fake_decoder_path(), "--size", "8x8", "--no-sheet", clip});
        ASSERT_GT(program.id, 0);
        // Interrupt while the first frame is awaited.
        for (int i = 0; i < 300 && test_support::read_file(program.err_path).find("ffmpeg started") ==
                                       std::string::npos;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        host_test::signal_program(program, signal);
        ProgramResult run = host_test::finish_program_within(program, 20000);
        EXPECT_EQ(run.exit_code, 130) << run.err;
        EXPECT_NE(run.err.find("import_clip: interrupted after "), std::string::npos) << run.err;
        EXPECT_FALSE(host_test::process_running_with(clip)) << "the decoder outlived the host";
    }
}

}  // namespace
