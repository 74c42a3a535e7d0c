#include "reference_host/plugin_listing.h"

namespace import_clip {

namespace {

const char* text_or_null(const char* text) { return text != nullptr ? text : "(null)"; }

const char* kind_name(uint32_t kind) {
    switch (kind) {
        case PARAM_NUMBER: return "number";
        case PARAM_PATH: return "path";
        default: return "other";
    }
}

}  // namespace

void print_plugin_listing(const PluginLibrary& plugin, const std::string& path, std::FILE* out) {
    const PluginInfo& info = plugin.info();
    const ImporterTable& importer = plugin.importer();
    std::fprintf(out, "library     %s\n", path.c_str());
    std::fprintf(out, "plug-in     %s (id %s, version %s)\n", text_or_null(info.name), text_or_null(info.id),
                 text_or_null(info.version));
    std::fprintf(out, "api         version %u, kind %u\n", info.api_version, info.kind);
    std::fprintf(out, "extensions  %s\n", text_or_null(importer.GetExtensions()));

    const int count = importer.GetParamCount();
    const ParamDesc* params = importer.GetParams();
    std::fprintf(out, "settings    %d\n", count);
    for (int i = 0; params != nullptr && i < count; ++i) {
        const ParamDesc& param = params[i];
        std::fprintf(out, "  %d  %-12s \"%s\"  %s", i, text_or_null(param.key), text_or_null(param.label),
                     kind_name(param.kind));
        if (param.kind == PARAM_NUMBER)
            std::fprintf(out, "  range %g to %g  default %g\n", param.min, param.max, param.default_number);
        else if (param.default_text != nullptr)
            std::fprintf(out, "  default \"%s\"\n", param.default_text);
        else
            std::fprintf(out, "  no default\n");
    }
}

void print_plugin_version(const PluginLibrary& plugin, const std::string& path, std::FILE* out) {
    const PluginInfo& info = plugin.info();
    std::fprintf(out, "plug-in %s %s (%s, api_version %u) from %s\n", text_or_null(info.name),
                 text_or_null(info.version), text_or_null(info.id), info.api_version, path.c_str());
}

}  // namespace import_clip
