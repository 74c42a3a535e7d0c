#include "reference_host/progress.h"

namespace import_clip {

namespace {
constexpr auto kRedrawInterval = std::chrono::milliseconds(200);
}

Progress::Progress(std::FILE* out, bool live)
    : out_(out), live_(live), started_(Clock::now()), last_drawn_(started_) {}

double Progress::seconds() const { return std::chrono::duration<double>(Clock::now() - started_).count(); }

void Progress::frame(std::uint64_t bytes) {
    ++frames_;
    bytes_ += bytes;
    if (!live_) return;
    const Clock::time_point now = Clock::now();
    if (now - last_drawn_ < kRedrawInterval) return;
    last_drawn_ = now;
    const double elapsed = seconds();
    std::fprintf(out_, "\r%ld frames  %.1f frames/s  %.1f s   ", frames_, elapsed > 0 ? frames_ / elapsed : 0.0,
                 elapsed);
    std::fflush(out_);
    line_shown_ = true;
}

void Progress::clear() {
    if (!line_shown_) return;
    std::fprintf(out_, "\r%50s\r", "");
    std::fflush(out_);
    line_shown_ = false;
}

std::string Progress::summary() const {
    const double elapsed = seconds();
    const double rate = elapsed > 0 ? frames_ / elapsed : 0.0;
    const double megabytes = elapsed > 0 ? static_cast<double>(bytes_) / 1e6 / elapsed : 0.0;
    char line[160];
    std::snprintf(line, sizeof line, "%ld frames, %.2f s, %.1f frames/s, %.1f MB/s", frames_, elapsed, rate,
                  megabytes);
    return line;
}

}  // namespace import_clip
