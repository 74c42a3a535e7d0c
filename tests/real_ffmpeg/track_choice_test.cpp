// The track a player shows, on the real FFmpeg: of the video streams FFmpeg
// makes of a file, the first flagged default (an MP4 or MOV track enabled,
// Matroska's FlagDefault), else the first, counted as FFmpeg counts them
// (a video codec under another handler is video, a chapter image and a
// Matroska track whose CodecID contradicts its type are not). Each file's
// import equals, byte for byte, the import of that track in a file of its
// own. Every command of the fallback ladder names the same track; where no
// command naming it can decode it, the clip shows the track FFmpeg picks,
// as FFmpeg alone shows it, and the host's log says so.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/real_ffmpeg/hdr_clips.h"
#include "tests/real_ffmpeg/real_clips.h"
#include "tests/reference_host/program_run.h"
#include "tests/support/temp_dir.h"

namespace {

using real_ffmpeg::as_hdr;
using real_ffmpeg::clip_path;
using real_ffmpeg::hevc;
using real_ffmpeg::make_clip;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

// The real FFmpeg on arguments of the test's own; fails the test on an error.
void run_ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-nostdin", "-loglevel", "error", "-y"});
    const real_ffmpeg::DecoderRun run = real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(), args);
    ASSERT_EQ(run.exit_code, 0) << run.err;
}

// A host whose log keeps the lines of the imports in its lifetime.
std::vector<std::string> g_lines;
class LoggingHost {
public:
    LoggingHost() {
        g_lines.clear();
        api_.size = sizeof api_;
        api_.log = [](const char*, const char* text) { g_lines.emplace_back(text); };
        EXPECT_EQ(FovraPluginInit(&api_), STATUS_OK);
    }
    ~LoggingHost() { FovraPluginShutdown(); }
    LoggingHost(const LoggingHost&) = delete;
    LoggingHost& operator=(const LoggingHost&) = delete;

    // The lines other than the start's.
    static std::vector<std::string> notes() {
        std::vector<std::string> notes;
        for (const std::string& line : g_lines)
            if (line != "ffmpeg started (import)") notes.push_back(line);
        return notes;
    }

private:
    HostApi api_{};
};

real_ffmpeg::Import imported(const std::string& clip, const std::string& decoder = "") {
    real_ffmpeg::Import result = real_ffmpeg::import_clip(clip, kWidth, kHeight, 0.0f, decoder);
    EXPECT_EQ(result.begun, STATUS_OK) << clip;
    EXPECT_EQ(result.end, STATUS_END_OF_STREAM) << clip << ": " << FovraPluginLastError();
    EXPECT_EQ(result.frames, 3) << clip;
    return result;
}

// ---- The boxes of an MP4 file, to change a header FFmpeg wrote ----------

std::uint32_t be32(const std::string& bytes, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3]));
}

std::string u32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

void put_be32(std::string& bytes, std::size_t at, std::uint32_t value) { bytes.replace(at, 4, u32(value)); }

// A box FFmpeg wrote (32-bit sizes): where it starts and how long it is.
struct BoxAt {
    std::size_t at = 0;
    std::size_t size = 0;
};

// The children of type `type` of the box whose data is [from, to).
std::vector<BoxAt> children(const std::string& bytes, std::size_t from, std::size_t to, const char* type) {
    std::vector<BoxAt> found;
    for (std::size_t at = from; at + 8 <= to;) {
        const std::size_t size = be32(bytes, at);
        if (size < 8 || at + size > to) break;
        if (bytes.compare(at + 4, 4, type) == 0) found.push_back({at, size});
        at += size;
    }
    return found;
}

BoxAt child(const std::string& bytes, const BoxAt& parent, const char* type) {
    const std::vector<BoxAt> found = children(bytes, parent.at + 8, parent.at + parent.size, type);
    EXPECT_FALSE(found.empty()) << "no " << type;
    return found.empty() ? BoxAt{} : found[0];
}

BoxAt moov_of(const std::string& bytes) {
    const std::vector<BoxAt> found = children(bytes, 0, bytes.size(), "moov");
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? BoxAt{} : found[0];
}

std::vector<BoxAt> traks_of(const std::string& bytes) {
    const BoxAt moov = moov_of(bytes);
    return children(bytes, moov.at + 8, moov.at + moov.size, "trak");
}

// The file at `path` with its `index`th trak's media handler set to `handler`.
void set_handler(const std::string& path, std::size_t index, const char* handler) {
    std::string bytes = test_support::read_file(path);
    const BoxAt hdlr = child(bytes, child(bytes, traks_of(bytes).at(index), "mdia"), "hdlr");
    bytes.replace(hdlr.at + 16, 4, handler);
    test_support::write_file(path, bytes);
}

// The file at `path` with a QuickTime chapter reference (tref/chap) in its
// `index`th trak to the `chapter`th one. The moov must come last, so that
// no chunk offset moves.
void add_chapter_reference(const std::string& path, std::size_t index, std::size_t chapter) {
    std::string bytes = test_support::read_file(path);
    const BoxAt moov = moov_of(bytes);
    ASSERT_EQ(moov.at + moov.size, bytes.size()) << "the moov is not last";
    const std::vector<BoxAt> traks = traks_of(bytes);
    const BoxAt tkhd = child(bytes, traks.at(chapter), "tkhd");
    const std::uint32_t chapter_id = be32(bytes, tkhd.at + 8 + (bytes[tkhd.at + 8] == 1 ? 20 : 12));
    const std::string tref = u32(20) + "tref" + u32(12) + "chap" + u32(chapter_id);
    const BoxAt trak = traks.at(index);
    bytes.insert(trak.at + trak.size, tref);
    put_be32(bytes, trak.at, static_cast<std::uint32_t>(trak.size + tref.size()));
    put_be32(bytes, moov.at, static_cast<std::uint32_t>(moov.size + tref.size()));
    test_support::write_file(path, bytes);
}

// The file's first `from` bytes replaced by `to`, of the same size.
void patch_file(const std::string& path, const std::string& from, const std::string& to) {
    ASSERT_EQ(from.size(), to.size());
    std::string bytes = test_support::read_file(path);
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << "no such bytes in " << path;
    bytes.replace(at, from.size(), to);
    test_support::write_file(path, bytes);
}

// ---- The tracks -----------------------------------------------------------

// An HLG track and an SDR one, each alone in a file, of different sizes:
// FFmpeg on its own picks the larger. Made once, for every test.
struct Tracks {
    std::string hlg_small = clip_path("hlg 32x24.mkv");
    std::string hlg_large = clip_path("hlg 64x48.mkv");
    std::string sdr_small = clip_path("sdr 32x24.mkv");
    std::string sdr_large = clip_path("sdr 64x48.mkv");
    Tracks() {
        make_clip(as_hdr(32, 24, "arib-std-b67"), hevc("arib-std-b67", false), hlg_small);
        make_clip(as_hdr(64, 48, "arib-std-b67"), hevc("arib-std-b67", false), hlg_large);
        make_clip(real_ffmpeg::pattern(32, 24), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), sdr_small);
        make_clip(real_ffmpeg::pattern(64, 48), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), sdr_large);
    }
};
const Tracks& made_tracks() {
    static const Tracks tracks;
    return tracks;
}

// `first` and `second` in one file of `container`, each marked default or
// not: in MP4 a track not default is written disabled.
std::string both(const std::string& name, const std::string& first, bool first_default, const std::string& second,
                 bool second_default, const std::string& container, std::vector<std::string> more = {}) {
    const std::string path = clip_path(name + "." + container);
    std::vector<std::string> args = {"-i", first, "-i", second, "-map", "0:v", "-map", "1:v", "-c", "copy",
                                     "-disposition:v:0", first_default ? "default" : "0",
                                     "-disposition:v:1", second_default ? "default" : "0"};
    if (container == "mp4") {
        // HEVC's tag for whichever stream is HEVC.
        if (first.find("hlg") != std::string::npos) args.insert(args.end(), {"-tag:v:0", "hvc1"});
        if (second.find("hlg") != std::string::npos) args.insert(args.end(), {"-tag:v:1", "hvc1"});
        args.insert(args.end(), {"-movflags", "+write_colr"});
    } else {
        args.insert(args.end(), {"-write_crc32", "0"});  // so that bytes of the header can change
    }
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path);
    run_ffmpeg(args);
    return path;
}

// A track that is not the default one comes first: the second, the
// default, is shown, converted or not as it is alone, in MKV and MP4 alike.
TEST(TrackChoice, TheDefaultTrackIsShown) {
    const Tracks& tracks = made_tracks();
    struct Layout {
        const char* name;
        const std::string& first;
        const std::string& second;
    };
    const Layout layouts[] = {
        {"HLG first, the SDR second default", tracks.hlg_small, tracks.sdr_large},
        {"SDR first, the HLG second default", tracks.sdr_large, tracks.hlg_small},
    };
    for (const Layout& layout : layouts) {
        const real_ffmpeg::Import alone = imported(layout.second);
        for (const char* container : {"mkv", "mp4"}) {
            SCOPED_TRACE(std::string(layout.name) + " in " + container);
            const LoggingHost host;
            const std::string file = both(layout.name, layout.first, false, layout.second, true, container);
            EXPECT_TRUE(imported(file).bytes == alone.bytes) << "not the default track as it shows alone";
            EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
        }
    }
}

// Tracks FFmpeg counts otherwise than by their handler or type: a video
// codec under the auxv handler is a video stream (here the one shown: it
// is enabled); a video track a QuickTime chapter reference names is a
// chapter image, no stream of the file's video; a Matroska track whose
// CodecID says audio is no stream at all. Each file shows the SDR track as
// it shows alone, its header read, nothing converted, no command refused.
TEST(TrackChoice, TracksAreCountedAsFfmpegCountsThem) {
    const Tracks& tracks = made_tracks();
    const real_ffmpeg::Import sdr_large = imported(tracks.sdr_large);
    const real_ffmpeg::Import sdr_small = imported(tracks.sdr_small);

    // The SDR track enabled and first, under auxv; the HLG one disabled.
    const std::string auxv = both("auxv", tracks.sdr_large, true, tracks.hlg_small, false, "mp4");
    set_handler(auxv, 0, "auxv");
    // The HLG track larger, enabled, first, and a chapter image of the SDR one.
    const std::string chapter = both("chapter image first", tracks.hlg_large, true, tracks.sdr_small, true, "mp4");
    add_chapter_reference(chapter, 1, 0);
    // The HLG track larger and first, its CodecID made an audio one's.
    const std::string inconsistent =
        both("inconsistent first", tracks.hlg_large, true, tracks.sdr_small, true, "mkv");
    patch_file(inconsistent, "V_MPEGH/ISO/HEVC", "A_MPEGH/ISO/HEVC");

    struct Case {
        const char* name;
        const std::string& file;
        const real_ffmpeg::Import& shown;
    };
    const Case cases[] = {
        {"a video codec under auxv", auxv, sdr_large},
        {"a chapter image first", chapter, sdr_small},
        {"a Matroska track of an audio CodecID first", inconsistent, sdr_small},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (&c.file == &inconsistent &&
            real_ffmpeg::run_decoder(real_ffmpeg::decoder_program(),
                                     {"-loglevel", "error", "-i", inconsistent, "-map", "0:V:1", "-f", "null", "-"})
                    .exit_code == 0) {
            // An older FFmpeg (the Windows suite's 4.1) makes a stream of
            // such a track, of no codec, which it picks and cannot decode:
            // no track of the file shows alike.
            std::printf("%s: this FFmpeg makes a video stream of the inconsistent track; not compared\n", c.name);
            continue;
        }
        const LoggingHost host;
        EXPECT_TRUE(imported(c.file).bytes == c.shown.bytes) << "not the SDR track as it shows alone";
        EXPECT_EQ(LoggingHost::notes(), std::vector<std::string>{});
    }
}

// Without zscale, the plain command names the track the converting one
// named: a small HLG track first, a larger SDR one after it (FFmpeg alone
// picks the larger), both default. The clip shows the HLG track
// unconverted, as the plain command shows it alone, and the log says the
// conversion was refused.
TEST(TrackChoice, WithoutZscaleThePlainCommandShowsTheSameTrack) {
    const Tracks& tracks = made_tracks();
    const std::string without_zscale = host_test::program_beside_tests("ffmpeg_without_zscale");
    const real_ffmpeg::DecoderRun alone =
        real_ffmpeg::run_with_filter(tracks.hlg_small, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
    ASSERT_EQ(alone.exit_code, 0) << alone.err;
    for (const char* container : {"mkv", "mp4"}) {
        SCOPED_TRACE(container);
        const LoggingHost host;
        const std::string file = both("hlg small first", tracks.hlg_small, true, tracks.sdr_large, true, container);
        EXPECT_TRUE(imported(file, without_zscale).bytes == alone.out) << "not the HLG track, unconverted";
        ASSERT_EQ(LoggingHost::notes().size(), 1u);
        EXPECT_EQ(LoggingHost::notes()[0].rfind("ffmpeg refused the colour conversion", 0), 0u)
            << LoggingHost::notes()[0];
    }
}

// The track shown (the first, both default) has a codec FFmpeg knows no
// decoder of: every command naming it is refused, the plain one too. The
// clip then shows the track FFmpeg picks, as FFmpeg alone shows it (1.1's
// command), and the log says the track could not be decoded, not that the
// conversion its HLG header asked for was refused.
TEST(TrackChoice, ATrackThatCannotBeDecodedGivesWayToTheTrackFfmpegPicks) {
    const std::string hlg = clip_path("hlg h264 32x24.mkv");
    make_clip(real_ffmpeg::pattern(32, 24),
              real_ffmpeg::sdr_h264(real_ffmpeg::tags("arib-std-b67", "bt2020", "bt2020nc", "tv")), hlg);
    const std::string sdr = clip_path("sdr h264 64x48.mkv");
    make_clip(real_ffmpeg::pattern(64, 48), real_ffmpeg::sdr_h264(real_ffmpeg::kBt709Tags), sdr);
    const std::string file = both("undecodable first", hlg, true, sdr, true, "mkv");
    patch_file(file, "V_MPEG4/ISO/AVC", "V_MPEG4/ISO/XYZ");
    const real_ffmpeg::DecoderRun own_choice =
        real_ffmpeg::run_with_filter(file, real_ffmpeg::plugin_filter(kWidth, kHeight, 0));
    ASSERT_EQ(own_choice.exit_code, 0) << own_choice.err;
    ASSERT_EQ(own_choice.out.size(), std::size_t{3} * kWidth * kHeight * 4);

    const LoggingHost host;
    EXPECT_TRUE(imported(file).bytes == own_choice.out) << "not the track FFmpeg picks, as FFmpeg alone shows it";
    ASSERT_EQ(LoggingHost::notes().size(), 1u);
    EXPECT_EQ(LoggingHost::notes()[0].rfind("ffmpeg could not decode the video track a player shows", 0), 0u)
        << LoggingHost::notes()[0];
}

}  // namespace
