// Progress while a clip imports (only when standard error is a terminal, so
// logs and pipes stay clean) and the one-line summary at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

namespace import_clip {

class Progress {
public:
    // Shows a running line on `out` only if `live` is true.
    Progress(std::FILE* out, bool live);

    // Counts one frame of `bytes`; redraws the line a few times a second.
    void frame(std::uint64_t bytes);

    // Clears the running line, so the next message starts on a clean line.
    void clear();

    long frames() const { return frames_; }
    double seconds() const;

    // "120 frames, 2.41 s, 49.8 frames/s, 44.1 MB/s" (1 MB = 10^6 bytes).
    std::string summary() const;

private:
    using Clock = std::chrono::steady_clock;
    std::FILE* out_;
    bool live_;
    bool line_shown_ = false;
    long frames_ = 0;
    std::uint64_t bytes_ = 0;
    Clock::time_point started_;
    Clock::time_point last_drawn_;
};

}  // namespace import_clip
