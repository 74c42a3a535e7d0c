// How long Begin takes: loads the library by path and times ROUNDS calls of
// Begin on one clip, each followed by End (not timed), and prints the
// median, the lowest and the highest in milliseconds as one JSON object.
// With --drop-cache the clip's pages are dropped from the page cache
// before each Begin (posix_fadvise DONTNEED: the cold start of a clip read
// from disk).
//
// usage: begin_time LIBRARY CLIP ROUNDS [--drop-cache]
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "abi/plugin_abi.h"
#include "clock.h"

namespace {

void drop_from_cache(const char* path) {
    const int file = open(path, O_RDONLY);
    if (file < 0) return;
    fdatasync(file);
    posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
    close(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 5) {
        std::fprintf(stderr, "usage: begin_time LIBRARY CLIP ROUNDS [--drop-cache]\n");
        return 2;
    }
    const char* clip = argv[2];
    const int rounds = std::atoi(argv[3]);
    const bool drop_cache = argc == 5 && std::strcmp(argv[4], "--drop-cache") == 0;
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr || rounds < 1) {
        std::fprintf(stderr, "begin_time: %s\n", library == nullptr ? dlerror() : "ROUNDS must be at least 1");
        return 2;
    }
    auto get_table = reinterpret_cast<FovraPluginGetTableFn>(dlsym(library, "FovraPluginGetTable"));
    if (get_table == nullptr) return 2;
    const ImporterTable& importer = *get_table(KIND_VIDEO_IMPORT);
    std::vector<double> milliseconds;
    for (int round = 0; round < rounds; ++round) {
        if (drop_cache) drop_from_cache(clip);
        Session* session = nullptr;
        const double start = bench::seconds_now();
        const StatusCode status = importer.Begin(clip, 640, 360, 0.0f, nullptr, 0, &session);
        milliseconds.push_back((bench::seconds_now() - start) * 1000.0);
        importer.End(session);
        if (status != STATUS_OK) {
            std::fprintf(stderr, "begin_time: Begin returned %d\n", status);
            return 1;
        }
    }
    std::sort(milliseconds.begin(), milliseconds.end());
    std::printf("{\"clip\": \"%s\", \"rounds\": %d, \"drop_cache\": %s, \"begin_ms_median\": %.3f, "
                "\"begin_ms_min\": %.3f, \"begin_ms_max\": %.3f}\n",
                clip, rounds, drop_cache ? "true" : "false", milliseconds[milliseconds.size() / 2],
                milliseconds.front(), milliseconds.back());
    return 0;
}
