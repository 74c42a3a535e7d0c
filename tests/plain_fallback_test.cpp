// A clip whose alpha only libvpx decodes starts FFmpeg with libvpx's
// decoder, and an HDR clip with the zscale filter. An FFmpeg built without
// them refuses the clip at once: the session then runs the plain command,
// once, and only before the stream's first byte, so what any FFmpeg
// imported before still imports; the host's log says what the clip goes
// without. A decoder killed by a signal or a crash was not refused, and
// nothing runs in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/support/ignored_child_signals.h"
#endif

#include "abi/plugin_abi.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/clip_starts.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Frame;

constexpr int kWidth = 8;
constexpr int kHeight = 4;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

using test_support::kPqStart;
using test_support::kVp9AlphaStart;

// A clip for the fake decoder: `start`, then `script`, and then the lines
// that have each decoder it starts leave a mark in a folder of the clip's
// own, record its command line and describe its standard handles.
class MarkedClip {
public:
    MarkedClip(const std::string& start, const std::string& script) {
        std::filesystem::create_directories(started_);
        test_support::write_file(path, start + script + "mark_started " + started_ + "\nrecord " + record_ +
                                           "\ndescribe " + described_ + "\n");
    }

    int decoders_started() const {
        int decoders = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(started_)) ++decoders;
        return decoders;
    }
    // The command line of the last decoder started.
    std::string last_command() const { return test_support::read_file(record_); }
    // Whether the last decoder's standard error went nowhere.
    bool last_errors_discarded() const {
        return test_support::read_file(described_).find("\nstderr nul\n") != std::string::npos;
    }

    const std::string path = test_support::temp_path("clip") + ".webm";

private:
    const std::string started_ = test_support::temp_path("started");
    const std::string record_ = test_support::temp_path("command") + ".txt";
    const std::string described_ = test_support::temp_path("described") + ".txt";
};

// A host whose log keeps what the plug-in tells it, from construction to
// destruction.
std::vector<std::string> g_logged;
class LoggingHost {
public:
    LoggingHost() {
        g_logged.clear();
        api_.size = sizeof api_;
        api_.log = [](const char*, const char* text) { g_logged.emplace_back(text); };
        EXPECT_EQ(FovraPluginInit(&api_), STATUS_OK);
    }
    ~LoggingHost() { FovraPluginShutdown(); }
    LoggingHost(const LoggingHost&) = delete;
    LoggingHost& operator=(const LoggingHost&) = delete;

    // How many lines said that the clip goes without its transparency.
    static int transparency_notes() { return lines_saying("without its transparency"); }
    // How many said that its colours are not converted.
    static int colour_notes() { return lines_saying("colours unconverted"); }

    static int lines_saying(const char* words) {
        int lines = 0;
        for (const std::string& line : g_logged) lines += line.find(words) != std::string::npos;
        return lines;
    }

private:
    HostApi api_{};
};

// What one import of a marked clip came to.
struct Outcome {
    int frames = 0;
    StatusCode end = -1;
};

Outcome import_marked(const MarkedClip& clip, unsigned seed) {
    test_support::Settings settings(test_support::fake_decoder_path());
    Session* session = nullptr;
    Outcome outcome;
    EXPECT_EQ(importer().Begin(clip.path.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session), STATUS_OK);
    if (session == nullptr) return outcome;
    Frame frame(kWidth, kHeight);
    while ((outcome.end = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK)
        EXPECT_TRUE(frame.holds_pattern(seed, static_cast<unsigned>(outcome.frames++)));
    importer().End(session);
    return outcome;
}

struct Case {
    const char* name;
    bool alpha;          // the clip starts with kVp9AlphaStart
    const char* script;  // the fake decoder's scenario
    int frames;          // delivered before the end
    StatusCode end;
    int decoders;        // started for the clip
    bool last_names_libvpx;
    bool fell_back;  // the plain command ran: its errors went nowhere, and the log said so if it delivered
};

const Case kCases[] = {
    {"libvpx there: one decoder, told to use it", true, "frames 3\n", 3, STATUS_END_OF_STREAM, 1, true, false},
    {"libvpx missing: the clip imports with FFmpeg's own decoder", true, "refuse_video_decoder\nframes 3\n", 3,
     STATUS_END_OF_STREAM, 2, false, true},
    {"libvpx missing, and the clip fails either way", true, "refuse_video_decoder\nexit 1\n", 0,
     STATUS_TRUNCATED_FRAME, 2, false, true},
    {"a damaged clip: libvpx gives up, and so does the plain command", true, "stderr 40\nexit 1\n", 0,
     STATUS_TRUNCATED_FRAME, 2, false, true},
    {"a failure after the first frame is not retried", true, "frames 1\nexit 3\n", 1, STATUS_TRUNCATED_FRAME, 1,
     true, false},
    {"a decoder that crashes before its first byte was not refused", true, "fault\n", 0, STATUS_TRUNCATED_FRAME, 1,
     true, false},
    {"a clip without alpha that fails is not retried", false, "exit 1\n", 0, STATUS_TRUNCATED_FRAME, 1, false, false},
};

TEST(AlphaFallback, OnlyARefusedStartWithLibvpxRunsThePlainCommand) {
    const LoggingHost host;
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        g_logged.clear();
        const MarkedClip clip(c.alpha ? kVp9AlphaStart : "", c.script + std::string("seed 5\n"));
        const Outcome outcome = import_marked(clip, 5);
        EXPECT_EQ(outcome.frames, c.frames);
        EXPECT_EQ(outcome.end, c.end);
        EXPECT_EQ(clip.decoders_started(), c.decoders);
        EXPECT_EQ(clip.last_command().find("libvpx-vp9") != std::string::npos, c.last_names_libvpx);
        // A second start would print a damaged clip's errors again.
        EXPECT_EQ(clip.last_errors_discarded(), c.fell_back);
        // Said once, and only when the plain command delivered.
        EXPECT_EQ(LoggingHost::transparency_notes(), c.fell_back && c.frames > 0 ? 1 : 0);
    }
}

// An HDR clip is converted with zscale; an FFmpeg without it refuses the
// command, and the clip imports unconverted, as before, and the log says
// so. With libvpx refused too, one plain start drops both, and says both.
TEST(ColourFallback, AnFfmpegWithoutZscaleImportsTheClipUnconverted) {
    const LoggingHost host;
    const MarkedClip has_zscale(kPqStart, "frames 2\nseed 7\n");
    const Outcome converted = import_marked(has_zscale, 7);
    EXPECT_EQ(converted.frames, 2);
    EXPECT_EQ(has_zscale.decoders_started(), 1);
    EXPECT_NE(has_zscale.last_command().find("zscale"), std::string::npos);
    EXPECT_EQ(LoggingHost::colour_notes(), 0);

    g_logged.clear();
    const MarkedClip lacks_zscale(kPqStart, "refuse_filter zscale\nframes 2\nseed 8\n");
    const Outcome unconverted = import_marked(lacks_zscale, 8);
    EXPECT_EQ(unconverted.frames, 2);
    EXPECT_EQ(unconverted.end, STATUS_END_OF_STREAM);
    EXPECT_EQ(lacks_zscale.decoders_started(), 2);
    EXPECT_EQ(lacks_zscale.last_command().find("zscale"), std::string::npos);
    EXPECT_TRUE(lacks_zscale.last_errors_discarded());
    EXPECT_EQ(LoggingHost::colour_notes(), 1);
    EXPECT_EQ(LoggingHost::transparency_notes(), 0);
}

#ifndef _WIN32
// A host that ignores SIGCHLD has the kernel reap its children: whether the
// first decoder was refused cannot be known. A start that gave no byte then
// falls back, so a clip that imported before still does; a clip with
// really no frames costs one more empty start.
TEST(AlphaFallback, WhereTheExitCannotBeKnownAStartWithoutAByteFallsBack) {
    const test_support::IgnoredChildSignals reaped_by_the_kernel;
    {
        const LoggingHost host;
        const MarkedClip refused(kVp9AlphaStart, "refuse_video_decoder\nframes 3\nseed 6\n");
        const Outcome imported = import_marked(refused, 6);
        EXPECT_EQ(imported.frames, 3);
        EXPECT_EQ(imported.end, STATUS_END_OF_STREAM);
        EXPECT_EQ(refused.decoders_started(), 2);
        EXPECT_EQ(LoggingHost::transparency_notes(), 1);

        g_logged.clear();
        const MarkedClip empty(kVp9AlphaStart, "frames 0\n");
        const Outcome nothing = import_marked(empty, 0);
        EXPECT_EQ(nothing.frames, 0);
        EXPECT_EQ(nothing.end, STATUS_END_OF_STREAM);
        EXPECT_EQ(empty.decoders_started(), 2);
        EXPECT_EQ(LoggingHost::transparency_notes(), 0);
    }
}

// A decoder killed by a signal before its first byte (the system out of
// memory, say) is a failure like any other: 6, and no second decoder.
TEST(AlphaFallback, ADecoderKilledBeforeItsFirstByteIsNotRefused) {
    const MarkedClip clip(kVp9AlphaStart, "crash\n");
    const Outcome outcome = import_marked(clip, 0);
    EXPECT_EQ(outcome.frames, 0);
    EXPECT_EQ(outcome.end, STATUS_TRUNCATED_FRAME);
    EXPECT_EQ(clip.decoders_started(), 1);
}
#endif

// The fallback command lives in a block of its own. Where that block
// cannot be had, the clip starts with the command without libvpx: an
// FFmpeg that lacks it must still import the clip.
TEST(AlphaFallback, WithoutMemoryForTheFallbackTheClipStartsWithoutLibvpx) {
    const MarkedClip clip(kVp9AlphaStart, "refuse_video_decoder\nframes 2\n");
    test_support::Settings settings(test_support::fake_decoder_path());
    Session* session = nullptr;
    const long refused = test_support::refused_allocations();
    {
        test_support::RefuseAllocations refuse_the_first(1);
        ASSERT_EQ(importer().Begin(clip.path.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session), STATUS_OK);
    }
    if (test_support::refused_allocations() == refused) GTEST_SKIP() << "allocations cannot be refused here";
    Frame frame(kWidth, kHeight);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    importer().End(session);
    EXPECT_EQ(clip.decoders_started(), 1);
    EXPECT_EQ(clip.last_command().find("libvpx"), std::string::npos);
}

// The fallback's pipe and process replace the first decoder's: nothing of
// the refused one stays open.
TEST(AlphaFallback, LeavesNothingOfTheRefusedDecoderOpen) {
    const std::string clip = test_support::temp_path("clip") + ".webm";
    test_support::write_file(clip, kVp9AlphaStart + "refuse_video_decoder\nframes 2\n");
    test_support::Settings settings(test_support::fake_decoder_path());
    auto import_once = [&] {
        Session* session = nullptr;
        ASSERT_EQ(importer().Begin(clip.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session), STATUS_OK);
        Frame frame(kWidth, kHeight);
        while (importer().ReadFrame(session, &frame.buffer) == STATUS_OK) {
        }
        importer().End(session);
    };
    import_once();  // warms up what the platform opens once
    const long handles = test_support::open_handle_count();
    ASSERT_GT(handles, 0) << "the handle count must be real for this test to mean anything";
    const int children = test_support::child_process_count();
    for (int round = 0; round < 5; ++round) import_once();
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
}

}  // namespace
