/*
 * Helpers for the real-FFmpeg tests. Clips are made by running the decoder program with a lavfi
 * input, and imported through the plug-in's table with one Begin, ReadFrame until it stops
 * returning STATUS_OK, then End. Reference -vf strings are built to compare the plug-in's bytes
 * against, and the plug-in's command is recorded through the fake decoder. Frames are packed into
 * tight RGBA rows, and picture_in finds the picture inside one by its alpha.
 */
#include "tests/real_ffmpeg/real_clips.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "importer/clip/inspect_clip.h"
#include "importer/command/decoder_command.h"

#include "tests/support/temp_dir.h"

namespace real_ffmpeg {
namespace {

const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// A rate of zero or below adds no fps filter, so the chain starts at scale; 25 gives
// "fps=25.000000," from std::to_string.
std::string rate_part(float fps) { return fps > 0.0f ? "fps=" + std::to_string(fps) + "," : ""; }

std::string pad_part(const std::string& w, const std::string& h) {
    return "pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=black@0.0";
}

}  // namespace

std::string clip_path(const std::string& name) { return test_support::temp_dir() + "/" + name; }

// -nostdin keeps FFmpeg off the test's standard input, and -y lets a reused path be overwritten. A
// failed ASSERT_EQ returns only from this function, so callers carry on.
void make_clip(const std::string& source, const std::vector<std::string>& codec, const std::string& path) {
    std::vector<std::string> args{"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i", source};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(path);
    const DecoderRun run = run_decoder(decoder_program(), args);
    ASSERT_EQ(run.exit_code, 0) << source << ": " << run.err;
}

Import import_clip(const std::string& path, int width, int height, float fps, const std::string& decoder) {
    Import result;
    test_support::Settings settings(decoder.empty() ? decoder_program() : decoder);
    Session* session = nullptr;
    result.begun = importer().Begin(path.c_str(), width, height, fps, settings.values, 2, &session);
    if (result.begun != STATUS_OK) return result;
    test_support::Frame frame(width, height);
    // result.end keeps the first status that is not STATUS_OK, normally STATUS_END_OF_STREAM. The
    // post-increment makes only frame zero fill result.first.
    while ((result.end = importer().ReadFrame(session, &frame.buffer)) == STATUS_OK) {
        if (result.frames++ == 0) result.first = {width, height, packed(frame)};
        result.bytes += packed(frame);
    }
    importer().End(session);
    return result;
}

std::string plugin_filter(int width, int height, float fps, bool gif) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string filter = rate_part(fps);
    // A GIF skips the display-aspect fit, so its aspect byte has no effect. For 32x32 at sar 1/100
    // in 640x360, dar is 0.01: w = min(640, max(1, round(3.6))) = 4 and h = 360. The square fit
    // then keeps 4x360.
    if (!gif)
        filter += "scale=w='if(eq(sar,1),iw,min(" + w + ",max(1,round(" + h + "*dar))))':h='if(eq(sar,1),ih,min(" +
                  h + ",max(1,round(" + w + "/dar))))',";
    filter += "scale=w='min(" + w + ",max(1,round(" + h + "*iw/ih)))':h='min(" + h + ",max(1,round(" + w +
              "*ih/iw)))',";
    return filter + pad_part(w, h);
}

std::string plain_fit_filter(int width, int height, float fps) {
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    // force_original_aspect_ratio=decrease scales to the largest size that fits inside the box
    // with the clip's own aspect.
    return rate_part(fps) + "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease," + pad_part(w, h);
}

DecoderRun run_with_filter(const std::string& clip, const std::string& filter,
                           const std::vector<std::string>& input_options) {
    std::vector<std::string> args{"-loglevel", "error"};
    args.insert(args.end(), input_options.begin(), input_options.end());
    // "-" sends raw RGBA to standard output, which run.out holds. -an drops any audio.
    args.insert(args.end(), {"-i", clip, "-f", "rawvideo", "-pix_fmt", "rgba", "-vf", filter, "-an", "-"});
    return run_decoder(decoder_program(), args);
}

std::string recorded_command(const std::string& real_clip, int width, int height) {
    const std::string record = test_support::temp_path("command") + ".txt";
    const std::string clip = test_support::temp_path("recorded") + ".clip";
    // The scenario line goes after the clip's last byte, so the header the plug-in inspects is the
    // real clip's.
    test_support::write_file(clip, test_support::read_file(real_clip) + "\nrecord " + record + "\n");
    test_support::Settings settings(test_support::fake_decoder_path());
    Session* session = nullptr;
    // EXPECT rather than ASSERT, so a failure still returns whatever command was recorded.
    EXPECT_EQ(importer().Begin(clip.c_str(), width, height, 0.0f, settings.values, 2, &session), STATUS_OK);
    test_support::Frame frame(width, height);
    EXPECT_EQ(importer().ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    importer().End(session);
    std::string command = test_support::read_file(record);
    // The copy's path, as the command names it, becomes "CLIP".
    for (std::size_t at; (at = command.find(clip)) != std::string::npos;) command.replace(at, clip.size(), "CLIP");
    return command;
}

std::string plain_command(int width, int height) {
    return recorded_command(test_support::scenario("frames 0\n"), width, height);
}

std::size_t converting_path_room(const std::string& real_clip, int width, int height) {
    test_support::Settings settings(decoder_program());
    const ffmpeg_import::DecoderRequest request{"p",  width, height, 0.0f, settings.values, 2,
                                                ffmpeg_import::inspect_clip_file(real_clip.c_str())};
    ffmpeg_import::DecoderCommand command;
    EXPECT_EQ(ffmpeg_import::build_decoder_command(request, &command), ffmpeg_import::CommandResult::ok);
    // The request's path "p" is one byte, so the room is the capacity, minus its terminator, minus
    // the rest of the text. With a 300-byte text it is kCommandCapacity - 300.
    return ffmpeg_import::kCommandCapacity - 1 - (std::strlen(command.text) - 1);
}

std::string packed(const test_support::Frame& frame) {
    std::string bytes;
    for (int r = 0; r < frame.buffer.height; ++r)
        bytes.append(reinterpret_cast<const char*>(frame.row(r)), static_cast<std::size_t>(frame.buffer.width) * 4);
    return bytes;
}

Picture picture_in(const PackedFrame& frame) {
    // With no visible pixel, right stays below left, and the default Picture is returned: zero
    // size and not solid.
    int left = frame.width, right = -1, top = frame.height, bottom = -1;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x)
            if (frame.pixel(x, y)[3] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    Picture picture;
    if (right < left) return picture;
    picture = {left, top, right - left + 1, bottom - top + 1, true};
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x) picture.solid = picture.solid && frame.pixel(x, y)[3] == 255;
    return picture;
}

}  // namespace real_ffmpeg
