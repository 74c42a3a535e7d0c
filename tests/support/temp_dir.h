#pragma once

#include <cstddef>
#include <string>

namespace test_support {

// A fresh, empty folder for this test process (removed at exit).
std::string temp_dir();

// A new file path inside temp_dir(), unique within the process.
std::string temp_path(const std::string& stem);

// A new file path inside temp_dir() of exactly `length` bytes, ending in
// `extension`, its folders made (each name well under a file system's
// 255): for paths far longer than Windows' MAX_PATH.
std::string temp_path_of_length(std::size_t length, const std::string& extension);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace test_support
