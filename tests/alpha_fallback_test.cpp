// A clip whose alpha only libvpx decodes starts FFmpeg with libvpx's
// decoder. An FFmpeg built without it refuses the clip at once: the session
// then runs the command without that choice, once, and only before its
// first frame, so what any FFmpeg imported before still imports.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "abi/plugin_abi.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

namespace {

using test_support::Frame;

constexpr int kWidth = 8;
constexpr int kHeight = 4;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// The smallest WebM start that asks for libvpx-vp9: the EBML header
// (DocType "webm"), a Segment of unknown size, Tracks with one video track
// (TrackType 1, CodecID "V_VP9", Video with AlphaMode 1), and the first
// Cluster's ID and size. The fake decoder passes over these bytes and
// reads its scenario from the lines after them.
const std::string kVp9AlphaStart = std::string(
    "\x1A\x45\xDF\xA3\x87\x42\x82\x84webm"
    "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
    "\x16\x54\xAE\x6B\x92"
    "\xAE\x90\x83\x81\x01\x86\x85V_VP9\xE0\x84\x53\xC0\x81\x01"
    "\x1F\x43\xB6\x75\x80\n",
    53);

// A clip for the fake decoder: `start`, then `script`, and then the lines
// that have each decoder it starts leave a mark in a folder of the clip's
// own and record its command line.
class MarkedClip {
public:
    MarkedClip(const std::string& start, const std::string& script) {
        std::filesystem::create_directories(started_);
        test_support::write_file(path, start + script + "mark_started " + started_ + "\nrecord " + record_ + "\n");
    }

    int decoders_started() const {
        int decoders = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(started_)) ++decoders;
        return decoders;
    }
    // The command line of the last decoder started.
    std::string last_command() const { return test_support::read_file(record_); }

    const std::string path = test_support::temp_path("clip") + ".webm";

private:
    const std::string started_ = test_support::temp_path("started");
    const std::string record_ = test_support::temp_path("command") + ".txt";
};

struct Case {
    const char* name;
    bool alpha;          // the clip starts with kVp9AlphaStart
    const char* script;  // the fake decoder's scenario
    int frames;          // delivered before the end
    StatusCode end;
    int decoders;        // started for the clip
    bool last_names_libvpx;
};

const Case kCases[] = {
    {"libvpx there: one decoder, told to use it", true, "frames 3\n", 3, STATUS_END_OF_STREAM, 1, true},
    {"libvpx missing: the clip imports with FFmpeg's own decoder", true, "refuse_video_decoder\nframes 3\n", 3,
     STATUS_END_OF_STREAM, 2, false},
    {"libvpx missing, and the clip fails either way", true, "refuse_video_decoder\nexit 1\n", 0,
     STATUS_TRUNCATED_FRAME, 2, false},
    {"a failure after the first frame is not retried", true, "frames 1\nexit 3\n", 1, STATUS_TRUNCATED_FRAME, 1,
     true},
    {"a clip without alpha that fails is not retried", false, "exit 1\n", 0, STATUS_TRUNCATED_FRAME, 1, false},
};

TEST(AlphaFallback, OnlyAFailedStartWithLibvpxRunsTheCommandWithout) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const MarkedClip clip(c.alpha ? kVp9AlphaStart : "", c.script + std::string("seed 5\n"));
        test_support::Settings settings(test_support::fake_decoder_path());
        Session* session = nullptr;
        ASSERT_EQ(importer().Begin(clip.path.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session), STATUS_OK);
        Frame frame(kWidth, kHeight);
        int frames = 0;
        StatusCode status;
        while ((status = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK)
            EXPECT_TRUE(frame.holds_pattern(5, static_cast<unsigned>(frames++)));
        importer().End(session);
        EXPECT_EQ(frames, c.frames);
        EXPECT_EQ(status, c.end);
        EXPECT_EQ(clip.decoders_started(), c.decoders);
        EXPECT_EQ(clip.last_command().find("libvpx-vp9") != std::string::npos, c.last_names_libvpx);
    }
}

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
