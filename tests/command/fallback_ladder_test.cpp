// A clip whose header makes choices an FFmpeg may lack or refuse starts
// with them: libvpx's decoder for its alpha, zscale for its colours, the
// video track shown of several. Refused (an exit with an error before the
// first byte), the next command of the ladder runs, each once: for colours
// the header leaves unsaid, the same conversion with defaults, then the
// plain command of the same track, then FFmpeg's own choice of track, so
// what any FFmpeg imported before still imports; the host's log says what
// the clip goes without. A decoder killed by a signal
// or a crash was not refused, and nothing runs in its place. A path that
// leaves no room for the choices starts the plain command, and says so.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#ifndef _WIN32
#include "tests/support/ignored_child_signals.h"
#endif

#include "abi/plugin_abi.h"
#include "importer/command/decoder_command.h"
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
    // At `at`, or a new path of the test's own.
    MarkedClip(const std::string& start, const std::string& script, const std::string& at = "")
        : path(at.empty() ? test_support::temp_path("clip") + ".webm" : at) {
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

    const std::string path;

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
// so: that zscale refused, not that FFmpeg lacks it (it may have refused
// the clip).
TEST(ColourFallback, ARefusedConversionImportsTheClipUnconverted) {
    const LoggingHost host;
    const MarkedClip has_zscale(test_support::kPqBt2020Start, "frames 2\nseed 7\n");
    const Outcome converted = import_marked(has_zscale, 7);
    EXPECT_EQ(converted.frames, 2);
    EXPECT_EQ(has_zscale.decoders_started(), 1);
    EXPECT_NE(has_zscale.last_command().find("zscale"), std::string::npos);
    EXPECT_EQ(LoggingHost::colour_notes(), 0);

    g_logged.clear();
    const MarkedClip lacks_zscale(test_support::kPqBt2020Start, "refuse_filter zscale\nframes 2\nseed 8\n");
    const Outcome unconverted = import_marked(lacks_zscale, 8);
    EXPECT_EQ(unconverted.frames, 2);
    EXPECT_EQ(unconverted.end, STATUS_END_OF_STREAM);
    EXPECT_EQ(lacks_zscale.decoders_started(), 2);
    EXPECT_EQ(lacks_zscale.last_command().find("zscale"), std::string::npos);
    EXPECT_TRUE(lacks_zscale.last_errors_discarded());
    EXPECT_EQ(LoggingHost::colour_notes(), 1);
    EXPECT_EQ(LoggingHost::lines_saying("ffmpeg refused the colour conversion"), 1);
    EXPECT_EQ(LoggingHost::lines_saying("lacks"), 0) << "no claim the log cannot know";
    EXPECT_EQ(LoggingHost::transparency_notes(), 0);
}

// A header that leaves the matrix unsaid: zscale is told nothing of it and
// reads it from the frames. Frames that say nothing either make zscale
// refuse the first one; the next start takes BT.2020's and says so. Should
// that be refused too, the plain command runs.
TEST(ColourFallback, WhatNeitherHeaderNorFramesSayTakesBt2020) {
    struct Case {
        const char* name;
        const char* script;
        int decoders;
        bool told_bt2020;  // the last command names the matrix
        bool converted;
        int defaults_notes;
        int colour_notes;
    };
    const Case cases[] = {
        {"the frames say it", "frames 2\n", 1, false, true, 0, 0},
        {"nor do the frames", "refuse_filter_lacking min=9\nframes 2\n", 2, true, true, 1, 0},
        {"no zscale at all", "refuse_filter zscale\nframes 2\n", 3, false, false, 0, 1},
    };
    const LoggingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_logged.clear();
        const MarkedClip clip(test_support::kPqStart, c.script + std::string("seed 4\n"));
        const Outcome outcome = import_marked(clip, 4);
        EXPECT_EQ(outcome.frames, 2);
        EXPECT_EQ(outcome.end, STATUS_END_OF_STREAM);
        EXPECT_EQ(clip.decoders_started(), c.decoders);
        EXPECT_EQ(clip.last_command().find("min=9") != std::string::npos, c.told_bt2020);
        EXPECT_EQ(clip.last_command().find("zscale") != std::string::npos, c.converted);
        EXPECT_EQ(LoggingHost::lines_saying("BT.2020's are assumed"), c.defaults_notes);
        EXPECT_EQ(LoggingHost::colour_notes(), c.colour_notes);
    }
}

// A file with two video tracks has the one shown named; an FFmpeg that
// cannot map it still imports the clip, with the track it picks.
TEST(TrackFallback, ARefusedMapImportsTheTrackFfmpegPicks) {
    const LoggingHost host;
    const MarkedClip mapped(test_support::kTwoVideoTracksStart, "frames 1\n");
    EXPECT_EQ(import_marked(mapped, 0).frames, 1);
    EXPECT_EQ(mapped.decoders_started(), 1);
    EXPECT_NE(mapped.last_command().find("0:V:0"), std::string::npos);

    g_logged.clear();
    const MarkedClip refused(test_support::kTwoVideoTracksStart, "refuse_argument -map\nframes 1\n");
    EXPECT_EQ(import_marked(refused, 0).frames, 1);
    EXPECT_EQ(refused.decoders_started(), 2);
    EXPECT_EQ(refused.last_command().find("-map"), std::string::npos);
    EXPECT_EQ(LoggingHost::lines_saying("the video track ffmpeg picks"), 1);
}

// Every command of the ladder names the track a player shows (the second
// here, its first flagged not default), the plain one too: a refused
// conversion or decoder leaves the clip that track, unconverted or opaque.
// Only where every command naming it is refused, the track itself cannot
// be decoded: the last command is FFmpeg's own choice, as 1.1 ran it, and
// the log says so, not that the conversion or libvpx was refused.
TEST(TrackFallback, EveryCommandNamesTheTrackShownUntilFfmpegsOwnChoice) {
    using test_support::ebml;
    const std::string not_default = ebml("\xAE", ebml("\x83", "\x01") + ebml("\x88", std::string(1, '\0')) +
                                                     ebml("\x86", "V_VP9"));
    const std::string pq_second =
        test_support::matroska_start(not_default + test_support::video_track("V_MPEGH/ISO/HEVC",
                                                                               test_support::colour(16, 9, 9)));
    const std::string alpha_second = test_support::matroska_start(
        not_default + test_support::video_track("V_VP9", ebml("\x53\xC0", "\x01")));
    struct Case {
        const char* name;
        const std::string& start;
        const char* script;
        int decoders;
        const char* last_has;  // in the last command, or null
        std::vector<const char*> last_lacks;
        const char* note;  // the one line after the start's
    };
    const Case cases[] = {
        {"converted", pq_second, "frames 2\n", 1, "-map\n0:V:1\n", {"libvpx"}, nullptr},
        {"no zscale: the same track unconverted", pq_second, "refuse_filter zscale\nframes 2\n", 2,
         "-map\n0:V:1\n", {"zscale"}, "ffmpeg refused the colour conversion"},
        {"no libvpx: the same track opaque", alpha_second, "refuse_video_decoder\nframes 2\n", 2, "-map\n0:V:1\n",
         {"libvpx"}, "ffmpeg refused the libvpx decoder"},
        {"libvpx asked for that stream alone", alpha_second, "frames 2\n", 1, "-c:v:1\nlibvpx-vp9\n", {"-c:v:0"},
         nullptr},
        {"the track cannot be decoded: FFmpeg's own choice", pq_second, "refuse_argument -map\nframes 2\n", 3,
         nullptr, {"-map", "zscale"}, "ffmpeg could not decode the video track a player shows"},
        {"nor with alpha", alpha_second, "refuse_argument -map\nframes 2\n", 3, nullptr, {"-map", "libvpx"},
         "ffmpeg could not decode the video track a player shows"},
    };
    const LoggingHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_logged.clear();
        const MarkedClip clip(c.start, c.script + std::string("seed 3\n"));
        const Outcome outcome = import_marked(clip, 3);
        EXPECT_EQ(outcome.frames, 2);
        EXPECT_EQ(outcome.end, STATUS_END_OF_STREAM);
        EXPECT_EQ(clip.decoders_started(), c.decoders);
#ifdef _WIN32
        // The raw command line: tokens apart by spaces, not lines.
        auto as_recorded = [](std::string text) {
            for (char& ch : text)
                if (ch == '\n') ch = ' ';
            return text.substr(0, text.size() - 1);
        };
#else
        auto as_recorded = [](std::string text) { return text; };
#endif
        if (c.last_has != nullptr) {
            EXPECT_NE(clip.last_command().find(as_recorded(c.last_has)), std::string::npos) << clip.last_command();
        }
        for (const char* lacks : c.last_lacks)
            EXPECT_EQ(clip.last_command().find(lacks), std::string::npos) << clip.last_command();
        ASSERT_EQ(g_logged.size(), c.note != nullptr ? 2u : 1u);
        if (c.note != nullptr) {
            EXPECT_EQ(g_logged[1].rfind(c.note, 0), 0u) << g_logged[1];
        }
    }
}

// A single track that cannot be decoded fails as it did in 1.1, whatever
// was asked of it, and no line blames the conversion for it.
TEST(TrackFallback, ASingleTrackThatCannotBeDecodedFailsWithoutBlamingTheConversion) {
    const LoggingHost host;
    const MarkedClip clip(test_support::kPqBt2020Start, "exit 1\n");
    const Outcome outcome = import_marked(clip, 0);
    EXPECT_EQ(outcome.frames, 0);
    EXPECT_EQ(outcome.end, STATUS_TRUNCATED_FRAME);
    EXPECT_EQ(clip.decoders_started(), 2);
    EXPECT_EQ(LoggingHost::lines_saying("refused"), 0);
    EXPECT_EQ(clip.last_command().find("-map"), std::string::npos);
}

// The room the clip's path has in a command of `request`: the most bytes a
// path may have for the command to fit.
std::size_t path_room(ffmpeg_import::DecoderRequest request) {
    request.path = "p";
    ffmpeg_import::DecoderCommand command;
    EXPECT_EQ(ffmpeg_import::build_decoder_command(request, &command), ffmpeg_import::CommandResult::ok);
    return ffmpeg_import::kCommandCapacity - 1 - (std::strlen(command.text) - 1);
}

// A path that leaves no room for the conversion starts the plain command,
// as 1.1 would have, where 1.2.0 refused it with 2; the log says why the
// colours are not converted. A path at the conversion's own room converts.
TEST(ColourFallback, APathWithoutRoomForTheConversionStartsThePlainCommand) {
    test_support::Settings settings(test_support::fake_decoder_path());
    ffmpeg_import::DecoderRequest request{"", kWidth, kHeight, 0.0f, settings.values, 2};
    request.clip.colour = {9, 16, 9, ffmpeg_import::Colour::Range::unknown};
    const std::size_t converting_room = path_room(request);
    const std::size_t plain_room = path_room(ffmpeg_import::DecoderRequest{"", kWidth, kHeight, 0.0f, settings.values, 2});
    ASSERT_LT(converting_room + 300, plain_room);
    struct Case {
        std::size_t length;
        bool converted;
    };
    for (const Case c : {Case{converting_room, true}, Case{converting_room + 1, false}, Case{plain_room, false}}) {
        SCOPED_TRACE(c.length);
        const LoggingHost host;
        const MarkedClip clip(test_support::kPqBt2020Start, "frames 2\n", test_support::temp_path_of_length(c.length, ".mkv"));
        ASSERT_EQ(clip.path.size(), c.length);
        const Outcome outcome = import_marked(clip, 0);
        EXPECT_EQ(outcome.frames, 2);
        EXPECT_EQ(clip.decoders_started(), 1);
        EXPECT_EQ(clip.last_command().find("zscale") != std::string::npos, c.converted);
        ASSERT_FALSE(g_logged.empty());
        EXPECT_EQ(g_logged[0], "ffmpeg started (import)");
        EXPECT_EQ(LoggingHost::lines_saying("leaves no room"), c.converted ? 0 : 1);
    }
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
