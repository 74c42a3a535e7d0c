#include "reference_host/settings_layout.h"

#include <cstdio>
#include <cstring>

#include "reference_host/number_parsing.h"

namespace import_clip {

namespace {

constexpr std::size_t kTextLimit = sizeof(ParamValue::text) - 1;

const char* key_of(const ParamDesc& descriptor) { return descriptor.key != nullptr ? descriptor.key : ""; }

bool set_text(ParamValue* value, const std::string& text) {
    // A cut path would name another file: refuse instead of truncating.
    if (text.size() > kTextLimit) return false;
    std::memset(value->text, 0, sizeof value->text);
    std::memcpy(value->text, text.data(), text.size());
    return true;
}

std::string number_text(double number) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", number);
    return text;
}

}  // namespace

bool lay_out_settings(const ParamDesc* descriptors, int count,
                      const std::vector<std::pair<std::string, std::string>>& overrides,
                      std::vector<ParamValue>* values, std::string* error) {
    if (count < 0 || (count > 0 && descriptors == nullptr)) {
        *error = "the plug-in describes its settings inconsistently (count " + std::to_string(count) + ")";
        return false;
    }
    values->assign(static_cast<std::size_t>(count), ParamValue{});
    for (int i = 0; i < count; ++i) {
        const ParamDesc& descriptor = descriptors[i];
        ParamValue& value = (*values)[static_cast<std::size_t>(i)];
        value.kind = descriptor.kind;
        value.number = descriptor.default_number;
        if (descriptor.default_text != nullptr && !set_text(&value, descriptor.default_text)) {
            *error = std::string("the default of setting \"") + key_of(descriptor) + "\" is too long";
            return false;
        }
    }

    for (const auto& [key, text] : overrides) {
        int index = 0;
        while (index < count && key != key_of(descriptors[index])) ++index;
        if (index == count) {
            *error = "the plug-in has no setting \"" + key + "\"";
            return false;
        }
        const ParamDesc& descriptor = descriptors[index];
        ParamValue& value = (*values)[static_cast<std::size_t>(index)];
        if (descriptor.kind == PARAM_NUMBER) {
            double number = 0.0;
            if (!parse_number(text, &number) || number < descriptor.min || number > descriptor.max) {
                *error = "bad value " + text + " for setting \"" + key + "\": expected a number from " +
                         number_text(descriptor.min) + " to " + number_text(descriptor.max);
                return false;
            }
            value.number = number;
        } else if (descriptor.kind == PARAM_PATH) {
            if (!set_text(&value, text)) {
                *error = "the value of setting \"" + key + "\" is longer than " + std::to_string(kTextLimit) +
                         " characters";
                return false;
            }
        } else {
            *error = "setting \"" + key + "\" is of a kind (" + std::to_string(descriptor.kind) +
                     ") this host cannot set";
            return false;
        }
    }
    return true;
}

}  // namespace import_clip
