#include "tests/real_ffmpeg/decoder_program.h"

#include <filesystem>

#include "tests/reference_host/program_run.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace real_ffmpeg {
namespace fs = std::filesystem;

std::string decoder_program() {
    // The build passes a path with forward slashes; Windows wants its own.
    return fs::path(FFMPEG_IMPORT_TEST_FFMPEG).make_preferred().string();
}

DecoderRun run_decoder(const std::string& program, const std::vector<std::string>& args) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    host_test::ProgramResult result = host_test::run_program(argv);
    return {result.exit_code, result.out, result.err, result.peak_memory_bytes};
}

#ifdef _WIN32
namespace {
std::wstring wide(const std::string& utf8) {
    std::wstring text(utf8.size(), L'\0');
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(),
                                     static_cast<int>(text.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The ANSI form of `text`, or "" when a letter has no place in the code page.
std::string ansi(const std::wstring& text) {
    std::string narrow(text.size() * 2, '\0');
    BOOL lossy = FALSE;
    int length = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data(), static_cast<int>(text.size()),
                                     narrow.data(), static_cast<int>(narrow.size()), nullptr, &lossy);
    if (length == 0 || lossy) return "";
    narrow.resize(static_cast<std::size_t>(length));
    return narrow;
}
}  // namespace

std::string copy_as(const std::string& from, const std::string& folder, const std::string& utf8_name) {
    // Made through the wide API, so the file really carries those letters
    // whatever the ANSI code page; the narrow path must then find it.
    const fs::path target = fs::path(wide(folder)) / wide(utf8_name);
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return ansi(target.wstring());
}
#else
std::string copy_as(const std::string& from, const std::string& folder, const std::string& utf8_name) {
    const fs::path target = fs::path(folder) / utf8_name;
    fs::copy_file(from, target, fs::copy_options::overwrite_existing);
    return target.string();
}
#endif

}  // namespace real_ffmpeg
