// import_clip end to end against the fake decoder, on both targets: the
// Windows build runs under Wine, loading the DLL and finding its exports by
// name exactly as a Windows host does.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "ffmpeg_import_version.h"
#include "tests/reference_host/png_image.h"
#include "tests/reference_host/program_run.h"
#include "tests/support/fake_decoder_run.h"
#include "tests/support/temp_dir.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

using host_test::ProgramResult;

// Every run gets --size 16x12 through import_clip, so each decoded frame, each frame file and each
// sheet tile is 16x12 RGBA: 16*12*4 = 768 bytes.
constexpr int kWidth = 16;
constexpr int kHeight = 12;
// The gaps sit only between tiles and never at the edges: three columns make 3*16 + 2*8 = 64
// pixels, two rows 2*12 + 8 = 32.
constexpr int kGap = 8;  // transparent space between tiles

// A scenario file with a name the plug-in takes.
std::string clip(const std::string& scenario_text, const std::string& extension = ".mp4") {
    // The file holds the fake decoder's scenario text, not video; only the extension decides
    // whether the plug-in takes it, as the ".txt" cases show.
    std::string path = test_support::temp_path("clip") + extension;
    test_support::write_file(path, scenario_text);
    return path;
}

ProgramResult import_clip(std::vector<std::string> args) {
    // The fixed arguments come first and the caller's follow, so a case's own --size, as in the
    // "0x10" refusal, comes later on the command line.
    args.insert(args.begin(), {host_test::program_beside_tests("import_clip"), "--ffmpeg",
                               test_support::fake_decoder_path(), "--size",
                               std::to_string(kWidth) + "x" + std::to_string(kHeight)});
    return host_test::run_program(args);
}

// `x` counts bytes along a row, not pixels: pixel(left, top + y) points at the row's first RGBA
// byte and [x] walks up to kWidth*4 bytes from there. `offset` is that byte's place in the frame
// as the decoder wrote it; row 2, byte 5 gives 2*16*4 + 5 = 133. The first differing byte ends the
// check.
bool tile_holds_frame(const host_test::PngImage& image, int left, int top, unsigned seed, unsigned frame) {
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth * 4; ++x) {
            std::size_t offset = static_cast<std::size_t>(y) * kWidth * 4 + x;
            if (image.pixel(left, top + y)[x] != fake_decoder::pattern_byte(seed, frame, offset)) return false;
        }
    return true;
}

// "frames 0 6 12" from the contact sheet line.
std::vector<unsigned> sheet_frames(const std::string& err) {
    std::vector<unsigned> frames;
    // Without the contact sheet line the list stays empty, and the caller's size check fails.
    std::size_t at = err.find(", frames ");
    if (at == std::string::npos) return frames;
    // The text starts 9 characters on, past ", frames ", and stops at the next ')'; "..., frames 0
    // 6 12)" yields "0 6 12". With no ')' the substring runs to the end of err.
    std::istringstream list(err.substr(at + 9, err.find(')', at) - at - 9));
    // Extraction stops at the first token that is not a number.
    for (unsigned index; list >> index;) frames.push_back(index);
    return frames;
}

TEST(ImportClip, WritesContactSheetAndFrameFilesFromTheDecodedFrames) {
    const std::string sheet = test_support::temp_path("sheet") + ".png";
    const std::string folder = test_support::temp_path("frames");
    // --every 10 on 30 frames asks for frame files 0, 10 and 20 only. The 3x2 grid takes six
    // frames, and the test requires the first to be 0 and the last 29.
    ProgramResult run = import_clip({"--grid", "3x2", "--sheet", sheet, "--frames", folder, "--every", "10",
                                     clip("frames 30\nseed 3\n")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // Standard error carries the plug-in's own log line as well as import_clip's summary with its
    // rates.
    EXPECT_NE(run.err.find("zul.ffmpeg_import: ffmpeg started (import)"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("import_clip: 30 frames, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" frames/s, "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(" MB/s"), std::string::npos) << run.err;

    host_test::PngImage image;
    ASSERT_TRUE(host_test::read_png(sheet, &image));
    ASSERT_EQ(image.width, 3 * kWidth + 2 * kGap);
    ASSERT_EQ(image.height, 2 * kHeight + kGap);
    // The sheet's frame choice is read from the program's report, not computed here, so the test
    // fixes only the count, the ends and that each tile shows the frame reported for it.
    const std::vector<unsigned> frames = sheet_frames(run.err);
    ASSERT_EQ(frames.size(), 6u) << run.err;
    EXPECT_EQ(frames.front(), 0u);
    EXPECT_EQ(frames.back(), 29u);
    // Tile t sits at column t % 3 and row t / 3; tile 4 starts at left 1*(16+8) = 24, top 1*(12+8)
    // = 20.
    for (int tile = 0; tile < 6; ++tile)
        EXPECT_TRUE(tile_holds_frame(image, (tile % 3) * (kWidth + kGap), (tile / 3) * (kHeight + kGap), 3,
                                     frames[tile]))
            << "tile " << tile << " should hold frame " << frames[tile];
    // x = 17 lies in the first gap (columns 16 to 23); [3] is the alpha byte.
    EXPECT_EQ(image.pixel(kWidth + 1, 0)[3], 0) << "the gap between tiles is transparent";

    // Files are named by source frame number, padded to six digits.
    const std::pair<const char*, unsigned> files[] = {
        {"frame_000000.png", 0}, {"frame_000010.png", 10}, {"frame_000020.png", 20}};
    for (const auto& [name, frame] : files) {
        host_test::PngImage file;
        ASSERT_TRUE(host_test::read_png(folder + "/" + name, &file)) << name;
        EXPECT_TRUE(file.width == kWidth && file.height == kHeight && tile_holds_frame(file, 0, 0, 3, frame)) << name;
    }
    // Frame 1 is not a multiple of 10, so it must not be written.
    EXPECT_FALSE(std::filesystem::exists(folder + "/frame_000001.png"));
}

TEST(ImportClip, RawStreamOnStandardOutputIsByteExact) {
    ProgramResult run = import_clip({"--raw", clip("frames 3\nseed 9\n")});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The raw stream is the frames back to back with nothing between them.
    const std::size_t frame_bytes = kWidth * kHeight * 4;
    ASSERT_EQ(run.out.size(), 3 * frame_bytes);
    // Byte i belongs to frame i / 768 at offset i % 768; byte 1000 is offset 232 of frame 1.
    for (std::size_t i = 0; i < run.out.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(run.out[i]),
                  fake_decoder::pattern_byte(9, static_cast<unsigned>(i / frame_bytes), i % frame_bytes))
            << "byte " << i;
}

TEST(ImportClip, ForceTakesAnUnlistedExtension) {
    const std::string sheet = test_support::temp_path("forced") + ".png";
    // ".txt" is not in the plug-in's extension list; --force makes import_clip take it anyway.
    ProgramResult run = import_clip({"--force", "--sheet", sheet, clip("frames 2\n", ".txt")});
    EXPECT_EQ(run.exit_code, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(sheet));
}

TEST(ImportClip, EveryRefusalSaysWhyAndFails) {
    const std::string not_a_library = test_support::temp_path("not_a_library");
    test_support::write_file(not_a_library, "just text");
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // Each clip(...) call writes its own temp file when the array is built, before any case runs.
    const Case cases[] = {
        {{"--library", not_a_library, "--list"}, "cannot load the plug-in library"},
        {{"--library", host_test::library_beside_tests("broken_plugin_no_shutdown"), "--list"},
         "is not a plug-in: it does not export FovraPluginShutdown"},
        {{"--library", host_test::library_beside_tests("broken_plugin_api_version"), "--list"},
         "api_version 4, kind 6 (expected 40, 5, 6)"},
        {{"--library", host_test::library_beside_tests("broken_plugin_table_size"), "--list"},
         "its size is 48 (expected 56)"},
        {{clip("frames 2\n", ".txt")}, "not a file type the plug-in takes (mp4;mkv;mov;avi;webm;gif)"},
        {{"--size", "0x10", clip("frames 2\n")}, "bad --size 0x10"},
        {{"--grid", "3x2"}, "no clip given"},
        {{clip("frames 2\ncut 100\n")},
         "ReadFrame failed with status 6 (STATUS_TRUNCATED_FRAME): the stream ended mid-frame - ffmpeg likely failed"},
        {{"--ffmpeg", "no_such_decoder_here", clip("frames 2\n")},
         "Begin failed with status 3 (STATUS_START_FAILED): could not start ffmpeg - is it installed / on PATH?"},
        {{clip("frames 0\n")}, "the decoder delivered no frames: --start may be past the clip's end"},
        {{clip("frames 2\nexit 1\n")},
         "ReadFrame failed with status 6 (STATUS_TRUNCATED_FRAME): ffmpeg failed - the clip could not be read to its end"},
        {{test_support::temp_path("missing") + ".mp4"}, "cannot open the clip"},
    };
    // Each case must fail and also print its reason; reasons are matched as substrings of standard
    // error.
    for (const Case& c : cases) {
        ProgramResult run = import_clip(c.args);
        EXPECT_NE(run.exit_code, 0) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

TEST(ImportClip, ListsThePluginAndItsSettings) {
    // No --library is given, so this lists the plug-in import_clip loads by default; the listing
    // goes to standard output.
    ProgramResult run = host_test::run_program({host_test::program_beside_tests("import_clip"), "--list"});
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The expected lines include their exact column spacing, since they are matched as substrings.
    for (const char* expected : {"Video (ffmpeg) (id zul.ffmpeg_import, version 1.0)", "mp4;mkv;mov;avi;webm;gif",
                                 "start        \"Start (seconds)\"  number  range 0 to 86400  default 0",
                                 "host.ffmpeg  \"ffmpeg path\"  path  default \"ffmpeg\""})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST(ImportClip, VersionNamesItselfAndThePluginItLoads) {
    const std::string not_a_library = test_support::temp_path("not_a_library");
    test_support::write_file(not_a_library, "just text");
    // Every run, successful or not, must begin its standard output with this line.
    const std::string own = std::string("import_clip ") + FFMPEG_IMPORT_RELEASE_VERSION_TEXT;
    struct Case {
        std::vector<std::string> library;
        int exit_code;
        const char* out;  // besides our own version
        const char* err;
    };
    const Case cases[] = {
        // PluginInfo.version stays "1.0" whatever the release.
        {{}, 0, "plug-in Video (ffmpeg) 1.0 (zul.ffmpeg_import, api_version 5) from ", ""},
        {{"--library", not_a_library}, 1, "", "cannot load the plug-in library"},
        {{"--library", host_test::library_beside_tests("broken_plugin_api_version")}, 1, "",
         "api_version 4, kind 6 (expected 40, 5, 6)"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {host_test::program_beside_tests("import_clip"), "--version"};
        args.insert(args.end(), c.library.begin(), c.library.end());
        ProgramResult run = host_test::run_program(args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        // rfind(own, 0) == 0 holds only when the output starts with own.
        EXPECT_EQ(run.out.rfind(own, 0), 0u) << "first line: " << run.out;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        // When the library fails to load, nothing about a plug-in may be printed after
        // import_clip's own line.
        if (c.exit_code != 0) {
            EXPECT_EQ(run.out.find("plug-in"), std::string::npos) << run.out;
        }
    }
}

}  // namespace
