// Frames with gaps between rows (|stride| > width x 4) are read through a
// block of the session's own and copied to their rows on Windows, and with
// readv straight into the rows on POSIX. Every frame must
// equal the contiguous frame row for row, whatever the decoder's writes and
// wherever the blocks end; no byte between the rows may ever be written; a
// cut must leave what came in its place and nothing else written; and a
// session whose block cannot be allocated still reads exact frames.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "importer/frames/padded_rows.h"
#include "tests/support/allocation_counter.h"
#include "tests/support/fake_decoder_run.h"
#include "tools/fake_decoder/frame_pattern.h"

#ifdef _WIN32
#include <windows.h>

#include <atomic>

#include "tests/support/import_patch_win32.h"
#endif

namespace {

using test_support::Frame;

// Rows of 4000 bytes: a 256-byte pitch (4096) leaves a gap of 96.
constexpr int kWidth = 1000;
constexpr int kRowBytes = kWidth * 4;
const int kBlockRows = static_cast<int>(ffmpeg_import::padded_block_bytes(kRowBytes, 1 << 20) / kRowBytes);

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

Session* begin(const std::string& script, int height) { return test_support::begin_scenario(script, kWidth, height); }

struct Layout {
    const char* name;
    int stride;
};
const Layout kLayouts[] = {
    {"4-byte pad", kRowBytes + 4},
    {"64-byte pad", kRowBytes + 64},
    {"256-byte pitch", 4096},
    {"4-byte pad, bottom-up", -(kRowBytes + 4)},
    {"64-byte pad, bottom-up", -(kRowBytes + 64)},
    {"256-byte pitch, bottom-up", -4096},
};

// The host's memory once `bytes` of frame `index` have arrived, as one
// model byte per byte of `frame.memory`: the stream's bytes in their rows,
// the fill everywhere else.
std::vector<std::uint8_t> expected_memory(const Frame& frame, unsigned seed, unsigned index, std::size_t bytes) {
    std::vector<std::uint8_t> model(frame.memory.size(), 0xEE);
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::size_t at = static_cast<std::size_t>(frame.row(static_cast<int>(i / kRowBytes)) - frame.memory.data());
        model[at + i % kRowBytes] = fake_decoder::pattern_byte(seed, index, i);
    }
    return model;
}

TEST(PaddedRows, FramesEqualTheContiguousFramesRowForRowAndTheGapsKeepTheirCanary) {
    ASSERT_GT(kBlockRows, 3) << "the heights below assume blocks of several rows";
    // 300 rows: 1.2 MB, more than the pipe holds.
    const int heights[] = {1, kBlockRows - 1, kBlockRows, kBlockRows + 1, 300};
    // The decoder's writes cut without regard to rows, blocks or frames:
    // pieces smaller than a row, and pieces that span rows and blocks.
    const char* const writes[] = {"", "chunk 4093\n", "chunk 65521\n"};
    int n = 0;
    for (const Layout& layout : kLayouts)
        for (int height : heights) {
            const char* pieces = writes[n++ % 3];
            SCOPED_TRACE(std::string(layout.name) + ", height " + std::to_string(height) + ", " + pieces);
            Session* session = begin(std::string("frames 2\nseed 5\n") + pieces, height);
            ASSERT_NE(session, nullptr);
            Frame frame(kWidth, height, layout.stride);
            test_support::expect_whole_frames_then_clean_end(session, frame, 5, 2);
            importer().End(session);
        }
}

TEST(PaddedRows, ACutLeavesWhatCameInPlaceAndNothingElseWritten) {
    const int height = 2 * kBlockRows + 10;
    const std::size_t block_bytes = static_cast<std::size_t>(kBlockRows) * kRowBytes;
    const struct {
        const char* name;
        std::size_t cut;  // bytes of the second frame
    } cases[] = {
        {"inside the first row", 100},
        {"inside the first block", 10 * kRowBytes + 100},
        {"at a block's edge", block_bytes},
        {"inside a later block", block_bytes + 5 * kRowBytes + 7},
        {"one byte short", static_cast<std::size_t>(height) * kRowBytes - 1},
    };
    for (int stride : {kRowBytes + 64, -4096})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", stride " + std::to_string(stride));
            Session* session =
                begin("frames 1\nseed 3\nchunk 65521\nexit 1\ncut " + std::to_string(c.cut) + "\n", height);
            ASSERT_NE(session, nullptr);
            Frame whole(kWidth, height, stride);
            ASSERT_EQ(importer().ReadFrame(session, &whole.buffer), STATUS_OK);
            EXPECT_TRUE(whole.holds_pattern(3, 0));

            Frame cut(kWidth, height, stride);
            EXPECT_EQ(importer().ReadFrame(session, &cut.buffer), STATUS_TRUNCATED_FRAME);
            EXPECT_STREQ(FovraPluginLastError(), "the stream ended mid-frame - ffmpeg likely failed");
            // The rows that came whole and the cut row's first bytes in
            // their places; the rest of the frame and every gap untouched.
            EXPECT_TRUE(cut.memory == expected_memory(cut, 3, 1, c.cut));
            importer().End(session);
        }
}

// Overlapping rows (|stride| < width x 4) are not padded: they are written
// in row order, from the top row down, each over what it shares with the
// ones before, as the host guide promises.
TEST(PaddedRows, OverlappingRowsAreWrittenInRowOrder) {
    const int height = 5;
    for (int stride : {kRowBytes - 4, -(kRowBytes - 16)}) {
        SCOPED_TRACE(stride);
        Session* session = begin("frames 2\nseed 6\nchunk 4093\n", height);
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, height, stride);
        for (unsigned i = 0; i < 2; ++i) {
            ASSERT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
            EXPECT_TRUE(frame.memory == expected_memory(frame, 6, i, static_cast<std::size_t>(height) * kRowBytes))
                << "frame " << i;
        }
        importer().End(session);
    }
}

TEST(PaddedRows, WithoutItsBlockASessionStillReadsExactFrames) {
    const int height = 3 * kBlockRows + 7;  // several blocks' worth
    for (int stride : {kRowBytes + 64, -4096}) {
        SCOPED_TRACE(stride);
        Session* session = begin("frames 3\nseed 8\nchunk 65521\n", height);
        ASSERT_NE(session, nullptr);
        Frame frame(kWidth, height, stride);
        const long refused = test_support::refused_allocations();
        StatusCode status;
        {
            test_support::RefuseAllocations no_memory;  // the block, on the first padded frame
            status = importer().ReadFrame(session, &frame.buffer);
        }
        // POSIX reads padded rows with readv and asks for no block at all.
        EXPECT_EQ(test_support::refused_allocations(), refused + (ffmpeg_import::kPaddedRowsThroughBlock ? 1 : 0))
            << "the block was not asked for, or asked for where none is used";
        ASSERT_EQ(status, STATUS_OK) << FovraPluginLastError();
        EXPECT_TRUE(frame.holds_pattern(8, 0));
        EXPECT_TRUE(frame.gaps_untouched());
        // The session goes on without it, asking for memory no more.
        long allocations = 0;
        const auto read = [&] {
            const long before = test_support::total_allocations();
            const StatusCode read_status = importer().ReadFrame(session, &frame.buffer);
            allocations += test_support::total_allocations() - before;
            return read_status;
        };
        for (unsigned i = 1; i < 3; ++i) {
            ASSERT_EQ(read(), STATUS_OK);
            EXPECT_TRUE(frame.holds_pattern(8, i));
            EXPECT_TRUE(frame.gaps_untouched());
        }
        EXPECT_EQ(read(), STATUS_END_OF_STREAM);
        EXPECT_EQ(allocations, 0);
        importer().End(session);
    }
}

#ifdef _WIN32
// Each ReadFile is costly (under Wine the server takes part in every one),
// which is why padded rows go through the block: a padded frame must take
// about as few reads as a contiguous one, not one or more a row.
std::atomic<long> read_file_calls{0};
decltype(&ReadFile) real_read_file = nullptr;
BOOL WINAPI counted_read_file(HANDLE file, LPVOID into, DWORD wanted, LPDWORD got, LPOVERLAPPED overlapped) {
    ++read_file_calls;
    return real_read_file(file, into, wanted, got, overlapped);
}

TEST(PaddedRows, AFrameTakesAboutAsFewReadFileCallsAsAContiguousOne) {
    const int height = 600;  // 2.4 MB a frame
    const HMODULE self = GetModuleHandleW(nullptr);  // the library is linked into the tests
    real_read_file = reinterpret_cast<decltype(&ReadFile)>(
        test_support::replace_import(self, "kernel32.dll", "ReadFile", reinterpret_cast<void*>(&counted_read_file)));
    ASSERT_NE(real_read_file, nullptr) << "the tests do not import ReadFile";
    const auto reads_per_frame = [&](int stride) {
        Session* session = begin("frames 3\nseed 2\n", height);
        if (session == nullptr) return -1L;
        Frame frame(kWidth, height, stride);
        EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);  // the first may allocate the block
        const long before = read_file_calls;
        for (unsigned i = 1; i < 3; ++i) {
            EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_OK);
            EXPECT_TRUE(frame.holds_pattern(2, i));
            EXPECT_TRUE(frame.gaps_untouched());
        }
        const long calls = (read_file_calls - before) / 2;
        importer().End(session);
        return calls;
    };
    const long contiguous = reads_per_frame(kRowBytes);
    const long padded = reads_per_frame(kRowBytes + 64);
    const long padded_bottom_up = reads_per_frame(-4096);
    test_support::replace_import(self, "kernel32.dll", "ReadFile", reinterpret_cast<void*>(real_read_file));
    std::printf("ReadFile calls a frame of %d rows: contiguous %ld, padded %ld, padded bottom-up %ld\n", height,
                contiguous, padded, padded_bottom_up);
    ASSERT_GT(contiguous, 0);
    // The row path takes at least one a row.
    EXPECT_LT(padded, height / 4);
    EXPECT_LT(padded_bottom_up, height / 4);
}
#endif

}  // namespace
