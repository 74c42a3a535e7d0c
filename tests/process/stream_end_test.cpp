// A clip ends when its decoder ends: not when the last copy of the pipe's
// write end closes (another process may hold one for as long as it lives),
// and not when a read merely fails or delivers nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/support/child_watchdog.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_decoder/frame_pattern.h"

#ifdef _WIN32
#include <windows.h>

#include "tests/support/start_retry_win32.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#endif

namespace {

using test_support::Frame;

constexpr int kWidth = 16;
constexpr int kHeight = 6;
constexpr std::size_t kRowBytes = kWidth * 4;

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

Session* begin(const std::string& script) { return test_support::begin_scenario(script, kWidth, kHeight); }

// The decoder leaves a process of its own holding a copy of its output for
// 5 s after it has gone (as a wrapper script's background job would): the
// clip still ends when the decoder does, with the answer its exit gives.
struct EndCase {
    const char* name;
    std::string script;
    unsigned frames;
    StatusCode end;
    const char* text;
};

const EndCase kEndsWithACopyOfThePipeAlive[] = {
    {"exit 0", "linger_ms 5000\nframes 2\nseed 7\n", 2, STATUS_END_OF_STREAM, "bad host api"},
    {"exit 3", "linger_ms 5000\nframes 2\nseed 7\nexit 3\n", 2, STATUS_TRUNCATED_FRAME,
     "ffmpeg failed - the clip could not be read to its end"},
    {"cut inside a frame", "linger_ms 5000\nframes 1\nseed 7\ncut 100\n", 1, STATUS_TRUNCATED_FRAME,
     "the stream ended mid-frame - ffmpeg likely failed"},
    {"output arriving after a pause", "linger_ms 5000\nframes 2\nseed 7\ndelay_ms 300\n", 2,
     STATUS_END_OF_STREAM, "bad host api"},
};

// Reads the case's frames, then times its end: `bound` seconds at most.
void expect_end_without_the_copy(Session* session, const EndCase& c, double bound) {
    Frame frame(kWidth, kHeight);
    for (unsigned i = 0; i < c.frames; ++i) {
        ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK) << "frame " << i;
        EXPECT_TRUE(frame.holds_pattern(7, i)) << "frame " << i;
    }
    FovraPluginInit(nullptr);  // "bad host api": a clean end leaves it
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), c.end);
    EXPECT_LT(seconds_since(start), bound) << "the end waited for the copy of the pipe";
    EXPECT_STREQ(FovraPluginLastError(), c.text);
}

TEST(StreamEnd, ComesWithTheDecodersExitWhileACopyOfThePipeLives) {
    test_support::ChildWatchdog watchdog(60);
    for (const EndCase& c : kEndsWithACopyOfThePipeAlive) {
        SCOPED_TRACE(c.name);
        Session* session = begin(c.script);
        ASSERT_NE(session, nullptr);
        expect_end_without_the_copy(session, c, 2.5);
        importer().End(session);
    }
}

#ifndef _WIN32

// Leaves exactly `free` descriptors for the opens that follow: the soft
// limit comes down to just above the highest one open, and the rest of the
// table is filled. Restored by release() or at the end of the scope.
class ScarceDescriptors {
public:
    explicit ScarceDescriptors(int free) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(saved_.rlim_cur, static_cast<rlim_t>(highest_open()) + 64);
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) fillers_.push_back(fd);
        for (int i = 0; i < free && !fillers_.empty(); ++i) {
            close(fillers_.back());
            fillers_.pop_back();
        }
    }
    ~ScarceDescriptors() { release(); }

    void release() {
        for (int fd : fillers_) close(fd);
        fillers_.clear();
        setrlimit(RLIMIT_NOFILE, &saved_);
    }

private:
    static int highest_open() {
        int highest = 2;
        if (DIR* fds = opendir("/proc/self/fd")) {
            while (dirent* entry = readdir(fds)) highest = std::max(highest, std::atoi(entry->d_name));
            closedir(fds);
        }
        return highest;
    }

    rlimit saved_{};
    std::vector<int> fillers_;
};

// With exactly the pipe's two descriptors free, the decoder's exit cannot
// be watched through a pidfd (the same as on Linux before 5.3): the read
// asks after the decoder instead, and its end still comes at once.
// A host that takes a signal every 15 ms (an interval timer, a profiler, a
// language runtime), aimed at the thread that reads: each one cuts the
// read's wait short. No SA_RESTART, as such hosts often install them.
class SignalStorm {
public:
    SignalStorm() {
        struct sigaction action {};
        action.sa_handler = [](int) { ++delivered; };
        sigemptyset(&action.sa_mask);
        sigaction(SIGALRM, &action, &saved_);
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGALRM;
        event._sigev_un._tid = gettid();  // this thread, not the watchdog's
        timer_create(CLOCK_MONOTONIC, &event, &timer_);
        const itimerspec every{{0, 15'000'000}, {0, 15'000'000}};
        timer_settime(timer_, 0, &every, nullptr);
    }
    ~SignalStorm() {
        timer_delete(timer_);
        sigaction(SIGALRM, &saved_, nullptr);
    }

    static inline std::atomic<int> delivered{0};

private:
    struct sigaction saved_ {};
    timer_t timer_{};
};

TEST(StreamEnd, ComesWithTheDecodersExitWithoutAnExitWatch) {
    test_support::ChildWatchdog watchdog(60);
    for (const bool storm : {false, true})
    for (const EndCase& c : kEndsWithACopyOfThePipeAlive) {
        SCOPED_TRACE(std::string(c.name) + (storm ? ", a signal every 15 ms" : ""));
        const std::string clip = test_support::scenario(c.script);
        test_support::Settings settings(test_support::fake_decoder_path());
        Session* session = nullptr;
        StatusCode begun;
        int spare = 0;
        {
            // No test macro in here: the sanitizers' runtime and GoogleTest
            // may need a descriptor of their own.
            ScarceDescriptors scarce(2);
            begun = importer().Begin(clip.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session);
            // Begin has given back only its copy of the write end: the
            // table was full when the watch would have been opened.
            int opened[3];
            while (spare < 3 && (opened[spare] = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) ++spare;
            for (int i = 0; i < spare; ++i) close(opened[i]);
        }
        ASSERT_EQ(begun, STATUS_OK) << FovraPluginLastError();
        EXPECT_EQ(spare, 1) << "the descriptors were not as scarce as staged";
        if (storm) {
            SignalStorm signals;
            const int before = SignalStorm::delivered;
            for (int i = 0; i < 100 && SignalStorm::delivered - before < 3; ++i) usleep(10'000);
            ASSERT_GE(SignalStorm::delivered - before, 3) << "the storm does not reach the reading thread";
            expect_end_without_the_copy(session, c, 1.0);
        } else {
            expect_end_without_the_copy(session, c, 1.0);
        }
        importer().End(session);
    }
}

#endif

// The host keeps starting long-lived processes with inheritance on, as
// Win32 code that redirects a child's output does (on POSIX: forks that
// keep every descriptor). Any of them may take a copy of a session's write
// end while it exists; no clip's end may wait for them.
class ForeignHolders {
public:
    explicit ForeignHolders(int lifetime_ms) : thread_([this, lifetime_ms] {
          while (!stop_) {
              start_one(lifetime_ms);
              std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
      }) {}

    ~ForeignHolders() {
        stop_ = true;
        thread_.join();
        for (std::intptr_t holder : holders_) end_one(holder);
    }

    std::size_t started() const { return holders_.size(); }

private:
#ifdef _WIN32
    void start_one(int lifetime_ms) {
        std::string command = "\"" + test_support::fake_decoder_path() + "\" --linger " + std::to_string(lifetime_ms);
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION started{};
        // No console: under Wine a console child killed while it starts
        // can leave its console host behind, holding the test's output.
        if (test_support::start_retrying("a foreign holder", [&] {
                std::string line = command;  // CreateProcessA may write into it
                return CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                                      nullptr, &startup, &started);
            }) != ERROR_SUCCESS)
            return;
        CloseHandle(started.hThread);
        holders_.push_back(reinterpret_cast<std::intptr_t>(started.hProcess));
    }
    static void end_one(std::intptr_t holder) {
        TerminateProcess(reinterpret_cast<HANDLE>(holder), 1);
        CloseHandle(reinterpret_cast<HANDLE>(holder));
    }
#else
    void start_one(int lifetime_ms) {
        const pid_t pid = fork();
        if (pid == 0) {
            timespec pause{lifetime_ms / 1000, (lifetime_ms % 1000) * 1000000L};
            while (nanosleep(&pause, &pause) != 0) {
            }
            _exit(0);
        }
        if (pid > 0) holders_.push_back(pid);
    }
    static void end_one(std::intptr_t holder) {
        kill(static_cast<pid_t>(holder), SIGKILL);
        waitpid(static_cast<pid_t>(holder), nullptr, 0);
    }
#endif

    std::atomic<bool> stop_{false};
    std::vector<std::intptr_t> holders_;  // touched by the thread only until it is joined
    std::thread thread_;
};

TEST(StreamEnd, ProcessesTheHostStartsWithInheritanceCannotHoldIt) {
    constexpr int kLifetimeMs = 6000;
    double longest = 0.0;
    {
        ForeignHolders holders(kLifetimeMs);
        for (int clip = 0; clip < 30; ++clip) {
            Session* session = begin("frames 1\nseed 1\n");
            ASSERT_NE(session, nullptr);
            Frame frame(kWidth, kHeight);
            EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
            const auto start = std::chrono::steady_clock::now();
            EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
            longest = std::max(longest, seconds_since(start));
            importer().End(session);
        }
        EXPECT_GT(holders.started(), 0u);
    }
    // A held end lasts as long as the holder lives.
    EXPECT_LT(longest, 3.0) << "an end waited for a process the host started";
    RecordProperty("longest_end_ms", static_cast<int>(longest * 1000));
}

// A writer's empty write wakes a waiting reader on Windows with 0 bytes
// read; that is not the end of the stream.
TEST(StreamEnd, AnEmptyWriteIsNotTheEnd) {
    for (std::size_t at : {std::size_t{0}, kRowBytes * 2 + 3, kRowBytes * kHeight}) {
        SCOPED_TRACE(at);
        Session* session = begin("frames 2\nseed 8\nempty_write_at " + std::to_string(at) + "\n");
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, kHeight);
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK) << FovraPluginLastError();
            EXPECT_TRUE(frame.holds_pattern(8, i));
        }
        EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
        importer().End(session);
    }
}

// Host memory the pipe cannot be read into: the read itself fails (EFAULT,
// ERROR_NOACCESS) while the decoder is alive with frames to come. That is a
// failure, never the clean end.
class UnwritablePages {
public:
    explicit UnwritablePages(std::size_t bytes) : bytes_(bytes) {
#ifdef _WIN32
        memory_ = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_NOACCESS);
#else
        memory_ = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory_ == MAP_FAILED) memory_ = nullptr;
#endif
    }
    ~UnwritablePages() {
#ifdef _WIN32
        VirtualFree(memory_, 0, MEM_RELEASE);
#else
        if (memory_ != nullptr) munmap(memory_, bytes_);
#endif
    }
    std::uint8_t* data() const { return static_cast<std::uint8_t*>(memory_); }

private:
    std::size_t bytes_;
    void* memory_ = nullptr;
};

TEST(StreamEnd, AReadThatFailsIsAFailureNotTheEnd) {
    const int children = test_support::child_process_count();
    const long handles = test_support::open_handle_count();
    constexpr char kReadFailed[] = "reading ffmpeg's output failed";
    Session* session = begin("frames 3\nseed 2\n");
    ASSERT_NE(session, nullptr);
    UnwritablePages pages(1 << 16);
    ASSERT_NE(pages.data(), nullptr);
    FrameBuffer unwritable{pages.data(), kWidth, kHeight, static_cast<int32_t>(kRowBytes), 0};
    EXPECT_EQ(importer().ReadFrame(session, &unwritable), STATUS_TRUNCATED_FRAME);
    EXPECT_STREQ(FovraPluginLastError(), kReadFailed);
    // The answer holds, even for a buffer that could take the frame.
    FovraPluginInit(nullptr);
    Frame frame(kWidth, kHeight);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_TRUNCATED_FRAME);
    EXPECT_STREQ(FovraPluginLastError(), kReadFailed);
    const auto start = std::chrono::steady_clock::now();
    importer().End(session);
    EXPECT_LT(seconds_since(start), 3.0);
    EXPECT_EQ(test_support::child_process_count(), children);
    EXPECT_EQ(test_support::open_handle_count(), handles);
}

}  // namespace
