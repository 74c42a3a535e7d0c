/*
 * minimal_host.c - the smallest complete host of the ffmpeg_import plug-in.
 *
 *   minimal_host LIBRARY CLIP [FFMPEG]
 *
 * Loads the plug-in by path, checks who it is, links a log callback, lays
 * out the settings from their descriptors (FFMPEG, when given, is the
 * "ffmpeg path" setting: the FFmpeg program to run, else the plug-in looks
 * for "ffmpeg" itself), imports CLIP at 320x180 into a
 * bottom-up buffer (the layout of a Windows DIB), and ends the session,
 * shuts down and unloads on every way out. Exit code 0 only when the clip
 * was read to its clean end (status 4), 1 on any failure, 2 on a bad
 * command line.
 *
 * C11 (C99 will do), nothing but the plug-in's header:
 *   x86_64-w64-mingw32-gcc -I include examples/minimal_host.c -o minimal_host.exe
 *   cc -I include examples/minimal_host.c -o minimal_host
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "plugin_abi.h"

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Library;
#define open_library(path) LoadLibraryA(path)
#define close_library(library) FreeLibrary(library)
#else
#include <dlfcn.h>
typedef void* Library;
#define open_library(path) dlopen(path, RTLD_NOW | RTLD_LOCAL)
#define close_library(library) dlclose(library)
#endif

enum { WIDTH = 320, HEIGHT = 180, ROW_BYTES = WIDTH * 4, MAX_SETTINGS = 8 };

typedef struct Exports {
    FovraPluginGetInfoFn get_info;
    FovraPluginGetTableFn get_table;
    FovraPluginInitFn init;
    FovraPluginLastErrorFn last_error;
    FovraPluginShutdownFn shutdown;
} Exports;

/* ISO C has no cast from an object pointer to a function pointer; on both
 * platforms they are the same size, so the bits are copied instead. */
static int find_export(Library library, const char* name, void* function_slot) {
#ifdef _WIN32
    FARPROC found = GetProcAddress(library, name);
#else
    void* found = dlsym(library, name);
#endif
    memcpy(function_slot, &found, sizeof found);
    return found != NULL;
}

/* Log lines arrive on the thread that called Begin; the texts are the
 * library's constants. */
static void log_line(const char* source, const char* text) { fprintf(stderr, "%s: %s\n", source, text); }

/* The library keeps a pointer to this record until Shutdown: it must not
 * move or go away before then, hence static. */
static const HostApi host_api = {sizeof(HostApi), 0, {NULL, NULL}, log_line, NULL};

static void report(const char* call, StatusCode status, const Exports* plugin) {
    fprintf(stderr, "minimal_host: %s failed with status %d: %s\n", call, (int)status, plugin->last_error());
}

/* One value per descriptor, in their order, each from its default; the
 * user's "ffmpeg path" (or NULL) in place of its default. -1 when that
 * does not fit its field. */
static int lay_out_settings(const ImporterTable* importer, ParamValue* values, int capacity, const char* ffmpeg) {
    const ParamDesc* params = importer->GetParams();
    int count = importer->GetParamCount();
    if (count < 0 || (count > 0 && params == NULL)) count = 0;
    if (count > capacity) count = capacity; /* the importer reads only what it is given */
    memset(values, 0, sizeof(ParamValue) * (size_t)capacity);
    for (int i = 0; i < count; ++i) {
        values[i].kind = params[i].kind;
        values[i].number = params[i].default_number;
        const char* text = params[i].default_text;
        if (ffmpeg != NULL && params[i].key != NULL && strcmp(params[i].key, "host.ffmpeg") == 0) {
            if (strlen(ffmpeg) >= sizeof values[i].text) return -1;
            text = ffmpeg;
        }
        if (text != NULL && strlen(text) < sizeof values[i].text) strcpy(values[i].text, text);
    }
    return count;
}

static int import_one_clip(const Exports* plugin, const ImporterTable* importer, const char* clip,
                           const char* ffmpeg) {
    ParamValue values[MAX_SETTINGS];
    int count = lay_out_settings(importer, values, MAX_SETTINGS, ffmpeg);
    if (count < 0) return fprintf(stderr, "minimal_host: the ffmpeg path is too long\n"), 1;
    unsigned char* memory = malloc((size_t)ROW_BYTES * HEIGHT);
    if (memory == NULL) return fprintf(stderr, "minimal_host: out of memory\n"), 1;
    /* Bottom-up: the top row is the last one in memory, and the stride
     * walks back from it. */
    FrameBuffer frame = {memory + (size_t)ROW_BYTES * (HEIGHT - 1), WIDTH, HEIGHT, -ROW_BYTES, 0};

    Session* session = NULL;
    StatusCode status = importer->Begin(clip, WIDTH, HEIGHT, 0.0f, values, count, &session);
    if (status != STATUS_OK) {
        /* 1, 2, 3 or 5: no session, nothing to end. For 3, offer the
         * "ffmpeg path" setting. */
        report("Begin", status, plugin);
        free(memory);
        return 1;
    }
    long frames = 0;
    while ((status = importer->ReadFrame(session, &frame)) == STATUS_OK) ++frames;
    importer->End(session); /* on every way out, exactly once */

    printf("%ld frames\n", frames);
    int result = 1;
    if (status == STATUS_END_OF_STREAM) {
        /* The clean end: not a failure, and the last error is untouched. */
        if (frames > 0) {
            const unsigned char* top = frame.pixels;
            const unsigned char* bottom = frame.pixels + (ptrdiff_t)frame.stride * (HEIGHT - 1);
            printf("last frame: top-left %d %d %d %d, bottom-left %d %d %d %d\n", top[0], top[1], top[2], top[3],
                   bottom[0], bottom[1], bottom[2], bottom[3]);
        }
        result = 0;
    } else if (status == STATUS_TRUNCATED_FRAME) {
        /* The clip did not arrive whole: keep the frames before, drop the
         * partial one, tell the user (FFmpeg's reason is on stderr). */
        report("ReadFrame", status, plugin);
    } else {
        /* 2 or 7 are this host's bugs; anything else is unknown to it. */
        report("ReadFrame", status, plugin);
    }
    free(memory);
    return result;
}

/* Everything between loading and unloading. */
static int run(Library library, const char* clip, const char* ffmpeg) {
    Exports plugin;
    if (!find_export(library, "FovraPluginGetInfo", &plugin.get_info) ||
        !find_export(library, "FovraPluginGetTable", &plugin.get_table) ||
        !find_export(library, "FovraPluginInit", &plugin.init) ||
        !find_export(library, "FovraPluginLastError", &plugin.last_error) ||
        !find_export(library, "FovraPluginShutdown", &plugin.shutdown))
        return fprintf(stderr, "minimal_host: not a plug-in: an export is missing\n"), 1;

    /* Trust nothing else before these three agree. */
    const PluginInfo* info = plugin.get_info();
    if (info == NULL || info->size != sizeof(PluginInfo) || info->api_version != FOVRA_API_VERSION ||
        info->kind != KIND_VIDEO_IMPORT)
        return fprintf(stderr, "minimal_host: not a video importer of interface %d\n", FOVRA_API_VERSION), 1;
    printf("plug-in: %s, version %s\n", info->name, info->version);

    StatusCode status = plugin.init(&host_api);
    if (status != STATUS_OK) return report("FovraPluginInit", status, &plugin), 1;

    int result = 1;
    const ImporterTable* importer = plugin.get_table((int32_t)info->kind);
    if (importer == NULL || importer->size != sizeof(ImporterTable) || importer->GetParams == NULL ||
        importer->GetParamCount == NULL || importer->Begin == NULL || importer->ReadFrame == NULL ||
        importer->End == NULL)
        fprintf(stderr, "minimal_host: the plug-in has no usable importer table\n");
    else
        result = import_one_clip(&plugin, importer, clip, ffmpeg);
    plugin.shutdown(); /* after every session has ended */
    return result;
}

int main(int argc, char** argv) {
    if (argc != 3 && argc != 4) return fprintf(stderr, "usage: minimal_host LIBRARY CLIP [FFMPEG]\n"), 2;
    /* A bare name would send the loader searching its folders; a host loads
     * the file it was given, so make the name a path. */
    char path[4096];
    const char* library_path = argv[1];
    if (strpbrk(library_path, "/\\:") == NULL) {
        if (snprintf(path, sizeof path, "./%s", library_path) >= (int)sizeof path)
            return fprintf(stderr, "minimal_host: library path too long\n"), 2;
        library_path = path;
    }
    Library library = open_library(library_path);
    if (library == NULL) return fprintf(stderr, "minimal_host: cannot load %s\n", argv[1]), 1;
    int result = run(library, argv[2], argc == 4 ? argv[3] : NULL);
    close_library(library); /* unloading ends nothing: every session ended above */
    return result;
}
