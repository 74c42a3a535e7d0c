// The header readers' view of a clip: bytes come through one window, reads
// are counted against a budget, and nothing is handed out past the clip's
// end or from a read that came up short.
#include "importer/clip/bytes/clip_bytes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using ffmpeg_import::ClipBytes;
using ffmpeg_import::ClipSource;

// A clip of `size` bytes, byte i being i % 251, that counts its reads and
// can be told to deliver less than asked from some offset on.
class PatternClip final : public ClipSource {
public:
    explicit PatternClip(std::uint64_t size) : size_(size) {}
    std::uint64_t size() const noexcept override { return size_; }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override {
        ++reads;
        std::size_t n = 0;
        for (; n < size && offset + n < size_ && offset + n < short_from; ++n)
            into[n] = static_cast<unsigned char>((offset + n) % 251);
        return n;
    }
    int reads = 0;
    std::uint64_t short_from = ~std::uint64_t{0};

private:
    std::uint64_t size_;
};

bool holds_pattern(const unsigned char* bytes, std::uint64_t offset, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (bytes[i] != static_cast<unsigned char>((offset + i) % 251)) return false;
    return true;
}

TEST(ClipBytes, ViewsComeFromOneWindowUntilTheyLeaveIt) {
    PatternClip source(100'000);
    ClipBytes clip(source);
    std::size_t got = 0;
    const unsigned char* start = clip.view(0, 12, &got);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(got, 12u);
    EXPECT_TRUE(holds_pattern(start, 0, 12));
    // Inside the first window: no further read.
    const unsigned char* inside = clip.view(ClipBytes::kWindowBytes - 12, 12, &got);
    ASSERT_NE(inside, nullptr);
    EXPECT_TRUE(holds_pattern(inside, ClipBytes::kWindowBytes - 12, 12));
    EXPECT_EQ(source.reads, 1);
    // Across its end, and far beyond it: one read each, from there on.
    const unsigned char* across = clip.view(ClipBytes::kWindowBytes - 4, 12, &got);
    ASSERT_NE(across, nullptr);
    EXPECT_TRUE(holds_pattern(across, ClipBytes::kWindowBytes - 4, 12));
    const unsigned char* far = clip.exactly(90'000, ClipBytes::kWindowBytes);
    ASSERT_NE(far, nullptr);
    EXPECT_TRUE(holds_pattern(far, 90'000, ClipBytes::kWindowBytes));
    EXPECT_EQ(source.reads, 3);
    EXPECT_EQ(clip.reads(), 3);
}

TEST(ClipBytes, NothingPastTheEndOrBeyondTheWindow) {
    PatternClip source(1000);
    ClipBytes clip(source);
    std::size_t got = 99;
    ASSERT_NE(clip.view(990, 20, &got), nullptr);
    EXPECT_EQ(got, 10u) << "what there is before the end";
    EXPECT_EQ(clip.exactly(990, 20), nullptr);
    EXPECT_NE(clip.exactly(990, 10), nullptr);
    EXPECT_EQ(clip.view(1000, 1, &got), nullptr);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(clip.view(~std::uint64_t{0}, 1, &got), nullptr);
    EXPECT_EQ(clip.view(0, 0, &got), nullptr);
    PatternClip large(100'000);
    ClipBytes wide(large);
    EXPECT_EQ(wide.exactly(0, ClipBytes::kWindowBytes + 1), nullptr) << "more than a window at once";
    ASSERT_NE(wide.view(0, ClipBytes::kWindowBytes + 1, &got), nullptr);
    EXPECT_EQ(got, ClipBytes::kWindowBytes);
}

TEST(ClipBytes, AReadThatComesUpShortGivesNothing) {
    PatternClip source(100'000);
    source.short_from = 5000;  // the file shrank, or the disk failed
    ClipBytes clip(source);
    EXPECT_NE(clip.exactly(4000, 1000), nullptr);
    EXPECT_EQ(clip.exactly(4500, 1000), nullptr);
    EXPECT_EQ(clip.exactly(4990, 20), nullptr);
    // What did arrive is still there to be had, and right.
    const unsigned char* last = clip.exactly(4990, 10);
    ASSERT_NE(last, nullptr);
    EXPECT_TRUE(holds_pattern(last, 4990, 10));
}

TEST(ClipBytes, ReadsAndStepsHaveABudget) {
    PatternClip source(10'000'000);
    ClipBytes clip(source);
    for (int i = 0; i < ClipBytes::kMaxReads; ++i)
        ASSERT_NE(clip.exactly(static_cast<std::uint64_t>(i) * 100'000, 4), nullptr) << i;
    EXPECT_EQ(clip.exactly(5'000'000, 4), nullptr);
    EXPECT_NE(clip.exactly(static_cast<std::uint64_t>(ClipBytes::kMaxReads - 1) * 100'000, 4), nullptr)
        << "the last window stays readable";
    EXPECT_EQ(source.reads, ClipBytes::kMaxReads);
    for (int i = 0; i < ClipBytes::kMaxSteps; ++i) ASSERT_TRUE(clip.step()) << i;
    EXPECT_FALSE(clip.step());
}

}  // namespace
