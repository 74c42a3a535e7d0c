// The real FFmpeg that the tests drive, on either target, and the few
// things about running it and naming files that differ between them.
#pragma once

#include <string>
#include <vector>

namespace real_ffmpeg {

// The decoder's full path: Debian's ffmpeg natively, the Windows
// ffmpeg.exe under Wine (both set by the build).
std::string decoder_program();

// Runs the decoder with `args` (no shell), standard output into a file.
struct DecoderRun {
    int exit_code = -1;
    std::string out;  // what it wrote on standard output
    std::string err;
    long long peak_memory_bytes = 0;  // its largest resident set; 0 when the system does not tell
};
DecoderRun run_decoder(const std::string& program, const std::vector<std::string>& args);

// Copies `from` to a new file in `folder` whose name is `utf8_name`, and
// returns the new path as a host passes it to the plug-in: in the ANSI code
// page on Windows (where CreateProcessA carries it to the decoder), UTF-8
// elsewhere. Empty when the name cannot be written that way.
std::string copy_as(const std::string& from, const std::string& folder, const std::string& utf8_name);

}  // namespace real_ffmpeg
