#include "decoder_args.h"

namespace bench {

bool build_default_command(const char* clip, int width, int height,
                           ffmpeg_import::DecoderCommand* command) {
    ParamValue values[2] = {};  // start 0.0, executable "" (the default)
    ffmpeg_import::DecoderRequest request{clip, width, height, 0.0f, values, 2};
    return ffmpeg_import::build_decoder_command(request, command) == ffmpeg_import::CommandResult::ok;
}

}  // namespace bench
