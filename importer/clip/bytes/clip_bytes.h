// A clip's bytes as the header readers see them: random access through a
// small window, every read bounded by the clip's size, and a budget of
// reads and of steps, so that no header, however large, nested, repeated
// or hostile, costs more than a few KiB of reading and a bounded amount of
// work.
//
// The window lives inside ClipBytes, which the caller keeps on its stack
// for the length of one inspection (2 KiB: Begin runs on host threads whose
// stacks may be as small as 16 KiB). Nothing here allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg_import {

// Where a clip's bytes come from: the file on disk (clip_file.h), or memory
// in the tests and fuzz targets.
class ClipSource {
public:
    // The clip's size in bytes, fixed when the source was opened.
    virtual std::uint64_t size() const noexcept = 0;
    // Up to `size` bytes at `offset` into `into`; how many arrived (fewer
    // only at the end of the clip, 0 when the read failed).
    virtual std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept = 0;

protected:
    ~ClipSource() = default;
};

// Bytes held in memory, for the tests and the fuzz targets.
class MemoryClip final : public ClipSource {
public:
    MemoryClip(const unsigned char* bytes, std::size_t size) noexcept : bytes_(bytes), size_(bytes ? size : 0) {}
    std::uint64_t size() const noexcept override { return size_; }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override;

private:
    const unsigned char* bytes_;
    std::size_t size_;
};

class ClipBytes {
public:
    static constexpr std::size_t kWindowBytes = 2048;
    // Reads of the window: a clip's header is read with one or two, a
    // header at the end of a large file (an MP4's moov) with a few more.
    static constexpr int kMaxReads = 24;
    // Reads granted on top, one for each track the reader passes over: a
    // track whose sample tables are larger than the window (an audio
    // track of a few seconds) costs one read to pass, and broadcast and
    // camera MOVs carry 8 to 16 of them, often before the video. 256
    // tracks at most: 280 reads, 560 KiB, for the largest header.
    static constexpr int kMaxGrantedReads = 256;
    // Elements and boxes visited, whatever their nesting.
    static constexpr int kMaxSteps = 4096;

    explicit ClipBytes(ClipSource& source) noexcept : source_(source), size_(source.size()) {}
    ClipBytes(const ClipBytes&) = delete;
    ClipBytes& operator=(const ClipBytes&) = delete;

    std::uint64_t size() const noexcept { return size_; }

    // The `wanted` bytes at `offset` (at most kWindowBytes), or those of
    // them before the clip's end: `*got` says how many. Null, with `*got`
    // 0, when there are none: the offset at or past the end, a read that
    // failed, or the reads spent. Valid until the next call.
    const unsigned char* view(std::uint64_t offset, std::size_t wanted, std::size_t* got) noexcept;

    // As view(), but where the window holds `offset` already, the bytes it
    // holds from there (up to `wanted`), without another read, however
    // many fewer than `wanted` they are.
    const unsigned char* view_held(std::uint64_t offset, std::size_t wanted, std::size_t* got) noexcept;

    // Exactly `size` bytes at `offset` (at most kWindowBytes), or null.
    const unsigned char* exactly(std::uint64_t offset, std::size_t size) noexcept;

    // One more element or box visited: false once the steps are spent.
    bool step() noexcept { return ++steps_ <= kMaxSteps; }

    // One more read allowed, for a track passed over, up to
    // kMaxGrantedReads in all.
    void grant_read() noexcept {
        if (granted_ < kMaxGrantedReads) ++granted_;
    }

    int reads() const noexcept { return reads_; }

private:
    ClipSource& source_;
    const std::uint64_t size_;
    unsigned char window_[kWindowBytes];
    std::uint64_t window_at_ = 0;
    std::size_t window_bytes_ = 0;
    int reads_ = 0;
    int granted_ = 0;
    int steps_ = 0;
};

}  // namespace ffmpeg_import
