/*
 * Reads the colour and HDR brightness FFmpeg reports for the first decoded frame of one video
 * stream in a clip. first_frame runs ffprobe with -show_frames, walks its key=value lines up to
 * the end of the first frame block and turns FFmpeg's names into numeric code points through the
 * tables below. filled completes a frame's values with the container's, and describe prints either
 * as text.
 */
#include "tests/clip/against_ffmpeg/first_frame.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <vector>

#include "tests/reference_host/program_run.h"

namespace clip_vs_ffmpeg {
namespace {

using ffmpeg_import::Brightness;
using ffmpeg_import::Colour;

// FFmpeg's names of the code points (libavutil's tables).
const std::map<std::string, int> kPrimaries = {{"bt709", 1},   {"unknown", 2},   {"reserved", 3},  {"bt470m", 4},
                                               {"bt470bg", 5}, {"smpte170m", 6}, {"smpte240m", 7}, {"film", 8},
                                               {"bt2020", 9},  {"smpte428", 10}, {"smpte431", 11}, {"smpte432", 12},
                                               {"ebu3213", 22}};
const std::map<std::string, int> kTransfers = {
    {"bt709", 1},         {"unknown", 2},   {"reserved", 3},      {"bt470m", 4},     {"bt470bg", 5},
    {"smpte170m", 6},     {"smpte240m", 7}, {"linear", 8},        {"log100", 9},     {"log316", 10},
    {"iec61966-2-4", 11}, {"bt1361e", 12},  {"iec61966-2-1", 13}, {"bt2020-10", 14}, {"bt2020-12", 15},
    {"smpte2084", 16},    {"smpte428", 17}, {"arib-std-b67", 18}};
const std::map<std::string, int> kMatrices = {{"gbr", 0},
                                              {"bt709", 1},
                                              {"unknown", 2},
                                              {"reserved", 3},
                                              {"fcc", 4},
                                              {"bt470bg", 5},
                                              {"smpte170m", 6},
                                              {"smpte240m", 7},
                                              {"ycgco", 8},
                                              {"bt2020nc", 9},
                                              {"bt2020c", 10},
                                              {"smpte2085", 11},
                                              {"chroma-derived-nc", 12},
                                              {"chroma-derived-c", 13},
                                              {"ictcp", 14}};

// A name not in the table reads as 255, which no header reader gives, so
// the case fails and shows it.
std::uint8_t code_of(const std::map<std::string, int>& names, const std::string& name) {
    const auto found = names.find(name);
    return static_cast<std::uint8_t>(found == names.end() ? 255 : found->second);
}

// "40000000/10000" to the nearest whole number.
std::uint32_t rounded_ratio(const std::string& text) {
    // With no slash the whole text is the numerator over 1; a zero denominator gives 0.
    const std::size_t slash = text.find('/');
    const double numerator = std::stod(text.substr(0, slash));
    const double denominator = slash == std::string::npos ? 1.0 : std::stod(text.substr(slash + 1));
    return denominator == 0 ? 0 : static_cast<std::uint32_t>(std::lround(numerator / denominator));
}

std::string range_name(Colour::Range range) {
    return range == Colour::Range::full ? "full" : range == Colour::Range::limited ? "limited" : "unknown";
}

}  // namespace

// Uses the separately installed runner when its run script exists, else debian_prober().
Prober newest_prober() {
    const std::string runner = std::string(CLIP_VS_FFMPEG_7_1_ROOT) + "/run";
    if (std::filesystem::exists(runner)) return {"FFmpeg 7.1", runner, true, true};
    return debian_prober();
}

Prober debian_prober() { return {"FFmpeg 5.1", CLIP_VS_FFMPEG_PROBE, false, false}; }

FirstFrame first_frame(const Prober& prober, const std::string& clip, int stream) {
    std::vector<std::string> args{prober.program};
    // This prober's program takes "ffprobe" as its first argument, before the options.
    if (prober.prefix_ffprobe) args.push_back("ffprobe");
    args.insert(args.end(), {"-v", "error", "-threads", "1", "-select_streams", "V:" + std::to_string(stream),
                             "-show_frames", clip});
    const host_test::ProgramResult run = host_test::run_program(args);
    FirstFrame frame;
    std::istringstream lines(run.out);
    std::string line;
    std::string side_data;
    bool in_frame = false;
    while (std::getline(lines, line)) {
        if (line == "[FRAME]") in_frame = true;
        // Only the first frame is read: parsing stops at its closing tag.
        if (line == "[/FRAME]") break;
        if (!in_frame) continue;
        // The [FRAME] line itself sets decoded, so a frame block with no fields still counts as
        // decoded.
        frame.decoded = true;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        // "pc" is full range and "tv" limited; anything else, including "unknown", maps to
        // unknown.
        if (key == "color_range")
            frame.colour.range = value == "pc"   ? Colour::Range::full
                                 : value == "tv" ? Colour::Range::limited
                                                 : Colour::Range::unknown;
        if (key == "color_primaries") frame.colour.primaries = code_of(kPrimaries, value);
        if (key == "color_transfer") frame.colour.transfer = code_of(kTransfers, value);
        if (key == "color_space") frame.colour.matrix = code_of(kMatrices, value);
        // side_data holds the latest side_data_type, so max_luminance and max_content are taken
        // only inside the matching entry.
        if (key == "side_data_type") side_data = value;
        if (side_data == "Mastering display metadata" && key == "max_luminance")
            frame.brightness.mastering_peak = rounded_ratio(value);
        if (side_data == "Content light level metadata" && key == "max_content")
            frame.brightness.max_content_light = static_cast<std::uint32_t>(std::stoul(value));
    }
    // When no frame was printed, the exit code and stderr explain why.
    if (!frame.decoded) frame.error = "exit " + std::to_string(run.exit_code) + ": " + run.err;
    return frame;
}

// Each frame field wins unless unspecified, and the container fills the rest: frame 9/2/9 with
// unknown range over container 1/16/1 limited gives 9/16/9 limited.
Colour filled(const Colour& frame, const Colour& container) {
    auto pick = [](std::uint8_t said, std::uint8_t fallback) { return said != Colour::kUnspecified ? said : fallback; };
    Colour colour;
    colour.primaries = pick(frame.primaries, container.primaries);
    colour.transfer = pick(frame.transfer, container.transfer);
    colour.matrix = pick(frame.matrix, container.matrix);
    colour.range = frame.range != Colour::Range::unknown ? frame.range : container.range;
    return colour;
}

// Zero counts as not given, so each nonzero frame value wins over the container's.
Brightness filled(const Brightness& frame, const Brightness& container) {
    Brightness brightness;
    brightness.max_content_light = frame.max_content_light != 0 ? frame.max_content_light : container.max_content_light;
    brightness.mastering_peak = frame.mastering_peak != 0 ? frame.mastering_peak : container.mastering_peak;
    return brightness;
}

// Gives text such as "9/16/9 limited, MaxCLL 1000, mastering 4000".
std::string describe(const Colour& colour, const Brightness& brightness) {
    return std::to_string(colour.primaries) + "/" + std::to_string(colour.transfer) + "/" +
           std::to_string(colour.matrix) + " " + range_name(colour.range) + ", MaxCLL " +
           std::to_string(brightness.max_content_light) + ", mastering " + std::to_string(brightness.mastering_peak);
}

}  // namespace clip_vs_ffmpeg
