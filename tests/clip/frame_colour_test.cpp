// What the frames carry, from the stream and the container, and the peak a
// PQ clip's highlights roll off to.
#include "importer/clip/frame_colour.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ffmpeg_import::Brightness;
using ffmpeg_import::Colour;
using ffmpeg_import::StreamColour;
using Range = Colour::Range;

// Renders a Colour as "primaries/transfer/matrix range", so that each case compares one string;
// for example, {9, 18, 9, limited} gives "9/18/9 limited".
std::string describe(const Colour& c) {
    // Any range other than full or limited prints as "unknown", which is what a default Colour
    // shows in the cases below.
    const char* range = c.range == Range::full ? "full" : c.range == Range::limited ? "limited" : "unknown";
    return std::to_string(c.primaries) + "/" + std::to_string(c.transfer) + "/" + std::to_string(c.matrix) + " " +
           range;
}

TEST(FrameColour, TheStreamsWordWhereItSpeaksTheContainersElsewhere) {
    const Colour hlg_container{9, 18, 9, Range::limited};
    StreamColour bt709_full;
    bt709_full.described = true;
    bt709_full.primaries = bt709_full.transfer = bt709_full.matrix = 1;
    bt709_full.ranged = true;
    bt709_full.full_range = true;
    StreamColour range_only;
    range_only.ranged = true;
    range_only.full_range = true;
    // A copy of the full BT.709 stream with only its transfer set to 2: the expected "1/18/1 full"
    // keeps the stream's primaries and matrix but the container's transfer.
    StreamColour transfer_unspecified = bt709_full;
    transfer_unspecified.transfer = 2;
    // HEVC without a video signal type: limited by its decoder's own rule.
    StreamColour implied_limited;
    // Ranged and implied but not full_range, so the range it carries is limited.
    implied_limited.ranged = true;
    implied_limited.range_implied = true;
    const Colour full_container{9, 16, 9, Range::full};
    struct Case {
        const char* name;
        Colour container;
        StreamColour stream;
        const char* frames;
    };
    // The last two cases differ only in the container: the implied limited range overrides a
    // container that says full, but with a silent container the range stays unknown.
    const Case cases[] = {
        {"the stream says all", hlg_container, bt709_full, "1/1/1 full"},
        {"the stream says only its range", hlg_container, range_only, "9/18/9 full"},
        {"the stream leaves its transfer unspecified", hlg_container, transfer_unspecified, "1/18/1 full"},
        {"the stream says nothing", hlg_container, StreamColour{}, "9/18/9 limited"},
        {"the container says nothing", Colour{}, bt709_full, "1/1/1 full"},
        {"neither", Colour{}, StreamColour{}, "2/2/2 unknown"},
        {"the decoder's own limited over a container's full", full_container, implied_limited, "9/16/9 limited"},
        {"the decoder's own limited, the container silent: the frames'", Colour{}, implied_limited,
         "2/2/2 unknown"},
    };
    // The container comes first and the stream second, and the case name is printed with any
    // failure.
    for (const Case& c : cases)
        EXPECT_EQ(describe(ffmpeg_import::frame_colour(c.container, c.stream)), c.frames) << c.name;
}

// MaxCLL where it is plausible (203 to 10000 cd/m2), else the mastering
// display's peak where that is, else 1000.
TEST(ClipPeak, MaxCllThenMasteringThenTheUsualPeak) {
    struct Case {
        const char* name;
        std::uint32_t max_cll, mastering, peak;
    };
    // Both bounds are inclusive: 203 is taken as MaxCLL and 10000 as the mastering peak, while
    // 10001 is not.
    const Case cases[] = {
        {"MaxCLL only", 4000, 0, 4000},
        {"mastering only", 0, 2000, 2000},
        {"both: MaxCLL", 1500, 4000, 1500},
        {"neither", 0, 0, 1000},
        {"MaxCLL 0 (unknown), mastering 4000", 0, 4000, 4000},
        {"MaxCLL 50, below reference white: mastering", 50, 1000, 1000},
        {"MaxCLL 65535, past PQ's ceiling: mastering", 65535, 4000, 4000},
        {"all implausible", 65535, 50, 1000},
        {"the bounds themselves", 203, 10000, 203},
        {"mastering at PQ's ceiling", 10001, 10000, 10000},
    };
    for (const Case& c : cases) {
        // A fresh Brightness for each case, so that no value carries over from the case before.
        Brightness brightness;
        brightness.max_content_light = c.max_cll;
        brightness.mastering_peak = c.mastering;
        EXPECT_EQ(ffmpeg_import::clip_peak(brightness), c.peak) << c.name;
    }
}

}  // namespace
