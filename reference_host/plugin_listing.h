#pragma once

#include <cstdio>

#include "reference_host/plugin_library.h"

namespace import_clip {

// Describes the plug-in, its extensions and each setting (key, label,
// kind, range, default) as a host's settings page would.
void print_plugin_listing(const PluginLibrary& plugin, const std::string& path, std::FILE* out);

// One line: the plug-in's name, PluginInfo.version, id and api_version,
// and the file it came from.
void print_plugin_version(const PluginLibrary& plugin, const std::string& path, std::FILE* out);

}  // namespace import_clip
