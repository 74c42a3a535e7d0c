#pragma once

#include <string>

namespace test_support {

// A fresh, empty folder for this test process (removed at exit).
std::string temp_dir();

// A new file path inside temp_dir(), unique within the process.
std::string temp_path(const std::string& stem);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& contents);

}  // namespace test_support
