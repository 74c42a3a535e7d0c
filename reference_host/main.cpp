// import_clip: a host for the ffmpeg_import plug-in. It loads the library
// by path as a host does, imports one clip through the importer table and
// shows what came out: a contact sheet, frame files or the raw stream.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "ffmpeg_import_version.h"
#include "reference_host/console_io.h"
#include "reference_host/contact_sheet.h"
#include "reference_host/extension_match.h"
#include "reference_host/frame_sinks.h"
#include "reference_host/host_options.h"
#include "reference_host/import_session.h"
#include "reference_host/interrupt.h"
#include "reference_host/plugin_library.h"
#include "reference_host/plugin_listing.h"
#include "reference_host/png_output.h"
#include "reference_host/progress.h"
#include "reference_host/settings_layout.h"

namespace {

using namespace import_clip;

// 130 follows the shell convention of 128 plus SIGINT's signal number.
enum ExitCode { kSuccess = 0, kFailure = 1, kUsage = 2, kInterrupted = 130 };

// The sheet keeps a few frames per tile; refuse sizes that would not fit.
constexpr std::size_t kSheetMemoryLimit = std::size_t{1} << 31;

// Prints the message with the program prefix on standard error and returns the exit code, so
// callers can write return fail(...).
int fail(const std::string& message, int code = kFailure) {
    std::fprintf(stderr, "import_clip: %s\n", message.c_str());
    return code;
}

// Only tests that the file opens for reading; nothing is read from it.
bool clip_readable(const std::string& clip) {
    std::FILE* file = std::fopen(clip.c_str(), "rb");
    if (file == nullptr) return false;
    std::fclose(file);
    return true;
}

// Example: frames 0, 5 and 10 give "0 5 10"; an empty list gives an empty string.
std::string frame_list(const std::vector<long>& frames) {
    std::string list;
    for (long index : frames) list += (list.empty() ? "" : " ") + std::to_string(index);
    return list;
}

// Everything that can be refused is refused before the interrupt handler is installed and the
// session begins. In order, that covers the options, the library, the clip's type and readability,
// the settings layout, the sheet's memory and the frames folder.
int run(int argc, char** argv) {
    HostOptions options;
    std::string error;
    if (!parse_options(argc, argv, &options, &error))
        return fail(error + " (import_clip --help lists the options)", kUsage);
    if (options.help) {
        std::fputs(usage(), stdout);
        return kSuccess;
    }
    // Checked before anything is printed, so --raw together with --version on a terminal also
    // stops here.
    if (options.raw && is_terminal(stdout))
        return fail("--raw writes binary frames: send standard output to a file or a pipe", kUsage);

    // Our own version even when the plug-in cannot be loaded.
    if (options.version) {
        std::printf("import_clip %s\n", FFMPEG_IMPORT_RELEASE_VERSION_TEXT);
        std::fflush(stdout);
    }

    const std::string library = options.library.empty() ? own_folder() + plugin_file_name() : options.library;
    PluginLibrary plugin;
    if (!plugin.open(library, &error)) return fail(error);
    // Version and list both need the loaded plug-in, which is why they are answered only after
    // open.
    if (options.version) {
        print_plugin_version(plugin, library, stdout);
        return kSuccess;
    }
    if (options.list) {
        print_plugin_listing(plugin, library, stdout);
        return kSuccess;
    }

    const ImporterTable& importer = plugin.importer();
    // --force skips both this check and the readability check below, leaving the plug-in to judge
    // the clip.
    if (!options.force && !extension_listed(options.clip, importer.GetExtensions()))
        return fail(options.clip + ": not a file type the plug-in takes (" + importer.GetExtensions() +
                    "); --force tries it anyway");
    if (!options.force && !clip_readable(options.clip)) return fail("cannot open the clip " + options.clip);

    ImportRequest request{options.clip, options.width, options.height, options.fps, {}};
    // A setting that the plug-in's descriptors do not accept came from the command line, so it
    // exits with the usage code.
    if (!lay_out_settings(importer.GetParams(), importer.GetParamCount(), options.settings, &request.values, &error))
        return fail(error, kUsage);

    if (options.sheet &&
        ContactSheet::memory_needed(options.width, options.height, options.columns, options.rows) > kSheetMemoryLimit)
        return fail("a contact sheet of " + std::to_string(options.columns) + "x" + std::to_string(options.rows) +
                        " frames of " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                        " needs too much memory; choose a smaller --size or --grid, or --no-sheet",
                    kUsage);
    if (!options.frames_folder.empty()) {
        // Errors from create_directories are ignored on purpose. What decides is whether a folder
        // is there afterwards, so an existing folder passes.
        std::error_code ignored;
        std::filesystem::create_directories(options.frames_folder, ignored);
        if (!std::filesystem::is_directory(options.frames_folder, ignored))
            return fail("cannot create the folder " + options.frames_folder);
    }

    std::vector<FrameSink*> sinks;
    // All three sinks live on this stack frame for the whole import. Only the selected ones enter
    // the list, in the order sheet, folder, raw.
    SheetSink sheet(options.width, options.height, options.columns, options.rows);
    FolderSink folder(options.frames_folder, options.width, options.height, options.every);
    RawSink raw(stdout, static_cast<std::size_t>(options.width) * options.height * 4);
    if (options.sheet) sinks.push_back(&sheet);
    if (!options.frames_folder.empty()) sinks.push_back(&folder);
    if (options.raw) {
        use_binary_mode(stdout);
        sinks.push_back(&raw);
    }

    // Installed only now, so a Ctrl-C during the checks above takes its default course.
    install_interrupt_handler();
    Progress progress(stderr, is_terminal(stderr));
    switch (import_frames(plugin, request, sinks, &progress, stderr)) {
        case ImportResult::failed: return kFailure;
        case ImportResult::interrupted: return kInterrupted;
        case ImportResult::finished: break;
    }
    // A clean end with no frames still counts as a failure, and no sheet is written.
    if (progress.frames() == 0)
        return fail("the decoder delivered no frames: --start may be past the clip's end");

    if (options.sheet) {
        const ContactSheet& contact = sheet.sheet();
        // Composed only after the import has finished, then written with a stride of width * 4.
        const std::vector<std::uint8_t> pixels = contact.compose();
        if (!write_png(options.sheet_path, contact.width(), contact.height(), pixels.data(), contact.width() * 4,
                       &error))
            return fail(error);
        std::fprintf(stderr, "import_clip: contact sheet %s (%dx%d, frames %s)\n", options.sheet_path.c_str(),
                     contact.width(), contact.height(), frame_list(contact.chosen_frames()).c_str());
    }
    if (!options.frames_folder.empty())
        std::fprintf(stderr, "import_clip: frames in %s\n", options.frames_folder.c_str());
    std::fprintf(stderr, "import_clip: %s\n", progress.summary().c_str());
    return kSuccess;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
