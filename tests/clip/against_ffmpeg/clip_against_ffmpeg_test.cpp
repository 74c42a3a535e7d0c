// The header readers against FFmpeg itself: for each case, what Begin
// decides from the clip's header (the track, its colour, its brightness and
// the peak derived from them) must be what FFmpeg's decoder attaches to the
// first frame of that track, with the container's word filling what the
// frame leaves unknown. The small matrix runs in the test command; the
// wide one by hand:
//
//   clip_against_ffmpeg_tests --gtest_filter='Wide/*'
//
// With CLIP_VS_FFMPEG_BOTH_VERSIONS=1 each case also prints where Debian
// 12's FFmpeg 5.1 would expect another thing than 7.1; with
// CLIP_VS_FFMPEG_CLIPS=FOLDER the clips are made there and kept, to look
// at a failing one.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "importer/clip/frame_colour.h"
#include "importer/clip/inspect_clip.h"
#include "tests/clip/against_ffmpeg/clip_cells.h"
#include "tests/clip/against_ffmpeg/first_frame.h"
#include "tests/support/temp_dir.h"

namespace clip_vs_ffmpeg {
namespace {

using ffmpeg_import::ClipFacts;

// What the first frame says, filled by the container's word.
struct Expected {
    ffmpeg_import::Colour colour;
    ffmpeg_import::Brightness brightness;
    std::string text;
};

Expected expected(const FirstFrame& frame, const MadeClip& clip) {
    Expected e{filled(frame.colour, clip.container_colour), filled(frame.brightness, clip.container_brightness), ""};
    e.text = describe(e.colour, e.brightness);
    return e;
}

class ClipAgainstFfmpeg : public testing::TestWithParam<Cell> {
protected:
    static void SetUpTestSuite() {
        const Prober prober = newest_prober();
        std::printf("asking %s (%s)\n", prober.name.c_str(), prober.program.c_str());
    }
};

// Where Debian 12's FFmpeg 5.1 would have the case expect another thing
// than 7.1 does (for the note on what depends on the version).
void print_version_difference(const MadeClip& clip, const Prober& newest, const Expected& by_newest) {
    const Prober debian = debian_prober();
    if (newest.program == debian.program) return;
    const Expected by_debian = expected(first_frame(debian, clip.path, clip.shown_stream), clip);
    if (by_debian.text != by_newest.text)
        std::printf("versions differ: %s expects %s\n", debian.name.c_str(), by_debian.text.c_str());
}

TEST_P(ClipAgainstFfmpeg, BeginDecidesWhatTheFirstFrameSays) {
    const Cell cell = GetParam();
    const char* kept = std::getenv("CLIP_VS_FFMPEG_CLIPS");
    const MadeClip clip = make_clip(cell, kept != nullptr ? kept : test_support::temp_dir());
    if (HasFatalFailure()) return;
    const Prober prober = newest_prober();
    const FirstFrame frame = first_frame(prober, clip.path, clip.shown_stream);
    ASSERT_TRUE(frame.decoded) << prober.name << " decoded no frame of V:" << clip.shown_stream << " of " << clip.path
                               << ": " << frame.error;
    const Expected by_frame = expected(frame, clip);
    const ffmpeg_import::Colour& colour = by_frame.colour;
    const ffmpeg_import::Brightness& brightness = by_frame.brightness;
    if (std::getenv("CLIP_VS_FFMPEG_BOTH_VERSIONS") != nullptr) print_version_difference(clip, prober, by_frame);

    const ClipFacts facts = ffmpeg_import::inspect_clip_file(clip.path.c_str());
    const std::string said = "\n  " + prober.name + ", first frame of V:" + std::to_string(clip.shown_stream) +
                             " filled by its container: " + by_frame.text +
                             "\n  Begin: V:" + std::to_string(facts.video_stream) + ", " +
                             describe(facts.colour, facts.brightness) + ", peak " + std::to_string(facts.peak);
    std::printf("%s\n", said.substr(1).c_str());
    EXPECT_EQ(facts.video_stream, clip.shown_stream) << "the track" << said;
    EXPECT_EQ(facts.colour.primaries, colour.primaries) << "primaries" << said;
    EXPECT_EQ(facts.colour.transfer, colour.transfer) << "transfer" << said;
    EXPECT_EQ(facts.colour.matrix, colour.matrix) << "matrix" << said;
    EXPECT_EQ(facts.colour.range, colour.range) << "range" << said;
    if (clip.h264_frame_brightness && !prober.attaches_h264_hdr10) {
        // FFmpeg 5.1 leaves H.264's SEI 137/144 off the frames, 7.1 attaches
        // them: the newest decides, and only 7.1 is here to say it.
        std::printf("version-dependent: brightness left unchecked without FFmpeg 7.1\n");
        return;
    }
    EXPECT_EQ(facts.brightness.max_content_light, brightness.max_content_light) << "MaxCLL" << said;
    EXPECT_EQ(facts.brightness.mastering_peak, brightness.mastering_peak) << "mastering peak" << said;
    const std::uint32_t peak = colour.transfer == ffmpeg_import::Colour::kPq ? ffmpeg_import::clip_peak(brightness)
                                                                             : ffmpeg_import::kUsualPeak;
    EXPECT_EQ(facts.peak, peak) << "peak" << said;
}

}  // namespace

// GoogleTest names a failing case by its parameter: the cell's name.
void PrintTo(const Cell& cell, std::ostream* out) { *out << cell_name(cell); }

namespace {

std::string name_of(const testing::TestParamInfo<Cell>& info) { return cell_name(info.param); }

INSTANTIATE_TEST_SUITE_P(Small, ClipAgainstFfmpeg, testing::ValuesIn(small_matrix()), name_of);
INSTANTIATE_TEST_SUITE_P(Wide, ClipAgainstFfmpeg, testing::ValuesIn(wide_matrix()), name_of);

}  // namespace
}  // namespace clip_vs_ffmpeg
