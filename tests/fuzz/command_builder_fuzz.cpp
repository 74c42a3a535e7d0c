// Fuzzes the decoder command builder with arbitrary sizes, rates, start
// values, counts, setting bytes (a decoder text at byte 300 with no NUL
// among them), clip paths, and what a clip's header may ask for (a GIF's
// square pixels, a libvpx decoder, the conversion of a colour as the header
// says it or with defaults, one of several video tracks).
//
// The path and the setting values are heap blocks of exactly the size a
// host would hand over, so AddressSanitizer sees any read past them; the
// command is a heap block of its own, so it sees any write past it, and
// every text field is pre-filled with a marker that must survive beyond the
// field's terminating NUL. Every accepted command is compared with one
// formatted here, independently, from the rules: the same text, the same
// tokens in the same order, the path and the executable byte for byte.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "importer/command/decoder_command.h"
#include "tests/fuzz/byte_reader.h"

namespace {

using ffmpeg_import::build_decoder_command;
using ffmpeg_import::CommandResult;
using ffmpeg_import::DecoderCommand;
using ffmpeg_import::DecoderRequest;

constexpr std::uint8_t kMarker = 0xA5;
constexpr std::size_t kElementBytes = sizeof(ParamValue);

[[noreturn]] void fail(const char* what, const std::string& detail = "") {
    std::fprintf(stderr, "command builder: %s\n%s\n", what, detail.c_str());
    std::abort();
}

void check(bool ok, const char* what, const std::string& detail = "") {
    if (!ok) fail(what, detail);
}

std::string printf_fixed(double value, int decimals) {
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The command as the rules define it.
struct Expected {
    bool accepted;
    std::string executable;
    std::string text;
    std::vector<std::string> tokens;
};

// Whether zimg converts from a code point: any other says nothing.
bool in(int value, std::initializer_list<int> set) {
    for (int member : set)
        if (member == value) return true;
    return false;
}

// The colour's conversion as the rules define it: empty for none, else the
// crop of an odd column or row (a side under the chroma's first repeated
// up to it, the range kept where the header says full), the zscale that
// fits and converts (and for HDR the roll-off), then a comma. zscale is told each code point zimg
// takes, and the range, as the header gives them; what the header leaves
// unsaid is left to the frames, or with defaults is BT.2020's.
std::string expected_conversion(const ffmpeg_import::Colour& colour, bool defaults, const std::string& w,
                                const std::string& h) {
    const int t = colour.transfer;
    const bool hdr = t == 16 || t == 18;
    const bool sdr_transfer = t == 1 || t == 6 || t == 14 || t == 15 || t == 2;
    if (!hdr && !(colour.primaries == 9 && sdr_transfer)) return "";
    const bool transfer_said = in(t, {1, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 16, 18});
    const bool matrix_said = in(colour.matrix, {0, 1, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14});
    const bool primaries_said = in(colour.primaries, {1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 22});
    std::string input;
    if (transfer_said || defaults) input += ":tin=" + std::to_string(transfer_said ? t : 14);
    if (matrix_said || defaults) input += ":min=" + std::to_string(matrix_said ? colour.matrix : 9);
    if (primaries_said || defaults) input += ":pin=" + std::to_string(primaries_said ? colour.primaries : 9);
    if (colour.range == ffmpeg_import::Colour::Range::full) input += ":rin=1";
    if (colour.range == ffmpeg_import::Colour::Range::limited) input += ":rin=0";
    const bool full = colour.range == ffmpeg_import::Colour::Range::full;
    std::string conversion =
        std::string("setsar='sar*w/(w-mod(w,hsub)*gte(w,hsub))*(h-mod(h,vsub)*gte(h,vsub))/h',"
                    "scale=w='max(iw,hsub)':h='max(ih,vsub)':flags=neighbor") +
        (full ? ":in_range=full:out_range=full" : "") + ",crop=iw:ih," +
        "zscale=w='min(" + w + ",max(1,round(" + h + "*dar)))':h='min(" + h + ",max(1,round(" + w + "/dar)))'" +
        input + ":t=1:p=1:r=1";
    if (!hdr) return conversion + ",format=gbrp,";
    const std::string roll_off =
        "'st(0,pow(val/4095,2.4));if(lte(ld(0),.1015),val*1.94332,"
        "4095*pow(1.06368*(ld(0)-.047712)/(ld(0)+.012926),1/2.4))'";
    return conversion + ":npl=1000,format=gbrp12le,lutrgb=r=" + roll_off + ":g=" + roll_off + ":b=" + roll_off + ",";
}

Expected expected_command(const std::string& path, std::int32_t width, std::int32_t height, float fps,
                          const std::uint8_t* values, std::int32_t count, bool square_pixels,
                          const char* video_decoder, const ffmpeg_import::Colour& colour, bool defaults,
                          bool several_video_tracks, int video_stream) {
    Expected e{true, "ffmpeg", {}, {}};
    if (count >= 1 && values == nullptr) return {false, {}, {}, {}};
    float start = 0.0f;
    if (count >= 1) {
        double number;
        std::memcpy(&number, values + 8, sizeof number);
        start = static_cast<float>(number);
    }
    if (count >= 2) {
        const char* text = reinterpret_cast<const char*>(values + 300);
        const void* nul = std::memchr(text, 0, 260);
        if (nul == nullptr) return {false, {}, {}, {}};  // no NUL within its 260 bytes
        if (text[0] != '\0') e.executable = text;
    }
    const std::string w = std::to_string(width);
    const std::string h = std::to_string(height);
    std::string filter;
    if (fps > 0) filter = "fps=" + printf_fixed(static_cast<double>(fps), 5) + ",";
    // A colour's conversion with the fit from the display aspect, or that
    // fit alone (not for square pixels), then the square fit and the pad.
    const std::string conversion = expected_conversion(colour, defaults, w, h);
    filter += conversion;
    if (!square_pixels && conversion.empty())
        filter += "scale=w='if(eq(sar,1),iw,min(" + w + ",max(1,round(" + h + "*dar))))':h='if(eq(sar,1),ih,min(" +
                  h + ",max(1,round(" + w + "/dar))))',";
    filter += "scale=w='min(" + w + ",max(1,round(" + h + "*iw/ih)))':h='min(" + h + ",max(1,round(" + w +
              "*ih/iw)))',pad=" + w + ":" + h + ":(ow-iw)/2:(oh-ih)/2:color=black@0.0";
    const bool seeks = start > 0;
    const std::string seconds = printf_fixed(static_cast<double>(start), 3);
    // The stream decoded: its index among the video streams, none below 0.
    const std::string stream = std::to_string(video_stream > 0 ? video_stream : 0);
    const std::string decoder_option =
        video_decoder != nullptr ? " -c:v:" + stream + " " + video_decoder : std::string();

    // Several video tracks: the one shown named, as an output option.
    const std::string map_option = several_video_tracks ? " -map 0:V:" + stream : "";

    e.text = "\"" + e.executable + "\" -loglevel error" + (seeks ? " -ss " + seconds : "") + decoder_option +
             " -i \"" + path + "\"" + map_option + " -f rawvideo -pix_fmt rgba -vf \"" + filter + "\" -an -";
    e.tokens = {e.executable, "-loglevel", "error"};
    if (seeks) e.tokens.insert(e.tokens.end(), {"-ss", seconds});
    if (video_decoder != nullptr) e.tokens.insert(e.tokens.end(), {"-c:v:" + stream, video_decoder});
    e.tokens.insert(e.tokens.end(), {"-i", path});
    if (several_video_tracks) e.tokens.insert(e.tokens.end(), {"-map", "0:V:" + stream});
    e.tokens.insert(e.tokens.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "-vf", filter, "-an", "-"});
    // The command line holds at most 1399 characters; a longer one is refused.
    if (e.text.size() > 1399) e.accepted = false;
    return e;
}

// A text field: its text, then nothing but the marker up to its end (or
// the marker throughout, when the builder never touched it).
void check_field(const char* field, std::size_t capacity, const char* name) {
    const void* nul = std::memchr(field, 0, capacity);
    const std::size_t from = nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) + 1 : 0;
    for (std::size_t i = from; i < capacity; ++i)
        check(static_cast<std::uint8_t>(field[i]) == kMarker, "a field was written past its text", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader input(data, size);
    const std::uint8_t flags = input.take<std::uint8_t>();
    const std::int32_t width = input.take<std::int32_t>();
    const std::int32_t height = input.take<std::int32_t>();
    const float fps = input.take<float>();
    const std::int32_t count = input.take<std::int32_t>();

    // The host's array holds `count` elements; the builder may look at the
    // first two at most, so that is all that is allocated.
    const std::size_t elements = count <= 0 ? 0 : count == 1 ? 1 : 2;
    const bool values_missing = (flags & 1) != 0;
    std::unique_ptr<std::uint8_t[]> values;
    if (!values_missing) {
        values.reset(new std::uint8_t[elements * kElementBytes]);
        input.take_bytes(values.get(), elements * kElementBytes);
    }
    const std::vector<std::uint8_t> values_before(values.get(), values.get() + (values ? elements * kElementBytes : 0));

    // Mostly the code points that matter, sometimes any byte.
    auto code_point = [&input]() {
        const std::uint8_t raw = input.take<std::uint8_t>();
        constexpr std::uint8_t kCommon[] = {0, 1, 2, 3, 5, 6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 22};
        return (raw & 1) != 0 ? kCommon[(raw >> 1) % sizeof kCommon] : raw;
    };
    ffmpeg_import::Colour colour;
    if ((flags & 16) != 0) {
        colour.primaries = code_point();
        colour.transfer = code_point();
        colour.matrix = code_point();
        colour.range = static_cast<ffmpeg_import::Colour::Range>(input.take<std::uint8_t>() % 3);
    }

    // Which video stream, where there are several (the stream's index
    // before the path, so that the seeds without several keep their paths).
    const bool several_video_tracks = (flags & 32) != 0;
    const std::int32_t video_stream = several_video_tracks ? input.take<std::int32_t>() : 0;

    const std::string path_text(input.rest_as_text());
    std::unique_ptr<char[]> path(new char[path_text.size() + 1]);
    std::memcpy(path.get(), path_text.c_str(), path_text.size() + 1);

    const bool square_pixels = (flags & 2) != 0;
    const ffmpeg_import::AlphaCodec alphas[] = {ffmpeg_import::AlphaCodec::none, ffmpeg_import::AlphaCodec::vp8,
                                                ffmpeg_import::AlphaCodec::vp9, ffmpeg_import::AlphaCodec::none};
    const char* const decoders[] = {nullptr, "libvpx", "libvpx-vp9", nullptr};
    const ffmpeg_import::AlphaCodec alpha = alphas[(flags >> 2) & 3];
    const char* video_decoder = decoders[(flags >> 2) & 3];

    auto command = std::make_unique<DecoderCommand>();
    std::memset(static_cast<void*>(command.get()), kMarker, sizeof(DecoderCommand));
    const bool defaults = (flags & 64) != 0;
    const DecoderRequest request{path.get(),
                                 width,
                                 height,
                                 fps,
                                 reinterpret_cast<const ParamValue*>(values.get()),
                                 count,
                                 {square_pixels, alpha, colour, several_video_tracks, video_stream},
                                 defaults ? ffmpeg_import::ColourGaps::defaults : ffmpeg_import::ColourGaps::from_frames};
    const CommandResult result = build_decoder_command(request, command.get());
    const Expected expected = expected_command(path_text, width, height, fps, values.get(), count, square_pixels,
                                               video_decoder, colour, defaults, several_video_tracks,
                                               video_stream);

    check(std::memcmp(path.get(), path_text.c_str(), path_text.size() + 1) == 0, "the path was changed");
    check(values_before.empty() || std::memcmp(values.get(), values_before.data(), values_before.size()) == 0,
          "the setting values were changed");
    check_field(command->executable, sizeof command->executable, "executable");
    check_field(command->filter, sizeof command->filter, "filter");
    check_field(command->seek, sizeof command->seek, "seek");
    check_field(command->mapped_stream, sizeof command->mapped_stream, "mapped stream");
    check_field(command->decoder_option, sizeof command->decoder_option, "decoder option");
    check_field(command->path, sizeof command->path, "path");
    check_field(command->text, sizeof command->text, "text");
    check((result == CommandResult::ok) == expected.accepted,
          expected.accepted ? "a faithful command was refused" : "a command that cannot be run was accepted",
          expected.text);
    if (result != CommandResult::ok) return 0;

    check(command->text == expected.text, "the command line differs", command->text + std::string("\n") + expected.text);
    check(command->executable == expected.executable, "the executable differs");
    check(command->path == path_text, "the path's copy differs");
    check(command->argc == static_cast<int>(expected.tokens.size()), "the argument count differs");
    for (std::size_t i = 0; i < expected.tokens.size(); ++i)
        check(command->argv[i] != nullptr && command->argv[i] == expected.tokens[i], "an argument differs",
              expected.tokens[i]);
    check(command->argv[command->argc] == nullptr, "argv is not closed by a null");
    for (std::size_t i = static_cast<std::size_t>(command->argc) + 1; i < ffmpeg_import::kMaxArguments; ++i) {
        std::uint8_t entry[sizeof(const char*)];
        std::memcpy(entry, &command->argv[i], sizeof entry);
        for (std::uint8_t byte : entry) check(byte == kMarker, "argv was written past its closing null");
    }
    return 0;
}
