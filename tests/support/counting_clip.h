// A clip's bytes for the header readers' tests and fuzz targets: a heap
// block of exactly their size (so AddressSanitizer sees any read past
// them), optionally followed by `extra` bytes of `fill`, read through a
// source that counts what the readers ask of it. Header only: the fuzz
// build has no test-support library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "importer/clip/bytes/clip_bytes.h"

namespace test_support {

class CountingClip final : public ffmpeg_import::ClipSource {
public:
    CountingClip(const unsigned char* bytes, std::size_t size, std::size_t extra = 0, unsigned char fill = 0)
        : copy_(size + extra == 0 ? nullptr : new unsigned char[size + extra]), memory_(copy_.get(), size + extra) {
        if (size != 0) std::memcpy(copy_.get(), bytes, size);
        if (extra != 0) std::memset(copy_.get() + size, fill, extra);
    }
    explicit CountingClip(const std::vector<unsigned char>& bytes) : CountingClip(bytes.data(), bytes.size()) {}

    std::uint64_t size() const noexcept override { return memory_.size(); }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override {
        ++reads;
        bytes_read += size;
        return memory_.read_at(offset, into, size);
    }

    int reads = 0;
    std::uint64_t bytes_read = 0;

private:
    std::unique_ptr<unsigned char[]> copy_;
    ffmpeg_import::MemoryClip memory_;
};

}  // namespace test_support
