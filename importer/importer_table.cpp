// The fifth export: the importer's operation table, its two settings and
// the file extensions it takes. All constants of the library.
#include "abi/plugin_abi.h"
#include "importer/command/decoder_command.h"
#include "importer/session.h"

namespace {

constexpr char kExtensions[] = "mp4;mkv;mov;avi;webm;gif";

// The order fixes the positions the command builder reads the values from.
constexpr ParamDesc kParams[2] = {
    {"start", "Start (seconds)", PARAM_NUMBER, 0, 0.0, 86400.0, 0.0, 0, nullptr},
    {"host.ffmpeg", "ffmpeg path", PARAM_PATH, 0, 0.0, 0.0, 0.0, 0, ffmpeg_import::kDefaultDecoder},
};

const char* GetExtensions() { return kExtensions; }
int32_t GetParamCount() { return static_cast<int32_t>(sizeof kParams / sizeof kParams[0]); }
const ParamDesc* GetParams() { return kParams; }

StatusCode Begin(const char* path, int32_t width, int32_t height, float fps, const ParamValue* values,
                 int32_t count, Session** out) {
    return ffmpeg_import::begin_session(path, width, height, fps, values, count, out);
}
StatusCode ReadFrame(Session* session, const FrameBuffer* frame) {
    return ffmpeg_import::read_frame(session, frame);
}
void End(Session* session) { ffmpeg_import::end_session(session); }

constexpr ImporterTable kImporterTable = {
    sizeof(ImporterTable), 0, GetExtensions, GetParamCount, GetParams, Begin, ReadFrame, End,
};

}  // namespace

FOVRA_EXPORT const ImporterTable* FovraPluginGetTable(int32_t kind) {
    return kind == KIND_VIDEO_IMPORT ? &kImporterTable : nullptr;
}
