#include "importer/clip/bytes/clip_bytes.h"

#include <algorithm>
#include <cstring>

namespace ffmpeg_import {

std::size_t MemoryClip::read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept {
    if (offset >= size_) return 0;
    const std::size_t n = std::min<std::uint64_t>(size, size_ - offset);
    std::memcpy(into, bytes_ + offset, n);
    return n;
}

const unsigned char* ClipBytes::view(std::uint64_t offset, std::size_t wanted, std::size_t* got) noexcept {
    *got = 0;
    if (offset >= size_ || wanted == 0) return nullptr;
    wanted = std::min<std::uint64_t>({wanted, kWindowBytes, size_ - offset});
    const bool in_window = offset >= window_at_ && offset - window_at_ <= window_bytes_ &&
                           window_bytes_ - (offset - window_at_) >= wanted;
    if (!in_window) {
        if (reads_ == kMaxReads + granted_) return nullptr;
        ++reads_;
        window_at_ = offset;
        window_bytes_ = source_.read_at(offset, window_, std::min<std::uint64_t>(kWindowBytes, size_ - offset));
        // A file that shrank under us, or a failed read.
        if (window_bytes_ < wanted) {
            window_bytes_ = 0;
            return nullptr;
        }
    }
    *got = wanted;
    return window_ + (offset - window_at_);
}

const unsigned char* ClipBytes::view_held(std::uint64_t offset, std::size_t wanted, std::size_t* got) noexcept {
    if (offset >= window_at_ && offset - window_at_ < window_bytes_ && wanted > 0) {
        const std::size_t held = window_bytes_ - static_cast<std::size_t>(offset - window_at_);
        *got = std::min(wanted, held);
        return window_ + (offset - window_at_);
    }
    return view(offset, wanted, got);
}

const unsigned char* ClipBytes::exactly(std::uint64_t offset, std::size_t size) noexcept {
    std::size_t got = 0;
    const unsigned char* bytes = view(offset, size, &got);
    return got == size ? bytes : nullptr;
}

}  // namespace ffmpeg_import
