#include "reference_host/status_names.h"

#include "abi/plugin_abi.h"

namespace import_clip {

const char* status_name(int32_t status) {
    switch (status) {
        case STATUS_OK: return "STATUS_OK";
        case STATUS_OUT_OF_MEMORY: return "STATUS_OUT_OF_MEMORY";
        case STATUS_BAD_ARGUMENT: return "STATUS_BAD_ARGUMENT";
        case STATUS_START_FAILED: return "STATUS_START_FAILED";
        case STATUS_END_OF_STREAM: return "STATUS_END_OF_STREAM";
        case STATUS_PIPE_FAILED: return "STATUS_PIPE_FAILED";
        case STATUS_TRUNCATED_FRAME: return "STATUS_TRUNCATED_FRAME";
        case STATUS_SIZE_MISMATCH: return "STATUS_SIZE_MISMATCH";
        default: return "unknown status";
    }
}

}  // namespace import_clip
