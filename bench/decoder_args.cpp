#include "decoder_args.h"

#include <cstdio>

#include "importer/clip/inspect_clip.h"

namespace bench {

bool build_default_command(const char* clip, int width, int height, ffmpeg_import::DecoderCommand* command,
                           Filter filter) {
    ParamValue values[2] = {};  // start 0.0, executable "" (the default)
    ffmpeg_import::DecoderRequest request{clip, width, height, 0.0f, values, 2, ffmpeg_import::inspect_clip_file(clip)};
    if (filter == Filter::unconverted) request.clip.colour = {};
    if (ffmpeg_import::build_decoder_command(request, command) != ffmpeg_import::CommandResult::ok) return false;
    // argv points at the filter field, so rewriting it rewrites the -vf
    // argument (the text, which only Windows reads, is left as it was).
    if (filter == Filter::plain_fit)
        std::snprintf(command->filter, sizeof command->filter,
                      "scale=%d:%d:force_original_aspect_ratio=decrease,pad=%d:%d:(ow-iw)/2:(oh-ih)/2:color=black@0.0",
                      width, height, width, height);
    return true;
}

}  // namespace bench
