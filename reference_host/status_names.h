#pragma once

#include <cstdint>

namespace import_clip {

// The name of a status code the plug-in returns, e.g. "STATUS_START_FAILED";
// "unknown status" for a value the boundary does not define.
const char* status_name(int32_t status);

}  // namespace import_clip
