#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace test_support {
namespace fs = std::filesystem;

namespace {
struct TempRoot {
    fs::path path;
    TempRoot() {
        path = fs::temp_directory_path() / ("ffmpeg_import_test_" + std::to_string(getpid()));
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempRoot() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
};
}  // namespace

std::string temp_dir() {
    static TempRoot root;
    return root.path.string();
}

std::string temp_path(const std::string& stem) {
    static std::atomic<int> counter{0};
    return (fs::path(temp_dir()) / (stem + "_" + std::to_string(counter++))).string();
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

}  // namespace test_support
