// CPU time and context switches of this process (RUSAGE_SELF) or of its
// reaped children (RUSAGE_CHILDREN), to show where an import's time goes:
// in the decoder or in the importing process.
#pragma once

#include <sys/resource.h>

#include <cstdio>
#include <cstring>

namespace bench {

struct Usage {
    double cpu_seconds;
    long context_switches;  // voluntary (blocked) and involuntary (preempted)
    long peak_rss_kib;
};

inline Usage usage_of(int who) {
    rusage usage{};
    getrusage(who, &usage);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return {seconds(usage.ru_utime) + seconds(usage.ru_stime), usage.ru_nvcsw + usage.ru_nivcsw,
            usage.ru_maxrss};
}

// The peak resident set of this process image. ru_maxrss of RUSAGE_SELF
// would carry over the high-water mark of whatever process exec'd us (the
// Python orchestrator), so read the kernel's per-image VmHWM instead.
inline long own_peak_rss_kib() {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (status == nullptr) return -1;
    char line[256];
    long kib = -1;
    while (std::fgets(line, sizeof line, status) != nullptr) {
        if (std::strncmp(line, "VmHWM:", 6) == 0) std::sscanf(line + 6, "%ld", &kib);
    }
    std::fclose(status);
    return kib;
}

// The JSON fields shared by the native candidates, without braces.
inline void print_usage_fields() {
    const Usage importer = usage_of(RUSAGE_SELF);
    const Usage decoder = usage_of(RUSAGE_CHILDREN);
    std::printf("\"importer_cpu_seconds\": %.6f, \"decoder_cpu_seconds\": %.6f, "
                "\"importer_context_switches\": %ld, \"decoder_context_switches\": %ld, "
                "\"peak_rss_kib\": %ld, \"decoder_peak_rss_kib\": %ld",
                importer.cpu_seconds, decoder.cpu_seconds, importer.context_switches,
                decoder.context_switches, own_peak_rss_kib(), decoder.peak_rss_kib);
}

}  // namespace bench
