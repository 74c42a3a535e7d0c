// A library that looks like the plug-in but breaks one rule a host checks,
// chosen at build time:
//   BROKEN_NO_SHUTDOWN      FovraPluginShutdown is not exported
//   BROKEN_API_VERSION=N    PluginInfo.api_version is N
//   BROKEN_TABLE_SIZE=N     the importer table's size reads N
#include "abi/plugin_abi.h"

#ifndef BROKEN_API_VERSION
#define BROKEN_API_VERSION FOVRA_API_VERSION
#endif
#ifndef BROKEN_TABLE_SIZE
#define BROKEN_TABLE_SIZE sizeof(ImporterTable)
#endif

namespace {
constexpr PluginInfo kInfo = {sizeof(PluginInfo), BROKEN_API_VERSION, KIND_VIDEO_IMPORT, 0,
                                   "zul.broken", "Broken", "0"};
constexpr ImporterTable kTable = {BROKEN_TABLE_SIZE, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}  // namespace

FOVRA_EXPORT const PluginInfo* FovraPluginGetInfo(void) { return &kInfo; }
FOVRA_EXPORT const ImporterTable* FovraPluginGetTable(int32_t) { return &kTable; }
FOVRA_EXPORT StatusCode FovraPluginInit(const HostApi*) { return STATUS_OK; }
FOVRA_EXPORT const char* FovraPluginLastError(void) { return ""; }
#ifndef BROKEN_NO_SHUTDOWN
FOVRA_EXPORT void FovraPluginShutdown(void) {}
#endif
