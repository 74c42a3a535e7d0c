// Hosts import on worker threads, and thread pools and fibres often have
// small stacks: Begin, ReadFrame and End must run on a thread of 16 KiB
// (POSIX) or with the smallest stack reserve Windows grants (64 KiB),
// through every path that reads a clip's header, searches for the decoder
// or starts a second one. A stack that overflows ends this process: the
// run fails on the spot.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/clip/codecs/codec_records.h"
#include "tests/support/clip_starts.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/temp_dir.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

using test_support::Frame;

#if defined(_WIN32)
constexpr std::size_t kStackBytes = 64 * 1024;
#elif defined(__SANITIZE_ADDRESS__)
// AddressSanitizer's runtime keeps about 4 KiB more of each thread's own
// data at the top of its stack, and its checks make every frame larger:
// the unsanitized build (scripts/test.sh runs it too) holds the 16 KiB.
constexpr std::size_t kStackBytes = 24 * 1024;
#else
constexpr std::size_t kStackBytes = 16 * 1024;
#endif

constexpr int kWidth = 24;
constexpr int kHeight = 6;

// A WebM whose first video track is VP9 with alpha, its Tracks past 50 KB
// of space kept for the Cues: the header readers walk and read again.
std::string transparent_webm_start() {
    std::string start("\x1A\x45\xDF\xA3\x87\x42\x82\x84webm"
                      "\x18\x53\x80\x67\x01\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                      "\xEC\x10\x00\xC3\x50",
                      29);
    start += std::string(50'000, '\0');
    start += std::string("\x16\x54\xAE\x6B\x92"
                         "\xAE\x90\x83\x81\x01\x86\x85V_VP9\xE0\x84\x53\xC0\x81\x01"
                         "\x1F\x43\xB6\x75\x80\n",
                         29);
    return start;
}

struct Import {
    std::string clip;
    std::string decoder;
    int stride;  // of the host's rows: packed, bottom-up or padded
    unsigned seed;
    int frames;
    // What happened, filled in on the small stack.
    StatusCode begun = -1;
    StatusCode end = -1;
    int good_frames = 0;
};

void run_imports(std::vector<Import>* imports) {
    const ImporterTable& importer = *FovraPluginGetTable(KIND_VIDEO_IMPORT);
    for (Import& import : *imports) {
        const test_support::Settings settings(import.decoder);
        Session* session = nullptr;
        import.begun = importer.Begin(import.clip.c_str(), kWidth, kHeight, 0.0f, settings.values, 2, &session);
        if (session == nullptr) continue;
        Frame frame(kWidth, kHeight, import.stride);
        while ((import.end = importer.ReadFrame(session, &frame.buffer)) == STATUS_OK)
            import.good_frames += frame.holds_pattern(import.seed, static_cast<unsigned>(import.good_frames));
        importer.End(session);
    }
}

#ifdef _WIN32
// Wine gives every thread 1 MiB, whatever reserve it asks for, so the
// depth the calls reach is measured too: the stack below the thread's
// function is painted first, and what the calls overwrote of the paint is
// how deep they went. A 64 KiB reserve leaves them less than itself: the
// guard page, the room Windows keeps for dispatching an exception on
// overflow, and the thread's start take their share.
constexpr std::size_t kPaintedBytes = 56 * 1024;
constexpr std::size_t kDepthAllowed = 40 * 1024;
constexpr unsigned char kPaint = 0xA7;

struct SmallStackRun {
    std::vector<Import>* imports;
    const volatile unsigned char* painted = nullptr;  // the lowest painted byte
    std::size_t depth = 0;                            // bytes of the paint overwritten
};

// Where the paint starts, as a number: the area is gone once this returns,
// and only read again, as plain memory below the stack pointer.
[[gnu::noinline]] std::uintptr_t paint_below() {
    volatile unsigned char area[kPaintedBytes];
    for (std::size_t i = 0; i < kPaintedBytes; ++i) area[i] = kPaint;
    return reinterpret_cast<std::uintptr_t>(&area[0]);
}

DWORD WINAPI small_stack_thread(void* argument) {
    auto* run = static_cast<SmallStackRun*>(argument);
    run->painted = reinterpret_cast<const volatile unsigned char*>(paint_below());
    run_imports(run->imports);
    std::size_t untouched = 0;
    while (untouched < kPaintedBytes && run->painted[untouched] == kPaint) ++untouched;
    run->depth = kPaintedBytes - untouched;
    return 0;
}

void run_on_small_stack(std::vector<Import>& imports) {
    SmallStackRun run{&imports};
    HANDLE thread =
        CreateThread(nullptr, kStackBytes, small_stack_thread, &run, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    ASSERT_NE(thread, nullptr);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    std::printf("small stack: the calls reached %zu bytes deep\n", run.depth);
    EXPECT_LT(run.depth, kDepthAllowed) << "deeper than a 64 KiB reserve allows";
}
#else
void* small_stack_thread(void* imports) {
    run_imports(static_cast<std::vector<Import>*>(imports));
    return nullptr;
}

void run_on_small_stack(std::vector<Import>& imports) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, small_stack_thread, &imports), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attributes);
}
#endif

// The decoder's folder put first on PATH for the scope, so that a bare
// name is searched for.
class DecoderOnPath {
public:
    explicit DecoderOnPath(const std::string& folder) {
        const char* path = std::getenv("PATH");
        had_path_ = path != nullptr;
        if (had_path_) saved_ = path;
        set((folder + kListSeparator + saved_).c_str());
    }
    ~DecoderOnPath() { set(had_path_ ? saved_.c_str() : nullptr); }
    DecoderOnPath(const DecoderOnPath&) = delete;
    DecoderOnPath& operator=(const DecoderOnPath&) = delete;

private:
#ifdef _WIN32
    static constexpr char kListSeparator = ';';
    static void set(const char* value) { SetEnvironmentVariableA("PATH", value); }
#else
    static constexpr char kListSeparator = ':';
    static void set(const char* value) {
        if (value != nullptr) setenv("PATH", value, 1);
        else unsetenv("PATH");
    }
#endif
    bool had_path_ = false;
    std::string saved_;
};

// A Matroska start whose video track is HEVC in PQ with its hvcC in the
// CodecPrivate, and a Colour with a MaxCLL of 4000.
std::string pq_of_its_own_peak_start() {
    test_support::HevcSps parameters;
    parameters.short_term_sets = 64;
    parameters.scaling_lists = true;
    const test_support::Bytes hvcc = test_support::hvcc_record({{33, test_support::hevc_sps(parameters)}});
    const std::string colour = test_support::ebml(
        "\x55\xB0", test_support::ebml("\x55\xBA", "\x10") + test_support::ebml("\x55\xBB", "\x09") +
                         test_support::ebml("\x55\xB1", "\x09") + test_support::ebml("\x55\xBC", "\x0F\xA0"));
    const std::string entry =
        test_support::ebml("\x83", "\x01") + test_support::ebml("\x86", "V_MPEGH/ISO/HEVC") +
        test_support::ebml("\x63\xA2", std::string(hvcc.begin(), hvcc.end())) + test_support::ebml("\xE0", colour);
    return test_support::matroska_start(test_support::ebml("\xAE", entry));
}

TEST(SmallStack, BeginReadFrameAndEndRunOnASmallThreadStack) {
    const std::string decoder = test_support::fake_decoder_path();
    const std::string folder = decoder.substr(0, decoder.find_last_of("/\\"));
    const std::string bare_name = "fake_decoder";
    const int row_bytes = kWidth * 4;
    std::vector<Import> imports = {
        {test_support::scenario("frames 3\nseed 1\n"), decoder, row_bytes, 1, 3},
        {test_support::scenario("frames 2\nseed 2\n"), bare_name, -row_bytes, 2, 2},
        {test_support::scenario("frames 2\nseed 3\nchunk 7\n"), decoder, row_bytes + 12, 3, 2},
        {test_support::scenario("GIF89a\nframes 2\nseed 4\n"), decoder, row_bytes, 4, 2},
    };
    // Refused libvpx: the plain command starts from inside ReadFrame.
    const std::string webm = test_support::temp_path("transparent") + ".webm";
    test_support::write_file(webm, transparent_webm_start() + "refuse_video_decoder\nframes 2\nseed 5\n");
    imports.push_back({webm, decoder, row_bytes, 5, 2});
    // An HDR clip that an FFmpeg without zscale refuses: the longest
    // command, then the plain one from inside ReadFrame.
    const std::string mkv = test_support::temp_path("hdr") + ".mkv";
    test_support::write_file(mkv, test_support::kPqStart + "refuse_filter zscale\nframes 2\nseed 6\n");
    imports.push_back({mkv, decoder, row_bytes, 6, 2});
    // The deepest header: an HEVC parameter set of 64 reference picture
    // sets and scaling lists, read from the CodecPrivate, and a MaxCLL
    // that makes the longest roll-off table.
    const std::string pq_of_its_own = test_support::temp_path("pq of its own peak") + ".mkv";
    test_support::write_file(pq_of_its_own, pq_of_its_own_peak_start() + "refuse_filter zscale\nframes 2\nseed 7\n");
    imports.push_back({pq_of_its_own, decoder, row_bytes, 7, 2});
    {
        const DecoderOnPath on_path(folder);
        run_on_small_stack(imports);
    }
    for (const Import& import : imports) {
        SCOPED_TRACE(import.clip + " with " + import.decoder);
        EXPECT_EQ(import.begun, STATUS_OK) << FovraPluginLastError();
        EXPECT_EQ(import.good_frames, import.frames);
        EXPECT_EQ(import.end, STATUS_END_OF_STREAM);
    }
}

}  // namespace
