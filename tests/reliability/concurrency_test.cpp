// Many sessions at once on several threads. Each decoder writes a pattern
// of its own seed at a size of its own, so a frame that reaches the wrong
// session, or arrives in pieces from two streams, shows. Decoders that live
// a few seconds are started alongside: one that inherited another
// session's write end would hold that session's end back until it exits,
// so every session must see its end within a second all the same.
//
// Two sessions also fill the two fields of one interleaved picture at once,
// each field's rows the other's gaps: neither may write a byte of the
// other's, not even for a moment (ThreadSanitizer sees such a moment).
//
// Neither test may hang: at its deadline the decoders are killed, so a
// read blocked on one returns, and the gates where the threads meet give
// up, so a thread waiting for one that never comes returns too; the test
// then fails saying what each thread was doing.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/reliability/process_probe.h"
#include "tests/reliability/session_helpers.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/child_watchdog.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/thread_gate.h"
#include "tests/support/thread_steps.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace reliability {
namespace {

using test_support::Frame;
using test_support::scenario;
using test_support::Settings;
using test_support::ThreadGate;
using test_support::ThreadSteps;

// Two minutes for tests that take seconds.
ThreadGate::Deadline two_minutes_from_now() { return std::chrono::steady_clock::now() + std::chrono::minutes(2); }

// One session of one thread, and what it saw.
struct Clip {
    unsigned seed = 0;
    int width = 0;
    int height = 0;
    int frames = 0;
    bool cut = false;  // the stream stops inside the frame after the last
    std::string path;
    Session* session = nullptr;
    int good_frames = 0;
    StatusCode last_status = -1;
    double end_seconds = 0;  // how long the ReadFrame that reported the end took
    std::string problem;
};

struct Worker {
    int index = 0;
    std::vector<Clip> clips;
    std::string neighbour_path;  // a decoder that lives a few seconds, writing nothing
    Session* neighbour = nullptr;
    std::string problem;
};

void record(std::string& problem, const std::string& what) {
    if (problem.empty()) problem = what;
}

// Thread `thread` waits at `gate` until the others arrive. If they do not
// by the deadline, what every thread was doing is kept for the report and
// `problem` says where this one gave up.
bool meet(ThreadGate& gate, ThreadGate::Deadline deadline, ThreadSteps& steps, int thread, const char* step,
          std::string& problem) {
    steps.mark(thread, step);
    if (gate.arrive_and_wait(deadline)) return true;
    steps.note_deadline();
    record(problem, std::string("gave up ") + step);
    return false;
}

// Reads every clip of the worker one frame at a time, in turn, so the
// worker's sessions are all open and interleaved.
void read_interleaved(Worker& worker, std::vector<std::unique_ptr<Frame>>& frames, ThreadSteps& steps) {
    bool any_open = true;
    while (any_open) {
        any_open = false;
        for (std::size_t c = 0; c < worker.clips.size(); ++c) {
            Clip& clip = worker.clips[c];
            if (clip.session == nullptr || clip.last_status > 0) continue;
            Frame& frame = *frames[c];
            steps.mark(worker.index, "reading clip", static_cast<int>(c));
            const auto start = std::chrono::steady_clock::now();
            const StatusCode status = importer().ReadFrame(clip.session, &frame.buffer);
            const double took = seconds_since(start);
            clip.last_status = status;
            if (status == 0) {
                if (!frame.holds_pattern(clip.seed, static_cast<unsigned>(clip.good_frames)) || !frame.gaps_untouched())
                    record(clip.problem, "frame " + std::to_string(clip.good_frames) + " is not this session's");
                ++clip.good_frames;
                any_open = true;
            } else {
                clip.end_seconds = took;
            }
        }
    }
}

TEST(Concurrency, ManySessionsOnManyThreadsGetOnlyTheirOwnWholeFramesAndTheirEnd) {
    const int threads = count_from_environment("FFMPEG_IMPORT_CONCURRENCY_THREADS", 8, 4);
    const int per_thread = count_from_environment("FFMPEG_IMPORT_CONCURRENCY_SESSIONS", 4, 3);
    // Two rounds at least: what the first leaves open (the threading
    // runtime's one-time set-up) is the baseline the later ones must keep.
    const int rounds = std::max(2, count_from_environment("FFMPEG_IMPORT_CONCURRENCY_ROUNDS", 2, 2));
    const Settings fake(test_support::fake_decoder_path());
    // A session whose read was woken by the deadline shows below with the
    // status that woke it.
    const ThreadGate::Deadline deadline = two_minutes_from_now();
    ThreadSteps steps(threads);
    test_support::ChildWatchdog watchdog(deadline, [&] { steps.note_deadline(); });

    long handles = 0;
    int children = 0;
    long blocks = 0;

    std::atomic<int> open_now{0};
    std::atomic<int> most_open{0};
    auto opened = [&] {
        const int now = ++open_now;
        int most = most_open.load();
        while (now > most && !most_open.compare_exchange_weak(most, now)) {
        }
    };

    int sessions_run = 0;
    double slowest_end = 0;
    for (int round = 0; round < rounds; ++round) {
        if (round == 1) {
            handles = test_support::open_handle_count();
            children = test_support::child_process_count();
            blocks = test_support::live_allocations();
        }
        std::vector<Worker> workers(static_cast<std::size_t>(threads));
        for (int t = 0; t < threads; ++t) {
            Worker& worker = workers[static_cast<std::size_t>(t)];
            worker.index = t;
            worker.neighbour_path = scenario("delay_ms 5000\n");
            for (int s = 0; s < per_thread; ++s) {
                Clip clip;
                clip.seed = static_cast<unsigned>(round * 1000 + t * 16 + s + 1);
                clip.width = 8 + 4 * s + t % 3;
                clip.height = 3 + (t + s) % 4;
                clip.frames = 4 + (t + s) % 4;
                clip.cut = s == per_thread - 1;
                clip.path = scenario("frames " + std::to_string(clip.frames) + "\nseed " + std::to_string(clip.seed) +
                                     (clip.cut ? "\ncut 11\nexit 1\n" : "\n") +
                                     (s % 2 == 1 ? "chunk 13\n" : ""));
                worker.clips.push_back(std::move(clip));
            }
        }

        // Everyone starts together; the neighbours outlive the reading.
        ThreadGate start_line(threads);
        ThreadGate all_read(threads);
        std::vector<std::thread> running;
        for (Worker& worker : workers) {
            running.emplace_back([&] {
                std::vector<std::unique_ptr<Frame>> frames;
                for (const Clip& clip : worker.clips) frames.push_back(std::make_unique<Frame>(clip.width, clip.height));
                if (!meet(start_line, deadline, steps, worker.index, "waiting at the start line", worker.problem))
                    return;
                for (std::size_t c = 0; c < worker.clips.size(); ++c) {
                    Clip& clip = worker.clips[c];
                    steps.mark(worker.index, "starting clip", static_cast<int>(c));
                    const Started started = begin(clip.path, clip.width, clip.height, fake);
                    if (started.status != 0) record(clip.problem, "Begin returned " + std::to_string(started.status));
                    clip.session = started.session;
                    if (clip.session != nullptr) opened();
                    if (c == 0) {
                        steps.mark(worker.index, "starting its neighbour");
                        worker.neighbour = begin(worker.neighbour_path, 8, 4, fake).session;
                        if (worker.neighbour == nullptr) record(worker.problem, "the neighbour did not start");
                        else opened();
                    }
                }
                read_interleaved(worker, frames, steps);
                meet(all_read, deadline, steps, worker.index, "waiting for the others to finish reading",
                     worker.problem);
                steps.mark(worker.index, "ending its sessions");
                for (Clip& clip : worker.clips) {
                    importer().End(clip.session);
                    if (clip.session != nullptr) --open_now;
                }
                importer().End(worker.neighbour);
                if (worker.neighbour != nullptr) --open_now;
                steps.mark(worker.index, "done");
            });
        }
        for (std::thread& thread : running) thread.join();

        for (const Worker& worker : workers) {
            EXPECT_EQ(worker.problem, "");
            for (const Clip& clip : worker.clips) {
                const std::string name = "session of seed " + std::to_string(clip.seed);
                ++sessions_run;
                EXPECT_EQ(clip.problem, "") << name;
                EXPECT_EQ(clip.good_frames, clip.frames) << name;
                EXPECT_EQ(clip.last_status, clip.cut ? 6 : 4) << name;
                EXPECT_LT(clip.end_seconds, 1.0) << name << ": its end came late; did another decoder hold its pipe?";
                slowest_end = std::max(slowest_end, clip.end_seconds);
            }
        }
    }
    const long handles_after = test_support::open_handle_count();
    const int children_after = test_support::child_process_count();
    const long blocks_after = test_support::live_allocations();
    std::printf("concurrency: %d rounds, %d threads, %d sessions run, at most %d open at once, "
                "slowest end report %.3f s; after the first round and at the end: handles/fds %ld -> %ld, "
                "children %d -> %d, heap blocks %ld -> %ld\n",
                rounds, threads, sessions_run, most_open.load(), slowest_end, handles, handles_after, children,
                children_after, blocks, blocks_after);

    const std::string at_deadline = steps.at_deadline();
    EXPECT_TRUE(at_deadline.empty()) << "still running two minutes in; its threads were then:\n" << at_deadline;
    EXPECT_EQ(handles_after, handles);
    EXPECT_EQ(children_after, children);
    EXPECT_TRUE(no_unreaped_children());
    EXPECT_EQ(blocks_after, blocks);
}

// One field of an interleaved picture: every other row of the buffer.
struct Field {
    unsigned seed;
    const char* writes;
    std::uint8_t* pixels = nullptr;
    std::string problem;
    int good_frames = 0;
    StatusCode last_status = -1;
};

// True when row r of `field` holds that row of frame `index`.
// One hash per pixel: the check runs under ThreadSanitizer too.
bool field_holds(const Field& field, int width, int height, int stride, unsigned index) {
    const std::uint32_t key = fake_decoder::pattern_key(field.seed, index);
    std::uint32_t pixel = 0;
    for (int r = 0; r < height; ++r) {
        const std::uint8_t* row = field.pixels + static_cast<std::ptrdiff_t>(stride) * r;
        for (int x = 0; x < width; ++x, ++pixel) {
            const std::uint32_t value = fake_decoder::pattern_pixel(key, pixel);
            for (int b = 0; b < 4; ++b)
                if (row[4 * x + b] != static_cast<std::uint8_t>(value >> (8 * b))) return false;
        }
    }
    return true;
}

TEST(Concurrency, TwoSessionsFillTheTwoFieldsOfOneInterleavedBufferAtOnce) {
    // Fields of 120 rows of 2560 bytes: each frame takes a few blocks.
    const int width = 640;
    const int height = 120;
    const int row_bytes = width * 4;
    const int stride = 2 * row_bytes;
    const int frames = count_from_environment("FFMPEG_IMPORT_INTERLEAVED_FRAMES", 60, 60);
    constexpr std::uint8_t kFill = 0xEE;
    constexpr std::size_t kGuard = 64;
    std::vector<std::uint8_t> memory(static_cast<std::size_t>(stride) * height + 2 * kGuard, kFill);
    Field fields[2] = {{31, "", nullptr, {}, 0, -1}, {32, "chunk 4093\n", nullptr, {}, 0, -1}};
    fields[0].pixels = memory.data() + kGuard;
    fields[1].pixels = memory.data() + kGuard + row_bytes;  // the second field: one row further

    const Settings fake(test_support::fake_decoder_path());
    const ThreadGate::Deadline deadline = two_minutes_from_now();
    ThreadSteps steps(2, "field");
    test_support::ChildWatchdog watchdog(deadline, [&] { steps.note_deadline(); });
    ThreadGate start_line(2);
    std::vector<std::thread> running;
    for (int f = 0; f < 2; ++f) {
        running.emplace_back([&, f] {
            Field& field = fields[f];
            const std::string clip =
                scenario("frames " + std::to_string(frames) + "\nseed " + std::to_string(field.seed) + "\n" + field.writes);
            steps.mark(f, "starting its session");
            const Started started = begin(clip, width, height, fake);
            meet(start_line, deadline, steps, f, "waiting at the start line", field.problem);
            if (started.session == nullptr) {
                record(field.problem, "Begin returned " + std::to_string(started.status));
                return;
            }
            const FrameBuffer frame{field.pixels, width, height, stride, 0};
            for (;;) {
                steps.mark(f, "reading frame", field.good_frames);
                field.last_status = importer().ReadFrame(started.session, &frame);
                if (field.last_status != 0) break;
                // Only this field's rows are read here: the other thread is
                // writing its own rows in between.
                if (!field_holds(field, width, height, stride, static_cast<unsigned>(field.good_frames)))
                    record(field.problem, "frame " + std::to_string(field.good_frames) + " is not whole");
                ++field.good_frames;
            }
            steps.mark(f, "ending its session");
            importer().End(started.session);
            steps.mark(f, "done");
        });
    }
    for (std::thread& thread : running) thread.join();

    const std::string at_deadline = steps.at_deadline();
    EXPECT_TRUE(at_deadline.empty()) << "still running two minutes in; its threads were then:\n" << at_deadline;

    for (const Field& field : fields) {
        SCOPED_TRACE("field of seed " + std::to_string(field.seed));
        EXPECT_EQ(field.problem, "");
        EXPECT_EQ(field.good_frames, frames);
        EXPECT_EQ(field.last_status, STATUS_END_OF_STREAM);
        EXPECT_TRUE(field_holds(field, width, height, stride, static_cast<unsigned>(frames - 1)))
            << "the other session wrote into this field";
    }
    const auto untouched = [&](std::size_t from, std::size_t to) {
        return std::all_of(memory.begin() + static_cast<std::ptrdiff_t>(from),
                           memory.begin() + static_cast<std::ptrdiff_t>(to), [](std::uint8_t b) { return b == kFill; });
    };
    EXPECT_TRUE(untouched(0, kGuard) && untouched(memory.size() - kGuard, memory.size()))
        << "a byte outside the picture was written";
}

}  // namespace
}  // namespace reliability
