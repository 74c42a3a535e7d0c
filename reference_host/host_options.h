// import_clip's command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace import_clip {

struct HostOptions {
    std::string library;  // empty: the plug-in beside this program
    bool list = false;
    bool help = false;
    bool version = false;
    bool force = false;
    std::string clip;
    int width = 640;
    int height = 360;
    float fps = 0.0f;  // 0 keeps the clip's own timing
    // Setting values by key, as typed; the plug-in's descriptors decide how
    // each is read.
    std::vector<std::pair<std::string, std::string>> settings;
    bool sheet = true;
    std::string sheet_path;  // empty: "<clip name>.sheet.png" here
    int columns = 4;
    int rows = 3;
    std::string frames_folder;  // empty: no frame files
    long every = 1;
    bool raw = false;
};

// Largest frame side the host asks for; keeps every buffer size and
// stride well inside 32 bits.
inline constexpr int kMaxFrameSide = 8192;
inline constexpr int kMaxGridSide = 16;

// Fills `options` from the arguments. On a bad command line returns false
// with a message in `error`.
bool parse_options(int argc, char** argv, HostOptions* options, std::string* error);

// The usage text.
const char* usage();

// "<clip file name without extension>.sheet.png".
std::string default_sheet_path(const std::string& clip);

}  // namespace import_clip
