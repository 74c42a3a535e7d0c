// Fuzzes ReadFrame over a real pipe: each input picks a frame size, a
// stride (larger than a row, overlapping rows, zero or negative), a stream
// of so many whole frames plus a cut, how the decoder writes it (all at
// once or in small pieces), whether it exits cleanly, with an error or
// dies, and where a wrongly sized buffer is passed in between. The fake decoder, started through
// Begin, writes that stream.
//
// The host's pixel memory is one heap block spanning exactly the rows, so
// AddressSanitizer sees any byte written outside it; after every call the
// block must equal a model of the host's memory: the stream's bytes copied
// row by row where the rows are, and the marker everywhere else, in the
// gaps of padded rows too, whose bytes go through the session's own block
// (in this build, as on Windows).
// (Bottom-up rows with no gap are read in blocks that are put in order
// afterwards: after a cut only the rows that came whole, and the cut row's
// first bytes, have a known place; the rest of that frame's rows may hold
// anything.) The fuzz build makes both kinds of block tiny, so that frames
// of a few rows span several of them. Each
// status must be the one the bytes dictate: 0 while a whole frame is left,
// 4 at the end between frames, 6 once for a stream that stops inside one,
// 7 for the wrong buffer (which consumes nothing).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "tests/fuzz/byte_reader.h"
#include "tools/fake_decoder/frame_pattern.h"

namespace {

constexpr std::uint8_t kMarker = 0xEE;
constexpr char kTruncated[] = "the stream ended mid-frame - ffmpeg likely failed";
constexpr char kDecoderFailed[] = "ffmpeg failed - the clip could not be read to its end";
constexpr char kSizeMismatch[] = "frame buffer isn't the size Begin was given";
constexpr char kMark[] = "bad host api";

[[noreturn]] void fail(const char* what, long detail) {
    std::fprintf(stderr, "read frame: %s (%ld)\n", what, detail);
    std::abort();
}

void check(bool ok, const char* what, long detail = 0) {
    if (!ok) fail(what, detail);
}

// The fake decoder beside this program, and a folder for its scenario.
struct Setup {
    std::string decoder;
    std::string scenario;
    Setup() {
        decoder = (std::filesystem::canonical("/proc/self/exe").parent_path() / "fake_decoder").string();
        char folder[] = "/tmp/ffmpeg_import_fuzz_XXXXXX";
        if (mkdtemp(folder) == nullptr) fail("no temporary folder", 0);
        scenario = std::string(folder) + "/scenario.txt";
    }
    ~Setup() {
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(scenario).parent_path(), ignored);
    }
};

const Setup& setup() {
    static const Setup instance;
    return instance;
}

// The host's memory for a height x row_bytes frame at `stride`: one block
// from the lowest row to the end of the highest.
struct HostMemory {
    std::vector<std::uint8_t> model;
    std::vector<bool> any;  // bytes whose value is not dictated
    std::unique_ptr<std::uint8_t[]> block;
    std::ptrdiff_t top_row = 0;  // offset of row 0 within the block
    std::ptrdiff_t stride = 0;
    std::size_t row_bytes = 0;

    HostMemory(int height, std::size_t row_bytes_, std::ptrdiff_t stride_) : stride(stride_), row_bytes(row_bytes_) {
        const std::ptrdiff_t last = stride * (height - 1);
        top_row = std::max<std::ptrdiff_t>(0, -last);
        const std::size_t size = static_cast<std::size_t>(std::abs(last)) + row_bytes;
        block.reset(new std::uint8_t[size]);
        std::memset(block.get(), kMarker, size);
        model.assign(size, kMarker);
        any.assign(size, false);
    }
    std::uint8_t* pixels() { return block.get() + top_row; }
    // What the host's memory should hold once `bytes` of frame `index`
    // have arrived.
    void receive(unsigned seed, unsigned index, std::size_t bytes) {
        for (std::size_t i = 0; i < bytes; ++i) {
            const std::size_t row = i / row_bytes;
            const std::ptrdiff_t at = top_row + stride * static_cast<std::ptrdiff_t>(row) +
                                      static_cast<std::ptrdiff_t>(i % row_bytes);
            model[static_cast<std::size_t>(at)] = fake_decoder::pattern_byte(seed, index, i);
        }
    }
    // Once `bytes` of frame `index` have arrived and the stream was cut
    // there, in a bottom-up frame read by blocks: the rows that did not
    // arrive whole may hold anything.
    void receive_cut_by_blocks(unsigned seed, unsigned index, std::size_t bytes, int height) {
        for (int row = static_cast<int>(bytes / row_bytes); row < height; ++row)
            for (std::size_t i = 0; i < row_bytes; ++i)
                any[static_cast<std::size_t>(top_row + stride * row) + i] = true;
        receive(seed, index, bytes);
        for (std::size_t i = bytes - bytes % row_bytes; i < bytes; ++i)  // the cut row's first bytes are known
            any[static_cast<std::size_t>(top_row + stride * static_cast<std::ptrdiff_t>(i / row_bytes)) + i % row_bytes] =
                false;
    }
    bool as_modelled() const {
        for (std::size_t i = 0; i < model.size(); ++i)
            if (!any[i] && block[i] != model[i]) return false;
        return true;
    }
};

// How the decoder ends once it has written the stream.
enum class Ending { exit_0, exit_1, killed };

void write_scenario(const std::string& path, long frames, long cut, unsigned seed, long chunk, Ending ending) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) fail("cannot write the scenario", 0);
    std::fprintf(file, "frames %ld\ncut %ld\nseed %u\nchunk %ld\n%s", frames, cut, seed, chunk,
                 ending == Ending::killed ? "crash\n" : ending == Ending::exit_0 ? "exit 0\n" : "exit 1\n");
    std::fclose(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::ByteReader input(data, size);
    const int width = 1 + input.take<std::uint8_t>() % 24;
    const int height = 1 + input.take<std::uint8_t>() % 6;
    const std::uint8_t stride_choice = input.take<std::uint8_t>();
    const long whole_frames = input.take<std::uint8_t>() % 4;
    const std::uint16_t cut_choice = input.take<std::uint16_t>();
    const long chunk = input.take<std::uint8_t>();
    const std::uint8_t flags = input.take<std::uint8_t>();
    const unsigned seed = input.take<std::uint8_t>();
    const std::uint8_t wrong_call = input.take<std::uint8_t>();

    const std::size_t row_bytes = static_cast<std::size_t>(width) * 4;
    const std::size_t frame_bytes = row_bytes * static_cast<std::size_t>(height);
    // Rows apart by a row plus -8..23 bytes (overlapping when negative,
    // padded and read through a block when positive), top-down or
    // bottom-up, bottom-up with no gap (a DIB's layout, read by blocks), or
    // all on one row (stride 0).
    const bool packed_bottom_up = (stride_choice >> 5) == 6;
    const std::ptrdiff_t pad = packed_bottom_up ? 0 : (stride_choice & 0x1F) - 8;
    const int direction = (stride_choice >> 5) < 4 ? 1 : (stride_choice >> 5) < 7 ? -1 : 0;
    const std::ptrdiff_t stride = direction * (static_cast<std::ptrdiff_t>(row_bytes) + pad);
    const long cut = static_cast<long>(cut_choice % (frame_bytes + 1));  // cut == frame: one more whole frame
    const Ending ending = (flags & 1) != 0 ? Ending::killed : (flags & 4) != 0 ? Ending::exit_0 : Ending::exit_1;

    write_scenario(setup().scenario, whole_frames, cut, seed, chunk, ending);
    ParamValue values[2] = {};
    std::strncpy(values[1].text, setup().decoder.c_str(), sizeof values[1].text - 1);
    const ImporterTable* importer = FovraPluginGetTable(KIND_VIDEO_IMPORT);
    Session* session = nullptr;
    check(importer->Begin(setup().scenario.c_str(), width, height, 0.0f, values, 2, &session) == 0, "Begin failed");

    HostMemory host(height, row_bytes, stride);
    FrameBuffer frame{host.pixels(), width, height, static_cast<std::int32_t>(stride), 0};
    const std::size_t stream_bytes = static_cast<std::size_t>(whole_frames) * frame_bytes + static_cast<std::size_t>(cut);
    std::size_t consumed = 0;
    const int calls = static_cast<int>(whole_frames) + 3;
    const int wrong_at = (flags & 2) != 0 ? wrong_call % calls : -1;
    StatusCode end_status = 0;  // once the stream is over: the answer every read must give
    const char* end_text = kMark;

    for (int call = 0; call < calls; ++call) {
        FovraPluginInit(nullptr);  // points the last error at a known text
        if (call == wrong_at) {
            const bool narrower = (wrong_call & 0x80) != 0 && width > 1;
            std::vector<std::uint8_t> other(frame_bytes + row_bytes, kMarker);
            FrameBuffer wrong{other.data(), narrower ? width - 1 : width, narrower ? height : height + 1,
                                   static_cast<std::int32_t>(row_bytes), 0};
            check(importer->ReadFrame(session, &wrong) == 7, "a wrongly sized buffer was not refused", call);
            check(std::strcmp(FovraPluginLastError(), kSizeMismatch) == 0, "wrong text for a size mismatch");
            check(std::all_of(other.begin(), other.end(), [](std::uint8_t b) { return b == kMarker; }),
                  "a refused buffer was written");
            continue;
        }
        const std::size_t left = stream_bytes - consumed;
        const unsigned index = static_cast<unsigned>(consumed / frame_bytes);
        const StatusCode status = importer->ReadFrame(session, &frame);
        if (left >= frame_bytes) {
            check(status == 0, "a whole frame was not delivered", status);
            host.receive(seed, index, frame_bytes);
            consumed += frame_bytes;
            check(std::strcmp(FovraPluginLastError(), kMark) == 0, "a frame changed the last error");
        } else if (end_status != 0) {
            check(status == end_status, "a later read changed the answer at the end", status);
            check(std::strcmp(FovraPluginLastError(), end_text) == 0, "a later read changed the text at the end");
        } else if (left == 0) {
            end_status = ending == Ending::exit_0 ? 4 : 6;
            end_text = ending == Ending::exit_0 ? kMark : kDecoderFailed;
            check(status == end_status, "the end between frames does not follow the decoder's exit", status);
            check(std::strcmp(FovraPluginLastError(), end_text) == 0, "wrong text at the end between frames");
        } else {
            end_status = 6;
            end_text = kTruncated;
            check(status == 6, "a cut frame was not reported as truncated", status);
            check(std::strcmp(FovraPluginLastError(), kTruncated) == 0, "wrong text for a truncated frame");
            if (stride == -static_cast<std::ptrdiff_t>(row_bytes))
                host.receive_cut_by_blocks(seed, index, left, height);
            else
                host.receive(seed, index, left);
            consumed = stream_bytes;
        }
        check(host.as_modelled(), "the host's memory is not as the stream dictates", call);
    }
    importer->End(session);
    return 0;
}
