#include "tests/support/fake_decoder_run.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.h"
#include "tools/fake_decoder/frame_pattern.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace test_support {

namespace {
constexpr std::uint8_t kFill = 0xEE;

std::filesystem::path own_folder() {
#ifdef _WIN32
    char path[MAX_PATH];
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    return std::filesystem::path(path).parent_path();
#else
    return std::filesystem::canonical("/proc/self/exe").parent_path();
#endif
}
}  // namespace

std::string fake_decoder_path() {
#ifdef _WIN32
    return (own_folder() / "fake_decoder.exe").string();
#else
    return (own_folder() / "fake_decoder").string();
#endif
}

std::string scenario(const std::string& text) {
    std::string path = temp_path("scenario") + ".txt";
    write_file(path, text);
    return path;
}

Session* begin_scenario(const std::string& script, int width, int height) {
    Settings settings(fake_decoder_path());
    Session* session = nullptr;
    EXPECT_EQ(FovraPluginGetTable(KIND_VIDEO_IMPORT)
                  ->Begin(scenario(script).c_str(), width, height, 0.0f, settings.values, 2, &session),
              STATUS_OK)
        << FovraPluginLastError();
    return session;
}

Settings::Settings(const std::string& decoder, double start) {
    std::memset(values, 0, sizeof values);
    values[0].kind = PARAM_NUMBER;
    values[0].number = start;
    values[1].kind = PARAM_PATH;
    std::strncpy(values[1].text, decoder.c_str(), sizeof values[1].text - 1);
}

Frame::Frame(int width, int height, int stride) {
    int row_bytes = width * 4;
    if (stride == 0) stride = row_bytes;
    int span = stride < 0 ? -stride : stride;
    memory.assign(static_cast<std::size_t>(span) * height + 64, kFill);
    buffer.width = width;
    buffer.height = height;
    buffer.stride = stride;
    // 32 guard bytes before the first row in memory; bottom-up buffers start
    // at the last row in memory.
    std::uint8_t* base = memory.data() + 32;
    buffer.pixels = stride >= 0 ? base : base + static_cast<std::size_t>(span) * (height - 1);
}

bool Frame::holds_pattern(unsigned seed, unsigned frame_index) const {
    // Pixel by pixel, one hash each: frames of megabytes are checked under
    // valgrind too.
    const std::uint32_t key = fake_decoder::pattern_key(seed, frame_index);
    std::uint32_t pixel = 0;
    for (int r = 0; r < buffer.height; ++r)
        for (int x = 0; x < buffer.width; ++x, ++pixel) {
            const std::uint32_t value = fake_decoder::pattern_pixel(key, pixel);
            for (int b = 0; b < 4; ++b)
                if (row(r)[4 * x + b] != static_cast<std::uint8_t>(value >> (8 * b))) return false;
        }
    return true;
}

bool Frame::gaps_untouched() const {
    std::vector<bool> in_row(memory.size(), false);
    const std::size_t row_bytes = static_cast<std::size_t>(buffer.width) * 4;
    for (int r = 0; r < buffer.height; ++r) {
        std::size_t start = static_cast<std::size_t>(row(r) - memory.data());
        for (std::size_t i = 0; i < row_bytes; ++i) in_row[start + i] = true;
    }
    for (std::size_t i = 0; i < memory.size(); ++i)
        if (!in_row[i] && memory[i] != kFill) return false;
    return true;
}

void expect_whole_frames_then_clean_end(Session* session, Frame& frame, unsigned seed, unsigned frames) {
    const ImporterTable& importer = *FovraPluginGetTable(KIND_VIDEO_IMPORT);
    for (unsigned i = 0; i < frames; ++i) {
        const StatusCode status = importer.ReadFrame(session, &frame.buffer);
        EXPECT_EQ(status, STATUS_OK) << "frame " << i << ": " << FovraPluginLastError();
        if (status != STATUS_OK) return;
        EXPECT_TRUE(frame.holds_pattern(seed, i)) << "frame " << i;
        EXPECT_TRUE(frame.gaps_untouched()) << "frame " << i;
    }
    EXPECT_EQ(importer.ReadFrame(session, &frame.buffer), STATUS_END_OF_STREAM);
    if (frames > 0) {
        EXPECT_TRUE(frame.holds_pattern(seed, frames - 1)) << "the clean end wrote into the frame";
    }
    EXPECT_TRUE(frame.gaps_untouched()) << "the clean end wrote outside the rows";
}

}  // namespace test_support
