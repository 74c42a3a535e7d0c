// A host stand-in on Windows: loads the DLL with LoadLibrary, finds its
// exports by name, and imports one clip through Begin, ReadFrame into one
// host buffer whose rows are STRIDE bytes apart (negative: bottom-up), and
// End. The DLL's ReadFile calls during the ReadFrame loop are counted, and
// Begin is timed on its own: it is this process's first, so it includes
// whatever the library sets up once. The bytes between the rows are
// checked at the end.
//
// usage: dll_driver DLL CLIP WIDTH HEIGHT STRIDE
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "abi/plugin_abi.h"
#include "clock.h"
#include "decoder_child.h"
#include "host_frame.h"
#include "read_file_counter.h"

namespace {

template <typename Fn>
Fn find(HMODULE library, const char* name) {
    auto found = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(library, name)));
    if (found == nullptr) std::fprintf(stderr, "dll_driver: %s is not exported\n", name);
    return found;
}

void ignore_log(const char*, const char*) {}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: dll_driver DLL CLIP WIDTH HEIGHT STRIDE\n");
        return 2;
    }
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int stride = std::atoi(argv[5]);
    if (stride > -width * 4 && stride < width * 4) return 2;

    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr || !win_bench::count_read_file_calls(library)) {
        std::fprintf(stderr, "dll_driver: cannot load %s or find its ReadFile import\n", argv[1]);
        return 1;
    }
    auto get_info = find<FovraPluginGetInfoFn>(library, "FovraPluginGetInfo");
    auto get_table = find<FovraPluginGetTableFn>(library, "FovraPluginGetTable");
    auto init = find<FovraPluginInitFn>(library, "FovraPluginInit");
    auto last_error = find<FovraPluginLastErrorFn>(library, "FovraPluginLastError");
    auto shutdown = find<FovraPluginShutdownFn>(library, "FovraPluginShutdown");
    if (!get_info || !get_table || !init || !last_error || !shutdown) return 1;

    HostApi host{};
    host.size = sizeof host;
    host.log = ignore_log;
    const ImporterTable* importer = nullptr;
    if (init(&host) != STATUS_OK || (importer = get_table(get_info()->kind)) == nullptr) {
        std::fprintf(stderr, "dll_driver: %s\n", last_error());
        return 1;
    }

    bench::HostFrame frame(width, height, stride);
    ParamValue values[2] = {};  // start 0, executable "" (the default, on PATH)

    const double started = bench::seconds_now();
    Session* session = nullptr;
    if (importer->Begin(argv[2], width, height, 0.0f, values, 2, &session) != STATUS_OK) {
        std::fprintf(stderr, "dll_driver: Begin: %s\n", last_error());
        return 1;
    }
    const double begun = bench::seconds_now();
    const long long calls_before = win_bench::read_file_calls();
    long frames = 0;
    StatusCode status;
    while ((status = importer->ReadFrame(session, frame.buffer())) == STATUS_OK) ++frames;
    const long long calls = win_bench::read_file_calls() - calls_before;
    importer->End(session);
    const double seconds = bench::seconds_now() - started;
    if (status != STATUS_END_OF_STREAM) {
        std::fprintf(stderr, "dll_driver: ReadFrame: %s\n", last_error());
        return 1;
    }
    shutdown();

    // The last frame as the decoder wrote it, for comparing; and whether
    // any byte between the rows was written.
    const std::vector<std::uint8_t> packed = frame.packed();
    win_bench::print_result(frames, seconds, begun - started, calls, packed.data(), packed.size(),
                            frame.gaps_intact() ? win_bench::Gaps::intact : win_bench::Gaps::written);
    return 0;
}
