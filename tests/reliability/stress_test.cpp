// Soak: thousands of Begin/ReadFrame/End cycles over every way a decoder
// can behave, with the process's handles, children, heap blocks and memory
// the same at the end as at the start.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/reliability/process_probe.h"
#include "tests/reliability/session_helpers.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/open_handles.h"
#include "tests/support/temp_dir.h"

namespace reliability {
namespace {

using test_support::Frame;
using test_support::scenario;
using test_support::Settings;


// A whole cycle: what Begin must return and then every ReadFrame in turn,
// before End. A cycle whose reads stop at 0 is ended while its decoder is
// still writing.
struct Cycle {
    const char* name;
    std::string clip;
    const Settings* settings;
    StatusCode begin;
    std::vector<StatusCode> reads;
    unsigned seed;
};

// Runs one cycle; returns an empty text, or what went wrong. Allocates
// nothing on success, so the heap count stays meaningful.
std::string run(const Cycle& cycle, Frame& frame) {
    Started started = begin(cycle.clip, kWidth, kHeight, *cycle.settings);
    if (started.status != cycle.begin)
        return std::string(cycle.name) + ": Begin returned " + std::to_string(started.status);
    if (started.status != 0) return started.session == nullptr ? "" : std::string(cycle.name) + ": *out not null";
    std::string problem;
    for (std::size_t i = 0; i < cycle.reads.size() && problem.empty(); ++i) {
        const StatusCode status = importer().ReadFrame(started.session, &frame.buffer);
        if (status != cycle.reads[i])
            problem = std::string(cycle.name) + ": read " + std::to_string(i) + " returned " + std::to_string(status);
        else if (status == 0 && !frame.holds_pattern(cycle.seed, static_cast<unsigned>(i)))
            problem = std::string(cycle.name) + ": frame " + std::to_string(i) + " is not the decoder's";
    }
    importer().End(started.session);
    return problem;
}

TEST(Soak, ThousandsOfCyclesLeaveNothingBehind) {
    const int cycles = count_from_environment("FFMPEG_IMPORT_SOAK_CYCLES", 3000, 300);
    const Settings fake(test_support::fake_decoder_path());
    const Settings missing("ffmpeg_import_no_such_decoder");
    const std::string cut = std::to_string(kRowBytes * 2 + 5);
    const std::vector<Cycle> mix = {
        {"clean end", scenario("frames 3\nseed 1\n"), &fake, 0, {0, 0, 0, 4}, 1},
        {"cut mid-frame", scenario("frames 1\ncut " + cut + "\nseed 2\nexit 1\n"), &fake, 0, {0, 6, 6}, 2},
        {"immediate exit", scenario("exit 3\n"), &fake, 0, {6, 6}, 0},
        {"clip it cannot open", test_support::temp_path("missing") + ".mp4", &fake, 0, {6}, 0},
        {"killed mid-frame", scenario("frames 1\ncut 37\ncrash\nseed 6\n"), &fake, 0, {0, 6, 6}, 6},
        {"rows in small pieces", scenario("frames 2\nchunk 5\nseed 7\n"), &fake, 0, {0, 0, 4}, 7},
        {"ended while writing", scenario("frames 1000000\nseed 8\n"), &fake, 0, {0}, 8},
        {"cannot start", "clip.mp4", &missing, 3, {}, 0},
    };
    // Each costs End's whole grace period, so only two of them.
    const std::vector<Cycle> hangs = {
        {"never writes", scenario("hang\n"), &fake, 0, {}, 0},
        {"ignores its closed output", scenario("frames 1\nseed 9\nhang\n"), &fake, 0, {0}, 9},
    };
    Frame frame(kWidth, kHeight);

    // Warm up whatever the platform opens once (loader, temp folder, ...).
    for (const Cycle& cycle : mix) ASSERT_EQ(run(cycle, frame), "");
    const long handles = test_support::open_handle_count();
    const int children = test_support::child_process_count();
    const long blocks = test_support::live_allocations();
    std::size_t memory = process_memory_bytes();

    const int warm_cycles = std::min(cycles / 10, 300);
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    std::string first_failure;
    for (int i = 0; i < cycles; ++i) {
        const Cycle& cycle = mix[static_cast<std::size_t>(i) % mix.size()];
        std::string problem = run(cycle, frame);
        if (i == cycles / 3 || i == 2 * cycles / 3) {
            const std::string hang_problem = run(hangs[i == cycles / 3 ? 0 : 1], frame);
            if (problem.empty()) problem = hang_problem;
        }
        if (!problem.empty() && failures++ == 0) first_failure = problem + " (cycle " + std::to_string(i) + ")";
        // The first cycles fill the allocator's caches and the sanitizer's
        // free-list; count growth from a settled process.
        if (i == warm_cycles) memory = process_memory_bytes();
    }
    const double took = seconds_since(start);

    const long handles_after = test_support::open_handle_count();
    const int children_after = test_support::child_process_count();
    const long blocks_after = test_support::live_allocations();
    const std::size_t memory_after = process_memory_bytes();
    std::printf("soak: %d cycles (+2 hanging) in %.1f s; handles/fds %ld -> %ld; children %d -> %d; "
                "heap blocks %ld -> %ld; memory %zu KiB -> %zu KiB\n",
                cycles, took, handles, handles_after, children, children_after, blocks, blocks_after,
                memory / 1024, memory_after / 1024);

    EXPECT_EQ(failures, 0) << "first: " << first_failure;
    EXPECT_EQ(handles_after, handles);
    EXPECT_EQ(children_after, children);
    EXPECT_TRUE(no_unreaped_children()) << "a decoder was left as a zombie";
    EXPECT_EQ(blocks_after, blocks) << "sessions not freed";
    // A per-cycle leak of anything sizeable does not stay under this. (Under
    // AddressSanitizer its quarantine of freed blocks grows by a few MiB.)
    EXPECT_LT(memory_after, memory + 8u * 1024 * 1024);
}

}  // namespace
}  // namespace reliability
