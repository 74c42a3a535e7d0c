// A host stand-in for the benchmark: loads the library by path, finds the
// five exports by name, and imports one clip through Begin, ReadFrame into
// one host buffer whose rows are STRIDE bytes apart (default: contiguous;
// negative: bottom-up), and End. Prints one JSON object on stdout, with
// whether any byte between the rows was written.
//
// usage: plugin_driver LIBRARY CLIP WIDTH HEIGHT [STRIDE]
#include <dlfcn.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "abi/plugin_abi.h"
#include "allocation_counter.h"
#include "clock.h"
#include "frame_crc.h"
#include "host_frame.h"
#include "process_usage.h"

namespace {

struct Exports {
    FovraPluginGetInfoFn get_info;
    FovraPluginGetTableFn get_table;
    FovraPluginInitFn init;
    FovraPluginLastErrorFn last_error;
    FovraPluginShutdownFn shutdown;
};

template <typename Fn>
bool find(void* library, const char* name, Fn* out) {
    *out = reinterpret_cast<Fn>(dlsym(library, name));
    if (*out == nullptr) std::fprintf(stderr, "plugin_driver: %s is not exported\n", name);
    return *out != nullptr;
}

bool find_exports(void* library, Exports* exports) {
    return find(library, "FovraPluginGetInfo", &exports->get_info) &&
           find(library, "FovraPluginGetTable", &exports->get_table) &&
           find(library, "FovraPluginInit", &exports->init) &&
           find(library, "FovraPluginLastError", &exports->last_error) &&
           find(library, "FovraPluginShutdown", &exports->shutdown);
}

void ignore_log(const char*, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: plugin_driver LIBRARY CLIP WIDTH HEIGHT [STRIDE]\n");
        return 2;
    }
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int stride = argc == 6 ? std::atoi(argv[5]) : width * 4;
    if (stride > -width * 4 && stride < width * 4) return 2;

    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "plugin_driver: %s\n", dlerror());
        return 1;
    }
    Exports exports{};
    if (!find_exports(library, &exports)) return 1;

    HostApi host{};
    host.size = sizeof host;
    host.log = ignore_log;
    const ImporterTable* importer = nullptr;
    if (exports.init(&host) != STATUS_OK ||
        (importer = exports.get_table(exports.get_info()->kind)) == nullptr) {
        std::fprintf(stderr, "plugin_driver: %s\n", exports.last_error());
        return 1;
    }

    bench::HostFrame frame(width, height, stride);
    ParamValue values[2] = {};  // start 0, executable "" (the default)

    const double started = bench::seconds_now();
    const std::uint64_t before_begin = bench::allocations_so_far();
    Session* session = nullptr;
    if (importer->Begin(argv[2], width, height, 0.0f, values, 2, &session) != STATUS_OK) {
        std::fprintf(stderr, "plugin_driver: Begin: %s\n", exports.last_error());
        return 1;
    }
    const std::uint64_t before_loop = bench::allocations_so_far();
    long frames = 0;
    StatusCode status;
    double read_started = bench::seconds_now();
    while ((status = importer->ReadFrame(session, frame.buffer())) == STATUS_OK) {
        ++frames;
        read_started = bench::seconds_now();
    }
    // The read that reported the end includes the wait for the decoder's exit.
    const double end_read_seconds = bench::seconds_now() - read_started;
    const std::uint64_t after_loop = bench::allocations_so_far();
    importer->End(session);
    const double seconds = bench::seconds_now() - started;

    if (status != STATUS_END_OF_STREAM) {
        std::fprintf(stderr, "plugin_driver: ReadFrame: %s\n", exports.last_error());
        return 1;
    }
    exports.shutdown();
    const std::vector<std::uint8_t> last_frame = frame.packed();
    std::printf("{\"frames\": %ld, \"seconds\": %.6f, \"end_read_ms\": %.3f, \"allocations_in_begin\": %" PRIu64
                ", \"allocations_in_loop\": %" PRIu64 ", \"last_frame_crc32\": %" PRIu32
                ", \"gaps_intact\": %s, ",
                frames, seconds, end_read_seconds * 1000.0, before_loop - before_begin, after_loop - before_loop,
                bench::frame_crc32(last_frame.data(), last_frame.size()), frame.gaps_intact() ? "true" : "false");
    bench::print_usage_fields();
    std::printf("}\n");
    return 0;
}
