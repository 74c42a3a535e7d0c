// Transparent VP8 and VP9 WebM keep their alpha: FFmpeg's own decoders
// drop it, so the plug-in asks for libvpx's. Every other clip keeps its
// command byte for byte, and an FFmpeg without libvpx still imports a
// transparent clip, opaque, as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "importer/command/decoder_command.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/reference_host/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::clip_path;
using real_ffmpeg::import_clip;
using real_ffmpeg::make_clip;

// 64x64, 5 frames, alpha rising from 0 at the left to 252 at the right.
constexpr char kAlphaRamp[] =
    "testsrc2=size=64x64:rate=10:duration=0.5,format=yuva420p,"
    "geq=lum='lum(X,Y)':cb='cb(X,Y)':cr='cr(X,Y)':a='X*4'";

struct AlphaClip {
    const char* name;
    const char* libvpx;  // the decoder that reads its alpha
    std::vector<std::string> codec;
};

const AlphaClip kAlphaClips[] = {
    {"VP9", "libvpx-vp9", {"-c:v", "libvpx-vp9"}},
    {"VP8", "libvpx", {"-c:v", "libvpx", "-auto-alt-ref", "0"}},
};

// At the clip's own size nothing is resampled: the alpha of every pixel of
// every frame is the one libvpx decodes, within 2, and it really varies.
void expect_alpha_as_libvpx_gives_it(const std::string& clip, const char* libvpx) {
    const real_ffmpeg::Import imported = import_clip(clip, 64, 64);
    ASSERT_EQ(imported.begun, STATUS_OK);
    EXPECT_EQ(imported.end, STATUS_END_OF_STREAM);
    EXPECT_EQ(imported.frames, 5);
    const real_ffmpeg::DecoderRun decoded = real_ffmpeg::run_decoder(
        real_ffmpeg::decoder_program(),
        {"-loglevel", "error", "-c:v:0", libvpx, "-i", clip, "-f", "rawvideo", "-pix_fmt", "rgba", "-"});
    ASSERT_EQ(decoded.exit_code, 0) << decoded.err;
    ASSERT_EQ(decoded.out.size(), imported.bytes.size());
    int worst = 0;
    int lowest = 255;
    int highest = 0;
    for (std::size_t i = 3; i < imported.bytes.size(); i += 4) {
        const int got = static_cast<unsigned char>(imported.bytes[i]);
        worst = std::max(worst, std::abs(got - static_cast<unsigned char>(decoded.out[i])));
        lowest = std::min(lowest, got);
        highest = std::max(highest, got);
    }
    EXPECT_LE(worst, 2) << "alpha differs from libvpx's";
    EXPECT_LE(lowest, 8) << "no transparent pixel: the alpha was dropped";
    EXPECT_GE(highest, 240);
}

TEST(Alpha, TransparentWebMKeepsItsAlpha) {
    for (const AlphaClip& a : kAlphaClips) {
        SCOPED_TRACE(a.name);
        const std::string clip = clip_path(std::string(a.name) + " alpha.webm");
        make_clip(kAlphaRamp, a.codec, clip);
        expect_alpha_as_libvpx_gives_it(clip, a.libvpx);
    }
}

// Where the first Cluster starts: the first bytes 1F 43 B6 75 of the file.
std::size_t first_cluster_at(const std::string& clip) {
    return test_support::read_file(clip).find(std::string("\x1F\x43\xB6\x75", 4));
}

// Files made every day put their first Cluster far past their Tracks: the
// Tracks are read whole wherever the pictures begin.
TEST(Alpha, TransparentClipsKeepTheirAlphaWhateverComesBeforeTheirPictures) {
    const std::string font = clip_path("font.ttf");
    test_support::write_file(font, std::string(560'000, 'F'));
    const std::string blob = clip_path("notes.bin");
    test_support::write_file(blob, std::string(40'000, 'N'));
    const std::string chapters = clip_path("chapters.txt");
    std::string chapter_list = ";FFMETADATA1\n";
    for (int i = 0; i < 200; ++i)
        chapter_list += "[CHAPTER]\nTIMEBASE=1/1000\nSTART=" + std::to_string(i * 2) + "\nEND=" +
                        std::to_string(i * 2 + 2) + "\ntitle=Chapter " + std::to_string(i) +
                        " of a long film, with a title long enough to read aloud\n";
    test_support::write_file(chapters, chapter_list);
    const std::vector<std::string> vp9 = kAlphaClips[0].codec;
    struct Layout {
        const char* name;
        const char* file;
        std::vector<std::string> options;
    };
    const Layout layouts[] = {
        {"space kept for the Cues", "cues space.webm", {"-reserve_index_space", "50k"}},
        {"a font attached", "font.mkv", {"-attach", font, "-metadata:s:t", "mimetype=application/x-truetype-font"}},
        {"a 40 KB attachment", "attachment.mkv",
         {"-attach", blob, "-metadata:s:t", "mimetype=application/octet-stream"}},
        {"a 20 KB title", "title.webm", {"-metadata", "title=" + std::string(20'000, 't')}},
        {"200 chapters", "chapters.mkv", {"-i", chapters, "-map", "0:v", "-map_chapters", "1"}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string clip = clip_path(layout.file);
        std::vector<std::string> options = layout.options;
        options.insert(options.end(), vp9.begin(), vp9.end());
        make_clip(kAlphaRamp, options, clip);
        ASSERT_GT(first_cluster_at(clip), 16u * 1024) << "the layout no longer puts the pictures far away";
        expect_alpha_as_libvpx_gives_it(clip, "libvpx-vp9");
    }
}

TEST(Alpha, ClipsWithoutAlphaKeepTheirCommand) {
    const std::string opaque = clip_path("opaque.webm");
    const std::string h264 = clip_path("h264.mkv");
    const std::string alpha = clip_path("vp9 alpha for the command.webm");
    make_clip("testsrc2=size=64x64:rate=10:duration=0.3", {"-c:v", "libvpx-vp9"}, opaque);
    make_clip("testsrc2=size=64x64:rate=10:duration=0.3", {"-c:v", "libx264"}, h264);
    make_clip(kAlphaRamp, kAlphaClips[0].codec, alpha);
    const std::string plain = real_ffmpeg::plain_command(64, 48);
    ASSERT_NE(plain, "");
    EXPECT_EQ(real_ffmpeg::recorded_command(opaque, 64, 48), plain);
    EXPECT_EQ(real_ffmpeg::recorded_command(h264, 64, 48), plain);
    // The same check sees the one change it should.
    const std::string with_alpha = real_ffmpeg::recorded_command(alpha, 64, 48);
    EXPECT_NE(with_alpha.find("libvpx-vp9"), std::string::npos) << with_alpha;
    EXPECT_NE(with_alpha, plain);
}

// An FFmpeg built without libvpx refuses the decoder at once; the clip then
// imports with FFmpeg's own decoder, every frame, opaque.
TEST(Alpha, AnFfmpegWithoutLibvpxStillImportsTheClipOpaque) {
    const std::string without_libvpx = host_test::program_beside_tests("ffmpeg_without_libvpx");
    for (const AlphaClip& a : kAlphaClips) {
        SCOPED_TRACE(a.name);
        const std::string clip = clip_path(std::string(a.name) + " alpha without libvpx.webm");
        make_clip(kAlphaRamp, a.codec, clip);
        const real_ffmpeg::Import imported = import_clip(clip, 64, 64, 0.0f, without_libvpx);
        ASSERT_EQ(imported.begun, STATUS_OK);
        EXPECT_EQ(imported.end, STATUS_END_OF_STREAM) << FovraPluginLastError();
        EXPECT_EQ(imported.frames, 5);
        const real_ffmpeg::DecoderRun own = real_ffmpeg::run_with_filter(clip, real_ffmpeg::plugin_filter(64, 64, 0));
        EXPECT_TRUE(imported.bytes == own.out) << "frames differ from FFmpeg's own decoder's";
        bool opaque = !imported.bytes.empty();
        for (std::size_t i = 3; i < imported.bytes.size(); i += 4) opaque = opaque && imported.bytes[i] == '\xff';
        EXPECT_TRUE(opaque);
    }
}

}  // namespace
