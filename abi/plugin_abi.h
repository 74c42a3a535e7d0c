/*
 * plugin_abi.h - everything that crosses the boundary between a host and
 * the ffmpeg_import plug-in.
 *
 * Plain C, fixed layout, little-endian, 64-bit pointers. Every record is
 * pinned by static assertions on its size and on each field's offset, so a
 * layout slip fails to compile instead of corrupting a host.
 *
 * Language: C99 or later, or C++98 or later. The layout checks hold in all
 * of them: C11 and C++11 state them as static assertions, older modes as
 * an array type whose size turns negative when a check fails.
 *
 * Threads: the library owns no thread. Every call runs on the caller's
 * thread; separate sessions may run on separate threads, one session may
 * not be used by two threads at once.
 */
#ifndef FFMPEG_IMPORT_PLUGIN_ABI_H
#define FFMPEG_IMPORT_PLUGIN_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define FOVRA_EXTERN_C extern "C"
#else
#define FOVRA_EXTERN_C
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
#define FOVRA_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define FOVRA_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
/* C99 and C++98 have no static assertion: a failed check declares an
 * array of -1 elements, which stops the compile at the check's line. */
#define FOVRA_STATIC_ASSERT(cond, msg) FOVRA_STATIC_ASSERT_AT_(cond, __LINE__)
#define FOVRA_STATIC_ASSERT_AT_(cond, line) FOVRA_STATIC_ASSERT_NAMED_(cond, line)
#define FOVRA_STATIC_ASSERT_NAMED_(cond, line) \
    typedef char fovra_layout_check_at_line_##line[(cond) ? 1 : -1]
#endif

/* Exports are found by name (and ordinal on Windows, through the .def
 * file). On ELF everything else of ours stays hidden. */
#if defined(_WIN32)
#define FOVRA_EXPORT FOVRA_EXTERN_C
#else
#define FOVRA_EXPORT FOVRA_EXTERN_C __attribute__((visibility("default")))
#endif

#define FOVRA_ABI_ASSERT_LAYOUT(type, field, offset)                          \
    FOVRA_STATIC_ASSERT(offsetof(type, field) == (offset),                    \
                        #type "." #field " must sit at byte " #offset)
#define FOVRA_ABI_ASSERT_SIZE(type, bytes)                                    \
    FOVRA_STATIC_ASSERT(sizeof(type) == (bytes), #type " must be " #bytes " bytes")

FOVRA_STATIC_ASSERT(sizeof(void*) == 8, "the plug-in ABI is 64-bit only");

/* ------------------------------------------------------------------------
 * Status codes: the result of FovraPluginInit and of the importer
 * operations. Zero is success; every other value except
 * STATUS_END_OF_STREAM comes with a new FovraPluginLastError() text.
 * ---------------------------------------------------------------------- */
typedef int32_t StatusCode;

enum {
    STATUS_OK = 0,
    STATUS_OUT_OF_MEMORY = 1,  /* "out of memory" */
    STATUS_BAD_ARGUMENT = 2,   /* "bad host api" / "bad arguments" / "bad session or frame" */
    STATUS_START_FAILED = 3,   /* "could not start ffmpeg - is it installed / on PATH?" */
    STATUS_END_OF_STREAM = 4,  /* the clip ended cleanly: the decoder's output ended between
                                  frames and it exited with code 0 (or was still running 2 s
                                  later); the frame is untouched, the last error too */
    STATUS_PIPE_FAILED = 5,    /* "CreatePipe failed" */
    STATUS_TRUNCATED_FRAME = 6,/* the clip did not arrive whole: "the stream ended mid-frame -
                                  ffmpeg likely failed" when the output stopped inside a frame
                                  (which then holds the bytes that came), "ffmpeg failed - the
                                  clip could not be read to its end" when it ended between
                                  frames but the decoder exited with an error or was killed
                                  (a missing or unreadable clip, or a failure part way) */
    STATUS_SIZE_MISMATCH = 7   /* "frame buffer isn't the size Begin was given" */
};

/* Plug-in kinds. The host passes PluginInfo.kind back to
 * FovraPluginGetTable. */
enum { KIND_VIDEO_IMPORT = 6 };

/* The API version this library implements. */
enum { FOVRA_API_VERSION = 5 };

/* ------------------------------------------------------------------------
 * PluginInfo - 40 bytes, owned by the library, constant for as long as
 * the library is loaded. Returned by FovraPluginGetInfo; any thread.
 * ---------------------------------------------------------------------- */
typedef struct PluginInfo {
    uint32_t size;        /* 40 */
    uint32_t api_version; /* FOVRA_API_VERSION */
    uint32_t kind;        /* KIND_VIDEO_IMPORT */
    uint32_t reserved;    /* zero */
    const char* id;       /* "zul.ffmpeg_import", also the log source */
    const char* name;     /* shown to the user */
    const char* version;  /* the plug-in's version text */
} PluginInfo;

FOVRA_ABI_ASSERT_SIZE(PluginInfo, 40);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, size, 0);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, api_version, 4);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, kind, 8);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, reserved, 12);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, id, 16);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, name, 24);
FOVRA_ABI_ASSERT_LAYOUT(PluginInfo, version, 32);

/* ------------------------------------------------------------------------
 * HostApi - owned by the host, at least 40 bytes; it must stay valid and in
 * place from FovraPluginInit to FovraPluginShutdown. The library keeps the
 * pointer, never a copy, and reads only `size` and `log`; the bytes in
 * between belong to the host.
 *
 * log: called synchronously on the thread that called Begin, once per
 * successful Begin, with constant texts the host may keep. May be null.
 * ---------------------------------------------------------------------- */
typedef void (*FovraLogFn)(const char* source, const char* text);

typedef struct HostApi {
    uint32_t size;          /* >= FOVRA_HOST_API_MIN_SIZE */
    uint32_t reserved0;
    void* host_reserved[2]; /* the host's own; never read by the library */
    FovraLogFn log;         /* may be null */
    void* host_reserved2;   /* the host's own; the record may be larger */
} HostApi;

enum { FOVRA_HOST_API_MIN_SIZE = 40 };

FOVRA_ABI_ASSERT_SIZE(HostApi, 40);
FOVRA_ABI_ASSERT_LAYOUT(HostApi, size, 0);
FOVRA_ABI_ASSERT_LAYOUT(HostApi, log, 24);

/* ------------------------------------------------------------------------
 * ParamValue - the host's array of setting values, one element per
 * parameter descriptor, in descriptor order. The library reads exactly
 * two things, at fixed byte offsets from the array's start:
 *   - byte 8:   f64, element 0's number (the start offset in seconds);
 *   - byte 300: element 1's text, NUL-terminated within 260 bytes (the
 *               decoder executable; empty selects "ffmpeg").
 * The element below is one layout that puts both there (280 bytes, number
 * at byte 8, text at byte 20); hosts may use their own.
 * ---------------------------------------------------------------------- */
enum {
    FOVRA_PARAM_START_OFFSET = 8,
    FOVRA_PARAM_DECODER_OFFSET = 300,
    FOVRA_PARAM_TEXT_CAPACITY = 260
};

typedef struct ParamValue {
    uint32_t kind;      /* the descriptor's kind, for the host's own use */
    uint32_t reserved;
    double number;      /* PARAM_NUMBER values */
    uint32_t reserved2;
    char text[FOVRA_PARAM_TEXT_CAPACITY]; /* PARAM_PATH values */
} ParamValue;

FOVRA_ABI_ASSERT_SIZE(ParamValue, 280);
FOVRA_ABI_ASSERT_LAYOUT(ParamValue, number, 8);
FOVRA_ABI_ASSERT_LAYOUT(ParamValue, text, 20);
FOVRA_STATIC_ASSERT(sizeof(ParamValue) * 0 + 8 == FOVRA_PARAM_START_OFFSET,
                    "element 0's number sits at byte 8 of the array");
FOVRA_STATIC_ASSERT(sizeof(ParamValue) + 20 == FOVRA_PARAM_DECODER_OFFSET,
                    "element 1's text sits at byte 300 of the array");

/* ------------------------------------------------------------------------
 * FrameBuffer - owned by the host, passed to ReadFrame. The library reads
 * the fields and writes only into the pixel memory: `height` rows of
 * `width` * 4 bytes (R, G, B, A), row r at pixels + stride * r. A negative
 * stride lays the frame out bottom-up (pixels then points at the top row,
 * which is last in memory).
 * ---------------------------------------------------------------------- */
typedef struct FrameBuffer {
    uint8_t* pixels; /* start of the top row */
    int32_t width;   /* must equal the session's */
    int32_t height;  /* must equal the session's */
    int32_t stride;  /* bytes from one row's start to the next's; signed */
    int32_t reserved;
} FrameBuffer;

FOVRA_ABI_ASSERT_SIZE(FrameBuffer, 24);
FOVRA_ABI_ASSERT_LAYOUT(FrameBuffer, pixels, 0);
FOVRA_ABI_ASSERT_LAYOUT(FrameBuffer, width, 8);
FOVRA_ABI_ASSERT_LAYOUT(FrameBuffer, height, 12);
FOVRA_ABI_ASSERT_LAYOUT(FrameBuffer, stride, 16);

/* A decoding session: owned by the library from Begin to End, opaque to the
 * host. */
typedef struct Session Session;

/* ------------------------------------------------------------------------
 * ParamDesc - 64 bytes, owned by the library, constant. Describes one
 * setting; GetParams returns the records one after the other.
 * ---------------------------------------------------------------------- */
enum { PARAM_NUMBER = 1, PARAM_PATH = 5 };

typedef struct ParamDesc {
    const char* key;          /* "start", "host.ffmpeg" */
    const char* label;        /* shown to the user */
    uint32_t kind;            /* PARAM_NUMBER or PARAM_PATH */
    uint32_t reserved;        /* zero */
    double min;               /* lowest number */
    double max;               /* highest number; not enforced by the library */
    double default_number;    /* initial number */
    uint64_t reserved2;       /* zero */
    const char* default_text; /* initial text, or null */
} ParamDesc;

FOVRA_ABI_ASSERT_SIZE(ParamDesc, 64);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, key, 0);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, label, 8);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, kind, 16);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, reserved, 20);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, min, 24);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, max, 32);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, default_number, 40);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, reserved2, 48);
FOVRA_ABI_ASSERT_LAYOUT(ParamDesc, default_text, 56);

/* ------------------------------------------------------------------------
 * ImporterTable - 56 bytes, owned by the library, constant. Returned by
 * FovraPluginGetTable(KIND_VIDEO_IMPORT). The description operations
 * never fail and may be called from any thread at any time.
 *
 * Begin: starts the decoder for `path`, scaled and padded to
 *   width x height, at `fps` (<= 0 keeps the clip's timing), with the
 *   `count` setting values. On success *out receives the session.
 * ReadFrame: blocks until the next frame fills `frame`; 0, or 4 at the
 *   clean end of the clip, or a failure status. When the output ends
 *   between frames it waits (at most about 2 s) for the decoder to exit,
 *   to tell the clean end (4) from a failed decoder (6). Once the stream
 *   is over, every later call gives the same status and text.
 * End: stops the decoder (at most about 2 s) and frees the session.
 *   Exactly once per session; End(NULL) does nothing.
 * ---------------------------------------------------------------------- */
typedef const char* (*FovraGetExtensionsFn)(void);
typedef int32_t (*FovraGetParamCountFn)(void);
typedef const ParamDesc* (*FovraGetParamsFn)(void);
typedef StatusCode (*FovraBeginFn)(const char* path, int32_t width, int32_t height, float fps,
                                   const ParamValue* values, int32_t count, Session** out);
typedef StatusCode (*FovraReadFrameFn)(Session* session, const FrameBuffer* frame);
typedef void (*FovraEndFn)(Session* session);

typedef struct ImporterTable {
    uint32_t size; /* 56 */
    uint32_t reserved;
    FovraGetExtensionsFn GetExtensions;
    FovraGetParamCountFn GetParamCount;
    FovraGetParamsFn GetParams;
    FovraBeginFn Begin;
    FovraReadFrameFn ReadFrame;
    FovraEndFn End;
} ImporterTable;

FOVRA_ABI_ASSERT_SIZE(ImporterTable, 56);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, size, 0);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, reserved, 4);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, GetExtensions, 8);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, GetParamCount, 16);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, GetParams, 24);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, Begin, 32);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, ReadFrame, 40);
FOVRA_ABI_ASSERT_LAYOUT(ImporterTable, End, 48);

/* ------------------------------------------------------------------------
 * The five exports (ordinals 1 to 5 in this order on Windows).
 * ---------------------------------------------------------------------- */
FOVRA_EXPORT const PluginInfo* FovraPluginGetInfo(void);
FOVRA_EXPORT const ImporterTable* FovraPluginGetTable(int32_t kind);
FOVRA_EXPORT StatusCode FovraPluginInit(const HostApi* api);
FOVRA_EXPORT const char* FovraPluginLastError(void);
FOVRA_EXPORT void FovraPluginShutdown(void);

/* Function-pointer types of the exports, for hosts that load by name. */
typedef const PluginInfo* (*FovraPluginGetInfoFn)(void);
typedef const ImporterTable* (*FovraPluginGetTableFn)(int32_t kind);
typedef StatusCode (*FovraPluginInitFn)(const HostApi* api);
typedef const char* (*FovraPluginLastErrorFn)(void);
typedef void (*FovraPluginShutdownFn)(void);

#endif /* FFMPEG_IMPORT_PLUGIN_ABI_H */
