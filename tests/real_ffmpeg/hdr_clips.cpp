/*
 * Builds FFmpeg filter graphs and encoder option lists for test clips, and scores an import
 * against the SDR original. pattern() is the source; as_hdr() appends a zscale chain to it.
 * tags(), hevc(), vp9_profile_2() and sdr_h264() each return argument vectors, the last three
 * ending in kThreeFrames. compare() feeds both imports' RGBA bytes to mean_saturation() and
 * largest_mean_channel_error(), and imported() wraps import_clip() with gtest checks.
 */
#include "tests/real_ffmpeg/hdr_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace real_ffmpeg {

std::string pattern(int width, int height) {
    // Each half is half the height: for 640x360, two 640x180 pictures that vstack rejoins into
    // 640x360.
    const std::string half = std::to_string(width) + "x" + std::to_string(height / 2);
    return "testsrc2=size=" + half + ":rate=25,format=gbrp[a];smptehdbars=size=" + half +
           ":rate=25,scale=in_color_matrix=bt709:in_range=tv,format=gbrp[b];[a][b]vstack,"
           "scale=out_color_matrix=bt709:out_range=tv,format=yuv420p";
}

std::string as_hdr(int width, int height, const std::string& transfer, bool hdr, const std::string& primaries,
                   const std::string& matrix, const std::string& range, const std::string& format) {
    // npl is added only for HDR, to the first and the last zscale alike, so both conversions use
    // the same nominal peak of 203.
    const std::string npl = hdr ? ":npl=203" : "";
    // Three steps: BT.709 limited range into linear float light, then the primaries changed while
    // still linear, then the target transfer, matrix and range written.
    return pattern(width, height) + ",zscale=tin=bt709:min=bt709:pin=bt709:rin=tv:t=linear:p=bt709" + npl +
           ",format=gbrpf32le,zscale=tin=linear:pin=bt709:t=linear:p=" + primaries + ",zscale=tin=linear:pin=" +
           primaries + ":t=" + transfer + ":p=" + primaries + ":m=" + matrix + ":r=" + range + npl +
           ",format=" + format;
}

std::vector<std::string> tags(const std::string& transfer, const std::string& primaries, const std::string& matrix,
                              const std::string& range) {
    return {"-color_primaries", primaries, "-color_trc", transfer, "-colorspace", matrix, "-color_range", range};
}

const std::vector<std::string> kThreeFrames = {"-frames:v", "3"};
const std::vector<std::string> kBt709Tags = {"-color_primaries", "bt709", "-color_trc", "bt709", "-colorspace",
                                             "bt709", "-color_range", "tv"};

std::vector<std::string> hevc(const std::string& transfer, bool in_mov_or_mp4, const char* movflags,
                              std::vector<std::string> colour) {
    std::vector<std::string> options = {"-c:v", "libx265", "-preset", "ultrafast", "-x265-params",
                                        "lossless=1:log-level=error:pools=none", "-pix_fmt", "yuv420p10le"};
    // The hvc1 tag and movflags go in only for MOV or MP4, before the colour tags.
    if (in_mov_or_mp4) options.insert(options.end(), {"-tag:v", "hvc1", "-movflags", movflags});
    // An empty `colour` falls back to tags(transfer) with its BT.2020, bt2020nc, tv defaults.
    if (colour.empty()) colour = tags(transfer);
    options.insert(options.end(), colour.begin(), colour.end());
    options.insert(options.end(), kThreeFrames.begin(), kThreeFrames.end());
    return options;
}

std::vector<std::string> vp9_profile_2(const std::string& transfer) {
    std::vector<std::string> options = {"-c:v", "libvpx-vp9", "-profile:v", "2", "-lossless", "1", "-pix_fmt",
                                        "yuv420p10le"};
    const std::vector<std::string> t = tags(transfer);
    options.insert(options.end(), t.begin(), t.end());
    options.insert(options.end(), kThreeFrames.begin(), kThreeFrames.end());
    return options;
}

std::vector<std::string> sdr_h264(const std::vector<std::string>& colour_tags) {
    std::vector<std::string> options = {"-c:v", "libx264", "-qp", "0"};
    options.insert(options.end(), colour_tags.begin(), colour_tags.end());
    options.insert(options.end(), kThreeFrames.begin(), kThreeFrames.end());
    return options;
}

double mean_saturation(const std::string& rgba) {
    double sum = 0;
    long pixels = 0;
    // Steps over whole 4-byte pixels; a trailing partial pixel is ignored.
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        if (static_cast<unsigned char>(rgba[i + 3]) == 0) continue;
        const int r = static_cast<unsigned char>(rgba[i]);
        const int g = static_cast<unsigned char>(rgba[i + 1]);
        const int b = static_cast<unsigned char>(rgba[i + 2]);
        const int high = std::max({r, g, b});
        // E.g. (200, 100, 50) gives (200 - 50) / 200 = 0.75; pure black counts as 0 rather than
        // dividing by zero.
        sum += high == 0 ? 0.0 : static_cast<double>(high - std::min({r, g, b})) / high;
        ++pixels;
    }
    // No opaque pixels gives 0.
    return pixels == 0 ? 0 : sum / static_cast<double>(pixels);
}

double largest_mean_channel_error(const std::string& a, const std::string& b) {
    double sums[3] = {};
    long pixels = 0;
    // Only the pixels both buffers hold are compared.
    for (std::size_t i = 0; i + 3 < std::min(a.size(), b.size()); i += 4) {
        if (a[i + 3] == 0 || b[i + 3] == 0) continue;
        for (int c = 0; c < 3; ++c)
            sums[c] += std::abs(static_cast<unsigned char>(a[i + c]) - static_cast<unsigned char>(b[i + c]));
        ++pixels;
    }
    // Nothing to compare scores 255, the worst possible mean error, so the test's limits fail.
    if (pixels == 0) return 255;
    return *std::max_element(sums, sums + 3) / static_cast<double>(pixels);
}

Shown compare(const Import& shown, const Import& original) {
    return {mean_saturation(shown.bytes) / mean_saturation(original.bytes),
            largest_mean_channel_error(shown.bytes, original.bytes)};
}

Import imported(const std::string& clip, int width, int height, int frames) {
    // The checks are non-fatal: the import is returned even when one fails.
    Import result = import_clip(clip, width, height);
    EXPECT_EQ(result.begun, STATUS_OK) << clip;
    EXPECT_EQ(result.end, STATUS_END_OF_STREAM) << clip << ": " << FovraPluginLastError();
    EXPECT_EQ(result.frames, frames) << clip;
    return result;
}

}  // namespace real_ffmpeg
