#pragma once

#include <cstdio>

#include "reference_host/plugin_library.h"

namespace import_clip {

// Describes the plug-in, its extensions and each setting (key, label,
// kind, range, default) as a host's settings page would.
void print_plugin_listing(const PluginLibrary& plugin, const std::string& path, std::FILE* out);

}  // namespace import_clip
