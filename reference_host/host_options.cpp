/*
 * Turns the command line into HostOptions, checking each value as it is read, and derives the
 * sheet path used when none is given. parse_options walks the arguments once. A later copy of a
 * single-valued option replaces an earlier one, while --start, --ffmpeg and --set append to the
 * settings list in the order typed. Only after the loop does it check the clip and the sheet
 * choice, which depend on the options as a whole. Numbers go through the locale-independent
 * parsers.
 */
#include "reference_host/host_options.h"

#include <limits>

#include "reference_host/number_parsing.h"

namespace import_clip {

namespace {

// "25", "29.97" or "30000/1001"; 0 keeps the clip's timing.
bool parse_rate(std::string_view text, float* rate) {
    // These defaults make a plain rate behave the same as RATE/1.
    double numerator = 0.0;
    double denominator = 1.0;
    // Example: "30000/1001" splits at the slash into 30000 and 1001, giving about 29.97. "25/0"
    // fails the denominator test. Any failed parse leaves -1, which the range check below rejects.
    std::size_t slash = text.find('/');
    bool ok = slash == std::string_view::npos
                  ? parse_number(text, &numerator)
                  : parse_number(text.substr(0, slash), &numerator) &&
                        parse_number(text.substr(slash + 1), &denominator) && denominator > 0.0;
    double value = ok ? numerator / denominator : -1.0;
    // Written as a negated range test, so anything outside 0 to 1000 is refused. 0 itself is
    // accepted and means the clip's own timing.
    if (!(value >= 0.0 && value <= 1000.0)) return false;
    *rate = static_cast<float>(value);
    return true;
}

// Keeps the text after the last forward slash or backslash, so both Windows and POSIX paths work.
// A path with neither is returned whole.
std::string file_name_of(const std::string& path) {
    std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

const char* usage() {
    return "usage: import_clip [options] CLIP\n"
           "       import_clip --list [--library PATH]\n"
           "       import_clip --version [--library PATH]\n"
           "Imports CLIP through the ffmpeg_import plug-in, as a host does, and\n"
           "writes a contact sheet of evenly spaced frames.\n"
           "  --library PATH    the plug-in library (default: the one beside import_clip)\n"
           "  --list            describe the plug-in and its settings, then stop\n"
           "  --version         this program's version and the plug-in's, then stop\n"
           "  --size WxH        frame size to ask for (default 640x360)\n"
           "  --fps RATE        frame rate, e.g. 25 or 30000/1001 (default 0: the clip's timing)\n"
           "  --start SECONDS   setting \"start\": where to begin in the clip\n"
           "  --ffmpeg PATH     setting \"host.ffmpeg\": the FFmpeg program to run\n"
           "  --set KEY=VALUE   any setting by its key\n"
           "  --sheet PATH      contact sheet file (default: CLIP's name + .sheet.png, here)\n"
           "  --grid CxR        contact sheet columns x rows (default 4x3)\n"
           "  --no-sheet        no contact sheet\n"
           "  --frames DIR      write frames as PNG files into DIR\n"
           "  --every N         with --frames: every Nth frame only (default 1)\n"
           "  --raw             write the raw RGBA stream to standard output (no sheet\n"
           "                    unless --sheet is given)\n"
           "  --force           import even if the plug-in does not list CLIP's extension\n"
           "  --help            this text\n";
}

std::string default_sheet_path(const std::string& clip) {
    std::string name = file_name_of(clip);
    std::size_t dot = name.rfind('.');
    // The dot > 0 test keeps a name that only starts with a dot intact: ".hidden" gives
    // ".hidden.sheet.png". Only the last extension is cut, so "clips/take.1.mp4" gives
    // "take.1.sheet.png".
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name + ".sheet.png";
}

bool parse_options(int argc, char** argv, HostOptions* options, std::string* error) {
    // Recorded apart from options->sheet, which is decided only after every argument has been
    // seen. Because of this, the order of --sheet, --no-sheet and --raw on the command line does
    // not matter.
    bool sheet_named = false;
    bool no_sheet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        // Options that take a value.
        auto value = [&](std::string* out) {
            // The value is the next argument, consumed by advancing i. A value-taking option given
            // as the last argument is an error that names the option.
            if (i + 1 >= argc) {
                *error = option + " needs a value";
                return false;
            }
            *out = argv[++i];
            return true;
        };
        std::string text;
        if (option == "--help" || option == "-h") {
            options->help = true;
        } else if (option == "--list") {
            options->list = true;
        } else if (option == "--version") {
            options->version = true;
        } else if (option == "--force") {
            options->force = true;
        } else if (option == "--no-sheet") {
            no_sheet = true;
        } else if (option == "--raw") {
            options->raw = true;
        } else if (option == "--library") {
            if (!value(&options->library)) return false;
        } else if (option == "--size") {
            if (!value(&text)) return false;
            if (!parse_size(text, kMaxFrameSide, &options->width, &options->height)) {
                *error = "bad --size " + text + ": expected WIDTHxHEIGHT, each from 1 to " +
                         std::to_string(kMaxFrameSide);
                return false;
            }
        } else if (option == "--fps") {
            if (!value(&text)) return false;
            if (!parse_rate(text, &options->fps)) {
                *error = "bad --fps " + text + ": expected a rate from 0 to 1000, such as 25 or 30000/1001";
                return false;
            }
        } else if (option == "--start") {
            if (!value(&text)) return false;
            // Stored as a key and text pair, exactly as typed. The plug-in's descriptors decide
            // later how the value is read.
            options->settings.emplace_back("start", text);
        } else if (option == "--ffmpeg") {
            if (!value(&text)) return false;
            options->settings.emplace_back("host.ffmpeg", text);
        } else if (option == "--set") {
            if (!value(&text)) return false;
            std::size_t equals = text.find('=');
            // An empty key, as in "=5", is refused. An empty value, as in "key=", is kept.
            if (equals == std::string::npos || equals == 0) {
                *error = "bad --set " + text + ": expected KEY=VALUE";
                return false;
            }
            options->settings.emplace_back(text.substr(0, equals), text.substr(equals + 1));
        } else if (option == "--sheet") {
            if (!value(&options->sheet_path)) return false;
            sheet_named = true;
        } else if (option == "--grid") {
            if (!value(&text)) return false;
            if (!parse_size(text, kMaxGridSide, &options->columns, &options->rows)) {
                *error = "bad --grid " + text + ": expected COLUMNSxROWS, each from 1 to " +
                         std::to_string(kMaxGridSide);
                return false;
            }
        } else if (option == "--frames") {
            if (!value(&options->frames_folder)) return false;
        } else if (option == "--every") {
            if (!value(&text)) return false;
            if (!parse_whole(text, 1, std::numeric_limits<int>::max(), &options->every)) {
                *error = "bad --every " + text + ": expected a whole number of 1 or more";
                return false;
            }
        } else if (option.size() > 1 && option[0] == '-') {
            *error = "unknown option " + option;
            return false;
        } else if (options->clip.empty()) {
            options->clip = option;
        } else {
            *error = "more than one clip given: " + options->clip + " and " + option;
            return false;
        }
    }

    // Help, list and version need no clip, so they return before the checks that follow.
    if (options->help || options->list || options->version) return true;
    if (options->clip.empty()) {
        *error = "no clip given";
        return false;
    }
    if (no_sheet && sheet_named) {
        *error = "--sheet and --no-sheet contradict each other";
        return false;
    }
    // Raw frames on standard output are for piping: no file unless asked.
    options->sheet = !no_sheet && (sheet_named || !options->raw);
    // A named sheet keeps its own path. The default is filled in only when a sheet will actually
    // be written.
    if (options->sheet && options->sheet_path.empty()) options->sheet_path = default_sheet_path(options->clip);
    return true;
}

}  // namespace import_clip
