#pragma once

#include <cstdio>

namespace import_clip {

// True when `stream` is a terminal (a console on Windows).
bool is_terminal(std::FILE* stream);

// Binary mode, so Windows does not turn byte 10 of a frame into 13 10.
void use_binary_mode(std::FILE* stream);

}  // namespace import_clip
