// Decoders that fail in the ways real ones do, and a host that has run out
// of descriptors: every case ends in its status and text, never a crash, a
// hang, a leaked handle or a decoder left running.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/process_probe.h"
#include "tests/reliability/session_helpers.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_decoder/frame_pattern.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>

#include "tests/support/ignored_child_signals.h"
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace reliability {
namespace {

using test_support::Frame;
using test_support::scenario;
using test_support::Settings;

constexpr int kFrameBytes = kRowBytes * kHeight;

constexpr char kTruncated[] = "the stream ended mid-frame - ffmpeg likely failed";
constexpr char kDecoderFailed[] = "ffmpeg failed - the clip could not be read to its end";
constexpr char kStartFailed[] = "could not start ffmpeg - is it installed / on PATH?";
constexpr char kPipeFailed[] = "CreatePipe failed";

// The child the last Begin started: the one not among `before`.
long new_child(const std::vector<long>& before) {
    for (long id : test_support::child_process_ids())
        if (std::find(before.begin(), before.end(), id) == before.end()) return id;
    return -1;
}

TEST(Faults, DecoderKilledIsAFailureWhereverItStops) {
    struct Case {
        const char* name;
        int whole_frames;
        int cut;  // bytes of the next frame written before the kill
        const char* text;
    };
    const Case cases[] = {
        {"inside the first row", 0, 9, kTruncated},
        {"at a row boundary", 1, kRowBytes * 3, kTruncated},
        {"one byte short of a frame", 2, kFrameBytes - 1, kTruncated},
        {"between frames", 2, 0, kDecoderFailed},  // the bytes look whole; how it died says otherwise
    };
    const Settings fake(test_support::fake_decoder_path());
    for (const Case& c : cases) {
        const std::string clip = scenario("frames " + std::to_string(c.whole_frames) + "\ncut " +
                                          std::to_string(c.cut) + "\nseed 3\nchunk 7\ncrash\n");
        const Started started = begin(clip, kWidth, kHeight, fake);
        ASSERT_EQ(started.status, 0) << c.name;
        Frame frame(kWidth, kHeight);
        for (int i = 0; i < c.whole_frames; ++i) {
            ASSERT_EQ(importer().ReadFrame(started.session, &frame.buffer), 0) << c.name;
            EXPECT_TRUE(frame.holds_pattern(3, static_cast<unsigned>(i))) << c.name;
        }
        Frame last(kWidth, kHeight);
        EXPECT_EQ(importer().ReadFrame(started.session, &last.buffer), 6) << c.name;
        EXPECT_STREQ(FovraPluginLastError(), c.text) << c.name;
        if (c.cut > 0) {
            EXPECT_EQ(last.row(0)[c.cut - 1], fake_decoder::pattern_byte(3, c.whole_frames, c.cut - 1)) << c.name;
        }
        EXPECT_EQ(importer().ReadFrame(started.session, &last.buffer), 6) << c.name;
        importer().End(started.session);
    }
}

// A decoder that never writes, and one that stops reading its closed
// output: End gives each its grace period, then ends it.
TEST(Faults, DecoderThatWillNotStopIsEndedAfterTheGrace) {
    struct Case {
        const char* name;
        const char* script;
        int frames_first;
    };
    const Case cases[] = {
        {"never writes", "hang\n", 0},
        {"ignores its closed output", "frames 2\nhang\n", 2},
    };
    const Settings fake(test_support::fake_decoder_path());
    const long handles = test_support::open_handle_count();
    for (const Case& c : cases) {
        const std::vector<long> before = test_support::child_process_ids();
        const Started started = begin(scenario(c.script), kWidth, kHeight, fake);
        ASSERT_EQ(started.status, 0) << c.name;
        Frame frame(kWidth, kHeight);
        for (int i = 0; i < c.frames_first; ++i) ASSERT_EQ(importer().ReadFrame(started.session, &frame.buffer), 0);
        const long decoder = new_child(before);
        ASSERT_NE(decoder, -1) << c.name;
        ChildWatch watch(decoder);
        EXPECT_FALSE(watch.gone()) << c.name;

        const auto start = std::chrono::steady_clock::now();
        importer().End(started.session);
        const double took = seconds_since(start);
        EXPECT_GE(took, 1.9) << c.name << ": ended before its grace period";
        EXPECT_LT(took, 5.0) << c.name << ": End should return within about 2000 ms";
        EXPECT_TRUE(watch.gone()) << c.name << ": the decoder is still there";
#ifdef _WIN32
        EXPECT_EQ(watch.exit_code(), 1) << c.name << ": terminated with exit code 1";
#endif
    }
    EXPECT_TRUE(no_unreaped_children());
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

// Standard error is the host's: the decoder writes there directly, while
// frames keep flowing through the pipe. Here the host's standard error is
// a pipe that a thread drains, so every byte can be counted.
class HostStandardError {
public:
    HostStandardError() {
#ifdef _WIN32
        CreatePipe(&read_end_, &write_end_, nullptr, 1 << 16);
        saved_ = GetStdHandle(STD_ERROR_HANDLE);
        SetStdHandle(STD_ERROR_HANDLE, write_end_);
#else
        int ends[2];
        if (pipe(ends) != 0) return;
        read_end_ = ends[0];
        saved_ = dup(STDERR_FILENO);
        dup2(ends[1], STDERR_FILENO);
        close(ends[1]);
#endif
        drain_ = std::thread([this] {
            char chunk[65536];
            for (;;) {
#ifdef _WIN32
                DWORD got = 0;
                if (!ReadFile(read_end_, chunk, sizeof chunk, &got, nullptr) || got == 0) break;
#else
                const ssize_t got = read(read_end_, chunk, sizeof chunk);
                if (got <= 0) break;
#endif
                drained_ += static_cast<std::size_t>(got);
            }
        });
    }

    // Puts the host's standard error back and returns what came through.
    std::size_t restore() {
#ifdef _WIN32
        SetStdHandle(STD_ERROR_HANDLE, saved_);
        CloseHandle(write_end_);
        drain_.join();
        CloseHandle(read_end_);
#else
        dup2(saved_, STDERR_FILENO);
        close(saved_);
        drain_.join();
        close(read_end_);
#endif
        return drained_;
    }

private:
#ifdef _WIN32
    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
    HANDLE saved_ = nullptr;
#else
    int read_end_ = -1;
    int saved_ = -1;
#endif
    std::thread drain_;
    std::size_t drained_ = 0;
};

TEST(Faults, DecoderFloodingStandardErrorDoesNotStallFrames) {
    constexpr int kFrames = 20;
    constexpr long kErrorPerFrame = 256 * 1024;  // far beyond any pipe's buffer
    const Settings fake(test_support::fake_decoder_path());
    const std::string clip = scenario("frames " + std::to_string(kFrames) + "\nseed 11\nstderr_per_frame " +
                                      std::to_string(kErrorPerFrame) + "\n");
    const long handles = test_support::open_handle_count();
    HostStandardError host_error;
    const Started started = begin(clip, kWidth, kHeight, fake);
    int whole = 0;
    StatusCode status = -1;
    if (started.status == 0) {
        Frame frame(kWidth, kHeight);
        while ((status = importer().ReadFrame(started.session, &frame.buffer)) == 0) {
            if (!frame.holds_pattern(11, static_cast<unsigned>(whole))) break;
            ++whole;
        }
        importer().End(started.session);
    }
    const std::size_t diagnostics = host_error.restore();
    ASSERT_EQ(started.status, 0);
    EXPECT_EQ(whole, kFrames);
    EXPECT_EQ(status, 4);
    EXPECT_GE(diagnostics, static_cast<std::size_t>(kFrames) * kErrorPerFrame)
        << "the decoder's diagnostics did not all reach the host's standard error";
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

TEST(Faults, DecoderThatCannotRunFailsToStartAndLeavesNothingOpen) {
    const std::string folder = test_support::temp_dir();
#ifdef _WIN32
    // Not a program, though named like one.
    const std::string not_a_program = test_support::temp_path("not_a_program") + ".exe";
    test_support::write_file(not_a_program, "this is text, not a program\r\n");
    const std::string no_folder = "C:\\no\\such\\folder\\ffmpeg.exe";
#else
    // A script with no execute permission.
    const std::string not_a_program = test_support::temp_path("not_executable");
    test_support::write_file(not_a_program, "#!/bin/sh\nexit 0\n");
    chmod(not_a_program.c_str(), 0644);
    const std::string no_folder = "/no/such/folder/ffmpeg";
#endif
    const std::string cases[] = {
        test_support::temp_path("missing_decoder"),
        no_folder,
        not_a_program,
        folder,  // a folder, not a program
    };
    const std::string clip = scenario("frames 1\n");
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    for (const std::string& decoder : cases) {
        const Settings settings(decoder);
        Session* out = reinterpret_cast<Session*>(0x1234);
        EXPECT_EQ(importer().Begin(clip.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &out), 3) << decoder;
        EXPECT_EQ(out, nullptr) << decoder;
        EXPECT_STREQ(FovraPluginLastError(), kStartFailed) << decoder;
    }
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
    EXPECT_TRUE(no_unreaped_children());
}

// A Windows process may hold about 16 million handles: filling its table
// is not practical, so descriptor exhaustion is tried on Linux only.
#ifndef _WIN32

// A host that ignores SIGCHLD has its children reaped by the kernel, so
// waitpid never reports them; End must still see its decoder go at once.
TEST(Faults, HostIgnoringChildSignalsStillEndsPromptly) {
    const Settings fake(test_support::fake_decoder_path());
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    {
        const test_support::IgnoredChildSignals reaped_by_the_kernel;
        for (const char* script : {"frames 2\nseed 4\n", "frames 1000000\nseed 4\n"}) {
            const Started started = begin(scenario(script), kWidth, kHeight, fake);
            ASSERT_EQ(started.status, 0) << script;
            Frame frame(kWidth, kHeight);
            EXPECT_EQ(importer().ReadFrame(started.session, &frame.buffer), 0) << script;
            EXPECT_TRUE(frame.holds_pattern(4, 0)) << script;
            const auto start = std::chrono::steady_clock::now();
            importer().End(started.session);
            EXPECT_LT(seconds_since(start), 1.5) << script;
        }
    }
    EXPECT_EQ(test_support::open_handle_count(), handles);
    EXPECT_EQ(test_support::child_process_count(), children);
}

// Fills every free descriptor below a lowered limit, then frees `spare`.
class ExhaustedDescriptors {
public:
    explicit ExhaustedDescriptors(int spare) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(test_support::open_handle_count() + 64);
        if (lowered.rlim_cur < saved_.rlim_cur) setrlimit(RLIMIT_NOFILE, &lowered);
        for (;;) {
            const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (fd < 0) break;
            fillers_.push_back(fd);
        }
        for (int i = 0; i < spare && !fillers_.empty(); ++i) {
            close(fillers_.back());
            fillers_.pop_back();
        }
    }
    ~ExhaustedDescriptors() {
        for (int fd : fillers_) close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    ExhaustedDescriptors(const ExhaustedDescriptors&) = delete;
    ExhaustedDescriptors& operator=(const ExhaustedDescriptors&) = delete;

private:
    rlimit saved_{};
    std::vector<int> fillers_;
};

TEST(Faults, DescriptorsExhaustedBeforeBegin) {
    const Settings fake(test_support::fake_decoder_path());
    const std::string clip = scenario("frames 2\nseed 12\n");
    Frame frame(kWidth, kHeight);
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    // With no descriptor free the pipe cannot be made; with one or two, it
    // can but the decoder may not start; with a few more, all works.
    struct Case {
        int spare;
        std::vector<StatusCode> allowed;
    };
    const Case cases[] = {{0, {5}}, {1, {5}}, {2, {0, 3, 5}}, {3, {0, 3, 5}}, {8, {0}}};
    for (const Case& c : cases) {
        StatusCode status;
        Started started{0, nullptr};
        {
            ExhaustedDescriptors exhausted(c.spare);
            started = begin(clip, kWidth, kHeight, fake);
            status = started.status;
            if (status == 0) {
                EXPECT_EQ(importer().ReadFrame(started.session, &frame.buffer), 0) << "spare " << c.spare;
                EXPECT_TRUE(frame.holds_pattern(12, 0)) << "spare " << c.spare;
                importer().End(started.session);
            }
        }
        EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), status), c.allowed.end())
            << "spare " << c.spare << ": Begin returned " << status;
        if (status != 0) {
            EXPECT_STREQ(FovraPluginLastError(), status == 5 ? kPipeFailed : kStartFailed) << "spare " << c.spare;
            EXPECT_EQ(started.session, nullptr) << "spare " << c.spare;
        }
        EXPECT_EQ(test_support::open_handle_count(), handles) << "spare " << c.spare;
        EXPECT_EQ(test_support::child_process_count(), children) << "spare " << c.spare;
    }
    // And the limit restored, sessions work again.
    const Started after = begin(clip, kWidth, kHeight, fake);
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(importer().ReadFrame(after.session, &frame.buffer), 0);
    importer().End(after.session);
}

#endif

}  // namespace
}  // namespace reliability
