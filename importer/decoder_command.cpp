#include "importer/decoder_command.h"

#include <cstring>
#include <string_view>

#include "importer/fixed_text.h"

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

// The first scale gives the picture its display shape: a clip whose pixels
// are not square (DV, DVD, HDV) is scaled across to square pixels, so the
// fit that follows keeps the shape people see, not that of the stored
// grid. Rows, and so an interlaced clip's fields, stay as they are until
// the fit. The width is rounded because FFmpeg cuts it to an integer:
// 176 x 15/11 comes out 239.99999999999997 in doubles, which would make a
// picture that should fill a 240-wide box one column short. FFmpeg takes
// sar as 1 when a clip declares none; for square pixels the first scale
// asks for the input's own size and format, which FFmpeg passes through
// untouched, so the bytes are those of the fit alone.
void append_scale_and_pad(FixedText& filter, std::int32_t width, std::int32_t height) {
    filter.append("scale=round(iw*sar):ih,");
    filter.append("scale=").append_int(width).append(":").append_int(height);
    filter.append(":force_original_aspect_ratio=decrease,pad=").append_int(width).append(":").append_int(height);
    filter.append(":(ow-iw)/2:(oh-ih)/2:color=black@0.0");
}

}  // namespace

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
    append_scale_and_pad(filter, request.width, request.height);

    // The test is on the value, not its printed form: 0.0004 still seeks.
    FixedText seek(command->seek, kSeekCapacity);
    if (start > 0.0f) seek.append(" -ss ").append_fixed(static_cast<double>(start), 3);

    if (filter.overflowed() || seek.overflowed()) return CommandResult::bad_arguments;
    const std::string_view path(request.path);
    if (breaks_quoting(command->executable, false) || breaks_quoting(path, true))
        return CommandResult::bad_arguments;

    FixedText text(command->text, kCommandCapacity);
    text.append("\"").append(command->executable).append("\" -loglevel error").append(command->seek);
    text.append(" -i \"").append(path).append("\" -f rawvideo -pix_fmt rgba -vf \"");
    text.append(command->filter).append("\" -an -");
    if (text.overflowed()) return CommandResult::bad_arguments;

    int argc = 0;
    const char** argv = command->argv;
    argv[argc++] = command->executable;
    argv[argc++] = "-loglevel";
    argv[argc++] = "error";
    if (command->seek[0] != '\0') {
        argv[argc++] = "-ss";
        argv[argc++] = command->seek + std::strlen(" -ss ");
    }
    argv[argc++] = "-i";
    argv[argc++] = request.path;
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
