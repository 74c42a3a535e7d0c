#pragma once

#include <string>

namespace import_clip {

// True when the clip's extension (after the last dot of its file name) is
// one of `extensions` ("mp4;mkv;..."), ignoring ASCII case.
bool extension_listed(const std::string& clip, const char* extensions);

}  // namespace import_clip
