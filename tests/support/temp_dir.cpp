#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#define getpid _getpid
#else
#include <unistd.h>
#endif

namespace test_support {
namespace fs = std::filesystem;

namespace {
#ifdef _WIN32
// Removes `folder` and all in it through \\?\ paths, which reach files
// past MAX_PATH (temp_path_of_length makes them), where the runtime's
// directory walk stops at MAX_PATH.
void remove_tree(const std::wstring& folder) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
                remove_tree(path);
            } else {
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    RemoveDirectoryW(folder.c_str());
}
void remove_all_of(const fs::path& folder) { remove_tree(L"\\\\?\\" + fs::absolute(folder).wstring()); }
#else
void remove_all_of(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}
#endif

struct TempRoot {
    fs::path path;
    TempRoot() {
        path = fs::temp_directory_path() / ("ffmpeg_import_test_" + std::to_string(getpid()));
        remove_all_of(path);
        fs::create_directories(path);
    }
    ~TempRoot() { remove_all_of(path); }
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

std::string temp_path_of_length(std::size_t length, const std::string& extension) {
    const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
    std::string folder = temp_path("long");
    while (length > folder.size() + separator.size() + extension.size() + 200)
        folder += separator + std::string(150, 'd');
    fs::create_directories(folder);
    const std::size_t used = folder.size() + separator.size() + extension.size();
    return length > used ? folder + separator + std::string(length - used, 'c') + extension : std::string();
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
