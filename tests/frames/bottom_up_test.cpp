// Bottom-up frames with no gap between rows (stride = -width x 4) are read
// in blocks of rows straight into the host's memory and put in row order
// afterwards. Every frame must equal the top-down frame flipped, whatever
// the decoder's writes and wherever the blocks end, and a cut must leave
// the rows that came in their places and nothing outside the frame written.
#include <gtest/gtest.h>

#include <string>

#include "abi/plugin_abi.h"
#include "importer/frames/bottom_up_blocks.h"
#include "tests/support/fake_decoder_run.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

using test_support::Frame;

constexpr int kWidth = 1024;  // rows of 4 KiB
constexpr std::size_t kRowBytes = kWidth * 4;
const int kBlockRows = ffmpeg_import::rows_per_block(kRowBytes);

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

Session* begin(const std::string& script, int height) { return test_support::begin_scenario(script, kWidth, height); }

// True when the first `bytes` of row `row` hold that part of the pattern.
bool row_holds_pattern(const Frame& frame, int row, unsigned seed, unsigned index, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i)
        if (frame.row(row)[i] != fake_decoder::pattern_byte(seed, index, row * kRowBytes + i)) return false;
    return true;
}

TEST(BottomUp, FramesEqualTheTopDownFramesFlipped) {
    ASSERT_GT(kBlockRows, 3) << "the heights below assume blocks of several rows";
    // 300 rows: 1.2 MB, more than the pipe holds.
    for (int height : {1, 2, kBlockRows - 1, kBlockRows, kBlockRows + 1, 97, 300}) {
        // Pieces cut without regard to rows, blocks or frames.
        for (const char* writes : {"", "chunk 4093\n"}) {
            SCOPED_TRACE("height " + std::to_string(height) + ", " + writes);
            Session* session = begin(std::string("frames 2\nseed 5\n") + writes, height);
            ASSERT_NE(session, nullptr);
            Frame frame(kWidth, height, -static_cast<int>(kRowBytes));
            test_support::expect_whole_frames_then_clean_end(session, frame, 5, 2);
            importer().End(session);
        }
    }
}

TEST(BottomUp, ACutLeavesTheRowsThatCameInPlaceAndNothingOutsideWritten) {
    const int height = 2 * kBlockRows + 10;
    const std::size_t block_bytes = static_cast<std::size_t>(kBlockRows) * kRowBytes;
    const struct {
        const char* name;
        std::size_t cut;  // bytes of the second frame
    } cases[] = {
        {"inside the first block", 10 * kRowBytes + 100},
        {"inside the first row", 100},
        {"at a block's edge", block_bytes},
        {"inside a later block", block_bytes + 5 * kRowBytes + 7},
        {"one byte short", height * kRowBytes - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Session* session = begin("frames 1\nseed 3\nchunk 65521\nexit 1\ncut " + std::to_string(c.cut) + "\n", height);
        ASSERT_NE(session, nullptr);
        Frame whole(kWidth, height, -static_cast<int>(kRowBytes));
        ASSERT_EQ(importer().ReadFrame(session, &whole.buffer), STATUS_OK);
        EXPECT_TRUE(whole.holds_pattern(3, 0));

        Frame cut(kWidth, height, -static_cast<int>(kRowBytes));
        EXPECT_EQ(importer().ReadFrame(session, &cut.buffer), STATUS_TRUNCATED_FRAME);
        EXPECT_STREQ(FovraPluginLastError(), "the stream ended mid-frame - ffmpeg likely failed");
        const int complete_rows = static_cast<int>(c.cut / kRowBytes);
        for (int r = 0; r < complete_rows; ++r) ASSERT_TRUE(row_holds_pattern(cut, r, 3, 1, kRowBytes)) << "row " << r;
        if (complete_rows < height) {
            EXPECT_TRUE(row_holds_pattern(cut, complete_rows, 3, 1, c.cut % kRowBytes)) << "the row that was cut";
        }
        EXPECT_TRUE(cut.gaps_untouched()) << "a byte outside the frame's rows was written";
        importer().End(session);
    }
}

}  // namespace
