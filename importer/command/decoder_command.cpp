#include "importer/command/decoder_command.h"

#include <cstring>
#include <string_view>

#include "importer/command/colour_conversion.h"
#include "importer/text/fixed_text.h"

namespace ffmpeg_import {
namespace {

const unsigned char* bytes_of(const ParamValue* values) {
    return reinterpret_cast<const unsigned char*>(values);
}

// Element 0's number: the start offset in seconds, narrowed to f32.
float read_start(const ParamValue* values) {
    double start;
    std::memcpy(&start, bytes_of(values) + FOVRA_PARAM_START_OFFSET, sizeof start);
    return static_cast<float>(start);
}

// Element 1's text, or null when it has no NUL inside its field: a text
// that does not fit is refused rather than read past or cut.
const char* read_decoder_text(const ParamValue* values) {
    const auto* field = reinterpret_cast<const char*>(bytes_of(values) + FOVRA_PARAM_DECODER_OFFSET);
    return std::memchr(field, '\0', FOVRA_PARAM_TEXT_CAPACITY) != nullptr ? field : nullptr;
}

#ifdef _WIN32
// The command line is split by the child's C runtime: a double quote inside
// a quoted text would end it early and let the rest become options, and a
// backslash right before the closing quote would escape that quote.
bool breaks_quoting(std::string_view text, bool followed_by_quote) {
    if (text.find('"') != std::string_view::npos) return true;
    return followed_by_quote && !text.empty() && text.back() == '\\';
}
#else
bool breaks_quoting(std::string_view, bool) { return false; }  // argv needs no quoting
#endif

// The picture is resampled once, from the stored grid straight to its
// place in the box, and every side is at least 1 pixel.
//
// Square pixels (sar 1, also when a clip declares none, and every GIF)
// take the fit alone: the same size FFmpeg's
// force_original_aspect_ratio=decrease gives, round(H*iw/ih) across and
// round(W*ih/iw) down, each capped by the box (the products are exact in
// doubles, so they round as FFmpeg's integer rescaling does), so the bytes
// are those of the plain fit. Where that rescaling comes out 0 FFmpeg
// fails; here the side is 1.
//
// Pixels that are not square (DV, DVD, HDV) are first fitted from the
// display aspect (dar), in the clip's own pixel format; that picture then
// already fits the box, so the fit after it only converts it to RGBA.
// Resampling in the clip's planar format and converting unscaled is
// several times cheaper than resampling into RGBA, and the picture never
// grows past the box whatever its pixel aspect. For square pixels this
// first scale asks for the input's own size, which FFmpeg passes through.
//
// A clip whose colours are converted (colour_conversion.h) is fitted from
// its display aspect inside that conversion, whatever its pixel aspect.
void append_scale_and_pad(FixedText& filter, std::int32_t width, std::int32_t height, const ClipFacts& clip,
                          ColourGaps gaps) {
    const ColourConversion conversion = colour_conversion_for(clip.colour);
    append_colour_conversion(filter, clip.colour, clip.peak, conversion, gaps, width, height);
    if (!clip.gif && conversion == ColourConversion::none) {
        filter.append("scale=w='if(eq(sar,1),iw,min(").append_int(width).append(",max(1,round(");
        filter.append_int(height).append("*dar))))':h='if(eq(sar,1),ih,min(").append_int(height);
        filter.append(",max(1,round(").append_int(width).append("/dar))))',");
    }
    filter.append("scale=w='min(").append_int(width).append(",max(1,round(").append_int(height);
    filter.append("*iw/ih)))':h='min(").append_int(height).append(",max(1,round(").append_int(width);
    filter.append("*ih/iw)))',pad=").append_int(width).append(":").append_int(height);
    filter.append(":(ow-iw)/2:(oh-ih)/2:color=black@0.0");
}

}  // namespace

// FFmpeg's own vp8 and vp9 decoders drop the alpha that travels beside the
// picture; only libvpx's read it.
const char* video_decoder_for(const ClipFacts& clip) noexcept {
    switch (clip.alpha) {
        case AlphaCodec::vp8: return "libvpx";
        case AlphaCodec::vp9: return "libvpx-vp9";
        case AlphaCodec::none: break;
    }
    return nullptr;
}

bool maps_video_stream(const ClipFacts& clip) noexcept { return clip.several_video_tracks; }

CommandResult build_decoder_command(const DecoderRequest& request, DecoderCommand* command) noexcept {
    if (request.count >= 1 && request.values == nullptr) return CommandResult::bad_arguments;

    float start = 0.0f;
    const char* decoder = kDefaultDecoder;
    if (request.count >= 1) start = read_start(request.values);
    if (request.count >= 2) {
        const char* chosen = read_decoder_text(request.values);
        if (chosen == nullptr) return CommandResult::bad_arguments;
        if (chosen[0] != '\0') decoder = chosen;
    }
    FixedText(command->executable, kExecutableCapacity).append(decoder);

    FixedText filter(command->filter, kFilterCapacity);
    if (request.fps > 0.0f) filter.append("fps=").append_fixed(static_cast<double>(request.fps), 5).append(",");
    append_scale_and_pad(filter, request.width, request.height, request.clip, request.colour_gaps);

    // The test is on the value, not its printed form: 0.0004 still seeks.
    FixedText seek(command->seek, kSeekCapacity);
    if (start > 0.0f) seek.append(" -ss ").append_fixed(static_cast<double>(start), 3);

    if (filter.overflowed() || seek.overflowed()) return CommandResult::bad_arguments;
    const std::string_view path(request.path);
    if (breaks_quoting(command->executable, false) || breaks_quoting(path, true))
        return CommandResult::bad_arguments;
    // A path that does not fit here does not fit the text either.
    FixedText path_copy(command->path, kCommandCapacity);
    path_copy.append(path);

    // The video decoder is an input option: it goes before -i. It is asked
    // for the stream decoded only (the track whose header chose it): a
    // plain -c:v would force it on every video stream of the file. Only a
    // Matroska track asks for one, and Matroska's cover images follow its
    // tracks, so "v" (every video stream) counts as "V" does.
    // The stream decoded is named after -i, as an output option: "V" is a
    // video stream that is not a cover or chapter image, counted as the
    // header reader counted the file's video tracks.
    const int stream = request.clip.video_stream > 0 ? request.clip.video_stream : 0;
    const char* video_decoder = video_decoder_for(request.clip);
    FixedText decoder_option(command->decoder_option, kStreamTokenCapacity);
    if (video_decoder != nullptr) decoder_option.append("-c:v:").append_int(stream);
    FixedText mapped_stream(command->mapped_stream, kStreamTokenCapacity);
    if (maps_video_stream(request.clip)) mapped_stream.append("0:V:").append_int(stream);
    FixedText text(command->text, kCommandCapacity);
    text.append("\"").append(command->executable).append("\" -loglevel error").append(command->seek);
    if (video_decoder != nullptr) text.append(" ").append(command->decoder_option).append(" ").append(video_decoder);
    text.append(" -i \"").append(path).append("\"");
    if (command->mapped_stream[0] != '\0') text.append(" -map ").append(command->mapped_stream);
    text.append(" -f rawvideo -pix_fmt rgba -vf \"");
    text.append(command->filter).append("\" -an -");
    if (path_copy.overflowed() || text.overflowed()) return CommandResult::bad_arguments;

    int argc = 0;
    const char** argv = command->argv;
    argv[argc++] = command->executable;
    argv[argc++] = "-loglevel";
    argv[argc++] = "error";
    if (command->seek[0] != '\0') {
        argv[argc++] = "-ss";
        argv[argc++] = command->seek + std::strlen(" -ss ");
    }
    if (video_decoder != nullptr) {
        argv[argc++] = command->decoder_option;
        argv[argc++] = video_decoder;
    }
    argv[argc++] = "-i";
    argv[argc++] = command->path;
    if (command->mapped_stream[0] != '\0') {
        argv[argc++] = "-map";
        argv[argc++] = command->mapped_stream;
    }
    argv[argc++] = "-f";
    argv[argc++] = "rawvideo";
    argv[argc++] = "-pix_fmt";
    argv[argc++] = "rgba";
    argv[argc++] = "-vf";
    argv[argc++] = command->filter;
    argv[argc++] = "-an";
    argv[argc++] = "-";
    argv[argc] = nullptr;
    command->argc = argc;
    return CommandResult::ok;
}

}  // namespace ffmpeg_import
