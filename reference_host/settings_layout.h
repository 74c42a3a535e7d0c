// The clip's setting values as the plug-in reads them: one ParamValue
// per descriptor, in descriptor order, each starting from its descriptor's
// default.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "abi/plugin_abi.h"

namespace import_clip {

// Lays out the values for `count` descriptors at `descriptors`, then applies
// `overrides` (key, typed text). A number must lie within the descriptor's
// range; a path must fit its field. On a bad override or an unknown key
// returns false with a message in `error`.
bool lay_out_settings(const ParamDesc* descriptors, int count,
                      const std::vector<std::pair<std::string, std::string>>& overrides,
                      std::vector<ParamValue>* values, std::string* error);

}  // namespace import_clip
