// Decoding sessions against the fake decoder: every path of Begin,
// ReadFrame and End, on both platforms.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "importer/frames/padded_rows.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

using test_support::fake_decoder_path;
using test_support::Frame;
using test_support::scenario;
using test_support::Settings;

constexpr int kWidth = 16;
constexpr int kHeight = 6;
constexpr std::size_t kRowBytes = kWidth * 4;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// Points last_error at a known failure, so a test can see it left alone.
void mark_last_error() {
    // Init with a null host is expected to fail and leave "bad host api" as the last error; later
    // checks then tell whether a call wrote its own message or kept that one, as a clean end must.
    FovraPluginInit(nullptr);
    ASSERT_STREQ(FovraPluginLastError(), "bad host api");
}

// Sessions default to the 16 x 6 frame that the Frame buffers in these tests are built with; a
// null return means the scenario did not begin.
Session* begin(const std::string& script, int width = kWidth, int height = kHeight) {
    return test_support::begin_scenario(script, width, height);
}

// Elapsed wall time in seconds as a double, for the lower and upper bounds on how long End takes.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(Begin, RefusesBadArgumentsWithoutTouchingOut) {
    Settings settings(fake_decoder_path());
    const std::string clip = scenario("frames 1\n");
    // A non-null value that is never dereferenced; a refused Begin that leaves it in *out shows
    // that out was not written.
    Session* const sentinel = reinterpret_cast<Session*>(0x1234);
    struct Case {
        const char* name;
        const char* path;
        int width, height;
        const ParamValue* values;
        int count;
        bool out_cleared;  // refused after *out := null
    };
    // Settings with an empty decoder text whose second value's text buffer is then filled with 'x'
    // to its full size, so it holds no terminating NUL; Begin must refuse this with 2, after
    // clearing *out.
    Settings unterminated("");
    std::memset(unterminated.values[1].text, 'x', sizeof unterminated.values[1].text);
    // The first three cases are refused before *out is touched, so the sentinel survives; the last
    // two are refused after *out was set to null.
    const Case cases[] = {
        {"width 0", clip.c_str(), 0, 4, settings.values, 2, false},
        {"height -1", clip.c_str(), 4, -1, settings.values, 2, false},
        {"null path", nullptr, 4, 4, settings.values, 2, false},
        {"values missing", clip.c_str(), 4, 4, nullptr, 1, true},
        {"decoder text without NUL", clip.c_str(), 4, 4, unterminated.values, 2, true},
    };
    for (const Case& c : cases) {
        Session* out = sentinel;
        EXPECT_EQ(importer().Begin(c.path, c.width, c.height, 0.0f, c.values, c.count, &out), 2) << c.name;
        EXPECT_STREQ(FovraPluginLastError(), "bad arguments") << c.name;
        EXPECT_EQ(out, c.out_cleared ? nullptr : sentinel) << c.name;
    }
    // A null out pointer is refused with 2 too, and the message must replace the marked "bad host
    // api".
    mark_last_error();
    EXPECT_EQ(importer().Begin(clip.c_str(), 4, 4, 0.0f, settings.values, 2, nullptr), 2);
    EXPECT_STREQ(FovraPluginLastError(), "bad arguments");
}

TEST(Begin, DecoderThatCannotStartLeavesNothingOpen) {
    // Baseline counts of open handles and child processes; a decoder that fails to start must
    // leave both unchanged.
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    // A bare name that no PATH folder holds, and an absolute path into a folder that does not
    // exist: both fail with 3 and the same message.
    for (const char* decoder : {"ffmpeg_import_no_such_decoder", "/no/such/folder/ffmpeg"}) {
        Settings settings(decoder);
        Session* out = reinterpret_cast<Session*>(0x1234);
        EXPECT_EQ(importer().Begin(scenario("frames 1\n").c_str(), 8, 8, 0.0f, settings.values, 2, &out), 3);
        EXPECT_EQ(out, nullptr);
        EXPECT_STREQ(FovraPluginLastError(), "could not start ffmpeg - is it installed / on PATH?");
    }
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
}

TEST(ReadFrame, ExactlyNFramesThenCleanEnd) {
    // Marked before the session starts: neither the three good reads nor the clean end may
    // overwrite it, as checked after the end.
    mark_last_error();
    Session* session = begin("frames 3\nseed 5\n");
    ASSERT_NE(session, nullptr);
    Frame frame(kWidth, kHeight);
    // Frame i carries the pattern for seed 5 and index i, so frames 0, 1 and 2 must arrive in
    // order and whole.
    for (unsigned i = 0; i < 3; ++i) {
        ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0) << "frame " << i;
        EXPECT_TRUE(frame.holds_pattern(5, i)) << "frame " << i;
    }
    Frame after(kWidth, kHeight);
    // Both reads past the last frame return 4: the end, once reached, is reported again rather
    // than turning into an error.
    EXPECT_EQ(importer().ReadFrame(session, &after.buffer), 4);
    EXPECT_EQ(importer().ReadFrame(session, &after.buffer), 4);
    // 0xEE is what the checks expect of any byte the plugin never wrote; a clean end must leave
    // the buffer as it was.
    EXPECT_TRUE(after.gaps_untouched() && after.memory[40] == 0xEE) << "a clean end writes nothing";
    EXPECT_STREQ(FovraPluginLastError(), "bad host api");
    importer().End(session);
}

// The output closing between two frames is the clean end only if the
// decoder also exits cleanly; the answer then holds for every later read.
TEST(ReadFrame, DecoderExitTellsTheCleanEndFromAFailure) {
    struct Case {
        const char* name;
        std::string clip;
        unsigned frames;
        StatusCode end;
    };
    // Whether output closing ends cleanly (4) or fails (6) is decided by the decoder's exit: exit
    // 0 gives 4; exit 1, 2 or 3, a crash, or a clip the decoder cannot open gives 6, even when the
    // exit comes 300 ms after the output has closed.
    const Case cases[] = {
        {"no frames, exit 1", scenario("exit 1\n"), 0, 6},
        {"clip it cannot open", test_support::temp_path("missing") + ".mp4", 0, 6},
        {"2 frames, exit 3", scenario("frames 2\nseed 2\nexit 3\n"), 2, 6},
        {"2 frames, exit 0", scenario("frames 2\nseed 2\n"), 2, 4},
        {"no frames, exit 0", scenario("frames 0\n"), 0, 4},
        {"1 frame, late exit 2", scenario("frames 1\nseed 2\npause_ms 300\nexit 2\n"), 1, 6},
        {"killed between frames", scenario("frames 2\nseed 2\ncrash\n"), 2, 6},
#ifndef _WIN32
        // Under Wine a child's output stays open until it exits, whatever
        // it closes: a decoder that lingers cannot be staged there.
        {"output closed, still running", scenario("frames 1\nseed 2\nclose_output\nhang\n"), 1, 4},
#endif
    };
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    Settings settings(fake_decoder_path());
    for (const Case& c : cases) {
        Session* session = nullptr;
        ASSERT_EQ(importer().Begin(c.clip.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session), 0) << c.name;
        Frame frame(kWidth, kHeight);
        for (unsigned i = 0; i < c.frames; ++i) {
            ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0) << c.name << " frame " << i;
            EXPECT_TRUE(frame.holds_pattern(2, i)) << c.name << " frame " << i;
        }
        // A failure must set its own message; a clean end must leave the freshly marked "bad host
        // api" in place.
        const char* const text = c.end == 6 ? "ffmpeg failed - the clip could not be read to its end" : "bad host api";
        Frame after(kWidth, kHeight);
        // The last error is marked again before each read, so the second read must set the failure
        // text itself rather than inherit it from the first.
        for (int repeat = 0; repeat < 2; ++repeat) {
            mark_last_error();
            EXPECT_EQ(importer().ReadFrame(session, &after.buffer), c.end) << c.name << " read " << repeat;
            EXPECT_STREQ(FovraPluginLastError(), text) << c.name << " read " << repeat;
        }
        EXPECT_TRUE(after.gaps_untouched() && after.row(0)[0] == 0xEE) << c.name << ": the end writes nothing";
        importer().End(session);
    }
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
}

// Frames go straight into the host's memory, and the wait for the
// decoder's exit at the end needs nothing either. Padded rows on Windows
// go through one block of the session's, allocated by the first padded
// frame and freed by End.
TEST(ReadFrame, AllocatesNothingThroughFramesAndTheEnd) {
    // 64 bytes for a 16-pixel RGBA row.
    const int row = static_cast<int>(kRowBytes);
    // One allocation is allowed on the first padded frame only where padded rows go through a
    // block of the session's; elsewhere padded rows allocate nothing.
    const long block = ffmpeg_import::kPaddedRowsThroughBlock ? 1 : 0;
    // Strides 64 and -64 are contiguous; 72 and -128 are padded; 60 and 0 make rows overlap, so
    // they are read one at a time.
    const struct {
        int stride;
        long first_frame_allocations;
    } cases[] = {
        {row, 0}, {-row, 0},                   // one span; bottom-up blocks
        {row + 8, block}, {-row - 64, block},  // padded rows: Windows' block, POSIX's readv
        {row - 4, 0}, {0, 0},                  // overlapping rows, read row by row
    };
    for (const auto& c : cases)
        for (const char* script : {"frames 3\nexit 0\n", "frames 3\nexit 1\n"}) {
            SCOPED_TRACE(c.stride);
            Session* session = begin(script);
            ASSERT_NE(session, nullptr);
            Frame frame(kWidth, kHeight, c.stride);
            // The first frame may allocate only the padded-row block, if the platform uses one.
            long before = test_support::total_allocations();
            EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), 0) << script;
            EXPECT_EQ(test_support::total_allocations() - before, c.first_frame_allocations) << script;
            // The later frames, the end and the repeated end are counted together: none of them
            // may allocate.
            before = test_support::total_allocations();
            for (int i = 1; i < 3; ++i) EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), 0) << script;
            const StatusCode end = importer().ReadFrame(session, &frame.buffer);
            const StatusCode again = importer().ReadFrame(session, &frame.buffer);
            EXPECT_EQ(test_support::total_allocations(), before) << script;
            EXPECT_NE(end, 0) << script;
            EXPECT_EQ(again, end) << script;
            // End frees the session and its block, if it has one.
            const long live = test_support::live_allocations();
            importer().End(session);
            EXPECT_EQ(test_support::live_allocations(), live - 1 - c.first_frame_allocations) << "End left a block";
        }
}

TEST(ReadFrame, StreamCutInsideAFrameIsTruncated) {
    struct Case {
        const char* name;
        int whole_frames;
        std::size_t cut;  // bytes of the next frame
    };
    // Cuts are counted in bytes of the frame after the whole ones: "at a row boundary" stops 128
    // bytes, two rows, into the second frame; "inside a later row" stops 197 bytes into the third;
    // "one byte short" delivers 383 of 384.
    const Case cases[] = {
        {"first byte of the first frame", 0, 1},
        {"inside the first row", 0, kRowBytes / 2},
        {"at a row boundary", 1, kRowBytes * 2},
        {"inside a later row", 2, kRowBytes * 3 + 5},
        {"one byte short", 1, kRowBytes * kHeight - 1},
    };
    for (const Case& c : cases) {
        // The script sends whole_frames frames, then cut bytes of one more, then exits with 1.
        Session* session = begin("frames " + std::to_string(c.whole_frames) + "\ncut " + std::to_string(c.cut) +
                                      "\nseed 9\nexit 1\n");
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, kHeight);
        for (int i = 0; i < c.whole_frames; ++i) ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
        Frame partial(kWidth, kHeight);
        // A cut frame returns 6 with its own message, not the 4 or 6 of a stream that closes
        // between frames.
        EXPECT_EQ(importer().ReadFrame(session, &partial.buffer), 6) << c.name;
        EXPECT_STREQ(FovraPluginLastError(), "the stream ended mid-frame - ffmpeg likely failed");
        // The bytes that came are in place; the rest is untouched.
        for (std::size_t i = 0; i < kRowBytes * kHeight; ++i) {
            const std::uint8_t want =
                i < c.cut ? fake_decoder::pattern_byte(9, static_cast<unsigned>(c.whole_frames), i) : 0xEE;
            ASSERT_EQ(partial.row(0)[i], want) << c.name << " byte " << i;
        }
        // Re-marked first, so the repeated 6 must set its message again.
        mark_last_error();
        EXPECT_EQ(importer().ReadFrame(session, &partial.buffer), 6) << c.name << ": the answer holds";
        EXPECT_STREQ(FovraPluginLastError(), "the stream ended mid-frame - ffmpeg likely failed");
        importer().End(session);
    }
}

TEST(ReadFrame, WrongBufferIsRefusedAndConsumesNothing) {
    Session* session = begin("frames 2\nseed 3\n");
    ASSERT_NE(session, nullptr);
    // One pixel too narrow and one row too short: each is refused with 7 and no byte written.
    Frame narrower(kWidth - 1, kHeight);
    Frame shorter(kWidth, kHeight - 1);
    for (Frame* wrong : {&narrower, &shorter}) {
        EXPECT_EQ(importer().ReadFrame(session, &wrong->buffer), 7);
        EXPECT_STREQ(FovraPluginLastError(), "frame buffer isn't the size Begin was given");
        EXPECT_TRUE(wrong->gaps_untouched() && wrong->row(0)[0] == 0xEE);
    }
    // The first accepted read must still get frame 0, which proves the refused reads consumed
    // nothing from the decoder's output.
    Frame frame(kWidth, kHeight);
    ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
    EXPECT_TRUE(frame.holds_pattern(3, 0)) << "the refused reads must not have consumed any byte";

    // A copy of a good buffer with only pixels nulled, so that the null pixel pointer alone causes
    // the refusal.
    FrameBuffer no_pixels = frame.buffer;
    no_pixels.pixels = nullptr;
    // A null session, a null frame and null pixels each give 2 with "bad session or frame".
    for (const auto& [s, f] : {std::pair<Session*, const FrameBuffer*>{nullptr, &frame.buffer},
                               {session, nullptr},
                               {session, &no_pixels}}) {
        mark_last_error();
        EXPECT_EQ(importer().ReadFrame(s, f), 2);
        EXPECT_STREQ(FovraPluginLastError(), "bad session or frame");
    }
    // Frame 1 follows: the refusals cost no bytes here either.
    ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
    EXPECT_TRUE(frame.holds_pattern(3, 1));
    importer().End(session);
}

TEST(ReadFrame, StridesPlaceRowsAndLeaveGapsAlone) {
    // Contiguous rows are read as one span, the others row by row; rows
    // written in pieces make reads stop inside a row, and none may reach
    // past the frame.
    const int row = static_cast<int>(kRowBytes);
    // Strides 64, 76, -64 and -72 cover packed, padded, bottom-up, and bottom-up padded rows;
    // "chunk 7" makes the decoder write in 7-byte pieces.
    const struct {
        int stride;
        const char* writes;
    } cases[] = {
        {row, ""}, {row, "chunk 7\n"}, {row + 12, ""}, {row + 12, "chunk 7\n"}, {-row, ""}, {-row - 8, "chunk 7\n"},
    };
    for (const auto& c : cases) {
        const int stride = c.stride;
        SCOPED_TRACE(c.writes);
        Session* session = begin(std::string("frames 2\nseed 4\n") + c.writes);
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, kHeight, stride);
        SCOPED_TRACE("stride " + std::to_string(stride));
        // Checks both frames of seed 4 at this stride, then the clean end.
        test_support::expect_whole_frames_then_clean_end(session, frame, 4, 2);
        // A negative stride puts row 0 at the highest address of the six rows.
        if (stride < 0) {
            // Bottom-up: the top row is last in memory.
            EXPECT_GT(frame.row(0), frame.row(kHeight - 1));
        }
        importer().End(session);
    }
}

TEST(ReadFrame, FramesLargerThanThePipeArriveWhole) {
    // 1.2 MB frames: no read can take a whole one, so reads end inside
    // rows while the next frame already waits behind this one.
    const int width = 1000;
    const int height = 300;
    // A packed stride of 4000 and a padded one of 4004.
    for (int stride : {width * 4, width * 4 + 4}) {
        Session* session = begin("frames 3\nseed 6\n", width, height);
        ASSERT_NE(session, nullptr);
        Frame frame(width, height, stride);
        SCOPED_TRACE("stride " + std::to_string(stride));
        test_support::expect_whole_frames_then_clean_end(session, frame, 6, 3);
        importer().End(session);
    }
}

TEST(End, NullReturnsAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    importer().End(nullptr);
    // With no session there is no decoder to wait for, so End must return at once.
    EXPECT_LT(seconds_since(start), 0.5);
}

TEST(End, DecoderIgnoringItsClosedOutputIsTerminatedAfterTheGrace) {
    const int children = test_support::child_process_count();
    const long handles = test_support::open_handle_count();
    // One script hangs after a frame and one before any, so End meets the hang both with and
    // without a frame read.
    for (const char* script : {"frames 1\nhang\n", "hang\n"}) {
        Session* session = begin(script);
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, kHeight);
        // A frame is read only for the script that sends one.
        if (std::string(script).rfind("frames 1", 0) == 0) {
            ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
        }
        const auto start = std::chrono::steady_clock::now();
        importer().End(session);
        const double took = seconds_since(start);
        // At least 1.9 s is waited for the decoder to exit before it is terminated, and the whole
        // End stays under 6 s.
        EXPECT_GE(took, 1.9) << script;
        EXPECT_LT(took, 6.0) << script;
    }
    EXPECT_EQ(test_support::child_process_count(), children);
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

TEST(End, StopsADecoderStillWritingQuickly) {
    const int children = test_support::child_process_count();
    // The decoder still has frames to write when End comes; End must stop it within 1.5 s and
    // leave no child behind.
    Session* session = begin("frames 100000\n");
    ASSERT_NE(session, nullptr);
    Frame frame(kWidth, kHeight);
    ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), 0);
    const auto start = std::chrono::steady_clock::now();
    importer().End(session);
    EXPECT_LT(seconds_since(start), 1.5);
    EXPECT_EQ(test_support::child_process_count(), children);
}

std::vector<std::string> g_log;
// Each entry is "source|text", so the checks can match both parts in one string.
void record_log(const char* source, const char* text) { g_log.push_back(std::string(source) + "|" + text); }

TEST(Begin, LogsOncePerSuccessOnlyWhileAHostWithALogIsSet) {
    HostApi with_log{};
    // Host tables of size 40 and 48 are both accepted; only the one whose log is set gets
    // messages.
    with_log.size = 40;
    with_log.log = record_log;
    HostApi without_log{};
    without_log.size = 48;
    Settings settings(fake_decoder_path());
    auto begin_and_end = [&](const char* decoder_text) {
        Settings chosen(decoder_text);
        Session* session = nullptr;
        StatusCode status =
            importer().Begin(scenario("frames 0\n").c_str(), 4, 4, 0.0f, chosen.values, 2, &session);
        importer().End(session);
        return status;
    };
    const std::string fake = fake_decoder_path();

    // Expected log entries: none without a host or without a log, one start line for each of the
    // two successes with the logging host, one reason for the failed start, and none after
    // Shutdown — three in all.
    g_log.clear();
    FovraPluginShutdown();
    ASSERT_EQ(begin_and_end(fake.c_str()), 0);  // no host: works, logs nothing
    ASSERT_EQ(FovraPluginInit(&without_log), 0);
    ASSERT_EQ(begin_and_end(fake.c_str()), 0);  // host without log
    ASSERT_EQ(FovraPluginInit(&with_log), 0);
    ASSERT_EQ(begin_and_end(fake.c_str()), 0);
    ASSERT_EQ(begin_and_end(fake.c_str()), 0);
    ASSERT_EQ(begin_and_end("ffmpeg_import_no_such_decoder"), 3);  // a failure logs why, not a start
    FovraPluginShutdown();
    ASSERT_EQ(begin_and_end(fake.c_str()), 0);
    ASSERT_EQ(g_log.size(), 3u);
    EXPECT_EQ(g_log[0], "zul.ffmpeg_import|ffmpeg started (import)");
    EXPECT_EQ(g_log[1], "zul.ffmpeg_import|ffmpeg started (import)");
    EXPECT_EQ(g_log[2].rfind("zul.ffmpeg_import|could not start \"ffmpeg_import_no_such_decoder\": no such program in ", 0),
              0u)
        << g_log[2];
}

TEST(Begin, DecoderReceivesExactlyTheBuiltCommand) {
    const std::string record = test_support::temp_path("command") + ".txt";
    // The "record" scenario makes the fake decoder write the command it was given to this file and
    // send no frames.
    const std::string clip = scenario("record " + record + "\n");
    // The 1.5 passed here shows up as "-ss 1.500"; Begin's 25.0f becomes "fps=25.00000".
    Settings settings(fake_decoder_path(), 1.5);
    Session* session = nullptr;
    ASSERT_EQ(importer().Begin(clip.c_str(), 320, 240, 25.0f, settings.values, 2, &session), 0);
    Frame frame(320, 240);
    // With no frames sent, the first read is already the clean end, 4.
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), 4);
    importer().End(session);
    // The filter scales the clip to fit 320 x 240 with its aspect kept, then pads to exactly 320 x
    // 240, centred, with fully transparent black.
    const std::string filter =
        "fps=25.00000,scale=w='if(eq(sar,1),iw,min(320,max(1,round(240*dar))))':"
        "h='if(eq(sar,1),ih,min(240,max(1,round(320/dar))))',scale=w='min(320,max(1,round(240*iw/ih)))':"
        "h='min(240,max(1,round(320*ih/iw)))',pad=320:240:(ow-iw)/2:(oh-ih)/2:color=black@0.0";
#ifdef _WIN32
    // Windows gets the command as one line with the program, the clip and the filter quoted; POSIX
    // gets one argument per line, unquoted.
    EXPECT_EQ(test_support::read_file(record), "\"" + fake_decoder_path() + "\" -loglevel error -ss 1.500 -i \"" +
                                                   clip + "\" -f rawvideo -pix_fmt rgba -vf \"" + filter + "\" -an -");
#else
    EXPECT_EQ(test_support::read_file(record), fake_decoder_path() + "\n-loglevel\nerror\n-ss\n1.500\n-i\n" + clip +
                                                   "\n-f\nrawvideo\n-pix_fmt\nrgba\n-vf\n" + filter + "\n-an\n-\n");
#endif
}

TEST(Sessions, NothingLeaksAcrossSuccessAndFailurePaths) {
    // Warm up anything the platform opens once (loader, console, temp dir).
    importer().End(begin("frames 1\n"));
    // Taken after the warm-up above, so only the sessions below can change it.
    const long handles = test_support::open_handle_count();
    // A zero count would make the final comparison pass whatever leaked.
    ASSERT_GT(handles, 0) << "the handle count must be real for this test to mean anything";
    const int children = test_support::child_process_count();
    // Each round covers a clean end, a cut frame with a failed exit, a session ended while its
    // decoder still writes, and a decoder that cannot start.
    for (int round = 0; round < 5; ++round) {
        Session* clean = begin("frames 2\n");
        Frame frame(kWidth, kHeight);
        while (importer().ReadFrame(clean, &frame.buffer) == 0) {
        }
        importer().End(clean);
        Session* cut = begin("frames 1\ncut 7\nexit 1\n");
        while (importer().ReadFrame(cut, &frame.buffer) == 0) {
        }
        importer().End(cut);
        importer().End(begin("frames 50\n"));  // ended while still writing
        Settings missing("ffmpeg_import_no_such_decoder");
        Session* none = nullptr;
        // The decoder never starts, so "x.mp4" is never opened and needs no file.
        EXPECT_EQ(importer().Begin("x.mp4", 4, 4, 0.0f, missing.values, 2, &none), 3);
    }
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
}

}  // namespace
