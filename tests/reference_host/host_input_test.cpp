// What import_clip makes of its command line, the clip's extension and the
// plug-in's settings, before any decoder runs.
#include <gtest/gtest.h>

#include <cstring>

#include "abi/plugin_abi.h"
#include "reference_host/extension_match.h"
#include "reference_host/host_options.h"
#include "reference_host/settings_layout.h"

namespace {

using import_clip::HostOptions;

// Puts a program name in front as argv[0], as main would receive it, since parse_options reads the
// list the way a real command line arrives. The char pointers point into the by-value copy `args`,
// which outlives the call.
bool parse(std::vector<std::string> args, HostOptions* options, std::string* error) {
    args.insert(args.begin(), "import_clip");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    return import_clip::parse_options(static_cast<int>(argv.size()), argv.data(), options, error);
}

// Each case must fail, and its error must contain the message as a substring, so "bad --size"
// matches whatever follows that prefix.
TEST(HostOptions, RefusesBadValues) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The --size cases refuse a zero side, a missing or third dimension, a sign, a side of 8193
    // and a space inside the value. The last cases cover a missing value, an unknown option, no
    // clip, two clips, and --sheet with --no-sheet.
    const Case cases[] = {
        {{"--size", "0x360", "a.mp4"}, "bad --size 0x360"},
        {{"--size", "640", "a.mp4"}, "bad --size 640"},
        {{"--size", "640x360x2", "a.mp4"}, "bad --size"},
        {{"--size", "-640x360", "a.mp4"}, "bad --size"},
        {{"--size", "8193x10", "a.mp4"}, "bad --size"},
        {{"--size", "640x 360", "a.mp4"}, "bad --size"},
        {{"--fps", "-1", "a.mp4"}, "bad --fps"},
        {{"--fps", "1/0", "a.mp4"}, "bad --fps"},
        {{"--fps", "nan", "a.mp4"}, "bad --fps"},
        {{"--grid", "0x3", "a.mp4"}, "bad --grid"},
        {{"--every", "0", "a.mp4"}, "bad --every"},
        {{"--set", "=1", "a.mp4"}, "bad --set"},
        {{"--size"}, "--size needs a value"},
        {{"--bogus", "a.mp4"}, "unknown option --bogus"},
        {{}, "no clip given"},
        {{"--size", "64x48"}, "no clip given"},
        {{"a.mp4", "b.mp4"}, "more than one clip"},
        {{"--sheet", "s.png", "--no-sheet", "a.mp4"}, "contradict"},
    };
    // Fresh options and a fresh error for each case, so that one case's partial parse cannot
    // affect the next.
    for (const Case& c : cases) {
        HostOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.args, &options, &error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// --list, --version and --help each succeed without a clip, and an option after them, here
// --library, is still read.
TEST(HostOptions, ListAndVersionNeedNoClip) {
    for (const char* option : {"--list", "--version", "--help"}) {
        HostOptions options;
        std::string error;
        EXPECT_TRUE(parse({option, "--library", "plugin.so"}, &options, &error)) << option << ": " << error;
        EXPECT_EQ(options.library, "plugin.so") << option;
    }
    // --version alone sets only its own flag, not list.
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse({"--version"}, &options, &error)) << error;
    EXPECT_TRUE(options.version);
    EXPECT_FALSE(options.list);
}

// With only a clip, the size is 640x360 and fps is 0. The sheet is on, named from the clip's file
// name with its directory and extension dropped: "clips/Holiday.MOV" gives "Holiday.sheet.png".
TEST(HostOptions, ReadsValuesAndDefaults) {
    HostOptions options;
    std::string error;
    ASSERT_TRUE(parse({"clips/Holiday.MOV"}, &options, &error)) << error;
    EXPECT_EQ(options.width, 640);
    EXPECT_EQ(options.height, 360);
    EXPECT_EQ(options.fps, 0.0f);
    EXPECT_TRUE(options.sheet);
    EXPECT_EQ(options.sheet_path, "Holiday.sheet.png");

    options = HostOptions{};
    // The size separator may be an upper-case X, and fps may be a ratio: 30000/1001 is about
    // 29.97.
    ASSERT_TRUE(parse({"--size", "320X240", "--fps", "30000/1001", "--start", "1.5", "--ffmpeg", "C:\\ff\\ffmpeg.exe",
                       "--raw", "x.mkv"},
                      &options, &error))
        << error;
    EXPECT_EQ(options.width, 320);
    EXPECT_EQ(options.height, 240);
    EXPECT_FLOAT_EQ(options.fps, 30000.0f / 1001.0f);
    // Raw output is for piping: no sheet file unless one is named.
    EXPECT_FALSE(options.sheet);
    // --start and --ffmpeg become plug-in settings in the order given, and --ffmpeg is stored
    // under the key host.ffmpeg.
    ASSERT_EQ(options.settings.size(), 2u);
    EXPECT_EQ(options.settings[0], std::make_pair(std::string("start"), std::string("1.5")));
    EXPECT_EQ(options.settings[1], std::make_pair(std::string("host.ffmpeg"), std::string("C:\\ff\\ffmpeg.exe")));
}

// Only the part after the last '/' or '\' counts, and its extension is compared to the list
// without regard to case. So "dir.mp4/clip" is not listed, and neither "a." nor "" has an
// extension.
TEST(ExtensionMatch, IgnoresCaseAndLooksOnlyAtTheFileName) {
    const char* list = "mp4;mkv;mov;avi;webm;gif";
    struct Case {
        const char* clip;
        bool listed;
    };
    const Case cases[] = {
        {"a.mp4", true},           {"A.MP4", true},        {"C:\\Clips\\x.WebM", true}, {"/v/clip.Gif", true},
        {"a.mp4.txt", false},      {"a.mp", false},        {"a.mp44", false},           {"mp4", false},
        {"dir.mp4/clip", false},   {"dir.mkv\\clip", false}, {"a.", false},             {"", false},
    };
    for (const Case& c : cases) EXPECT_EQ(import_clip::extension_listed(c.clip, list), c.listed) << c.clip;
}

// The plug-in's own descriptors, as a host gets them.
const ImporterTable& importer() { return *FovraPluginGetTable(KIND_VIDEO_IMPORT); }

// With no values given, each parameter gets its default at the byte offset the plug-in reads.
// memcpy reads the double because that offset need not be aligned for it.
TEST(SettingsLayout, PutsValuesWhereThePluginReadsThem) {
    std::vector<ParamValue> values;
    std::string error;
    ASSERT_TRUE(import_clip::lay_out_settings(importer().GetParams(), importer().GetParamCount(), {}, &values, &error));
    ASSERT_EQ(values.size(), 2u);
    const char* bytes = reinterpret_cast<const char*>(values.data());
    double start;
    std::memcpy(&start, bytes + FOVRA_PARAM_START_OFFSET, sizeof start);
    EXPECT_EQ(start, 0.0);
    EXPECT_STREQ(bytes + FOVRA_PARAM_DECODER_OFFSET, "ffmpeg");

    // A 259-character path fits the decoder field whole; 260 characters are refused below.
    const std::string path(259, 'p');
    ASSERT_TRUE(import_clip::lay_out_settings(importer().GetParams(), importer().GetParamCount(),
                                              {{"start", "86400"}, {"host.ffmpeg", path}}, &values, &error))
        << error;
    bytes = reinterpret_cast<const char*>(values.data());
    std::memcpy(&start, bytes + FOVRA_PARAM_START_OFFSET, sizeof start);
    EXPECT_EQ(start, 86400.0);
    EXPECT_EQ(std::string(bytes + FOVRA_PARAM_DECODER_OFFSET), path);
}

TEST(SettingsLayout, RefusesValuesThatDoNotFit) {
    struct Case {
        const char* key;
        std::string value;
        const char* message;
    };
    // start must parse fully as a number within 0 to 86400. A comma, "nan" or an empty value fails
    // as not a number, and an unknown key names the missing setting.
    const Case cases[] = {
        {"start", "-0.5", "expected a number from 0 to 86400"},
        {"start", "86400.5", "expected a number from 0 to 86400"},
        {"start", "1,5", "expected a number"},
        {"start", "nan", "expected a number"},
        {"start", "", "expected a number"},
        // A cut path would name another program.
        {"host.ffmpeg", std::string(260, 'p'), "longer than 259 characters"},
        {"speed", "2", "no setting \"speed\""},
    };
    // The bad value is the only setting passed, so the error comes from that value alone.
    for (const Case& c : cases) {
        std::vector<ParamValue> values;
        std::string error;
        EXPECT_FALSE(import_clip::lay_out_settings(importer().GetParams(), importer().GetParamCount(),
                                                   {{c.key, c.value}}, &values, &error))
            << c.key << "=" << c.value;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace
