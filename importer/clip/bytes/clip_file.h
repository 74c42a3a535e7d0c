// The clip's file, for the header readers. One file per platform, as for
// the process layer.
//
// Only a regular file on a disk is read. Anything else is left alone and
// reads as nothing: a FIFO or a named pipe whose writer waits for FFmpeg
// (our open would take its one connection, or leave its writer with a
// broken pipe), a device, a console, a folder. The file is opened without
// inheritance and closed again before Begin starts FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>

#include "importer/clip/bytes/clip_bytes.h"

namespace ffmpeg_import {

class ClipFile final : public ClipSource {
public:
    // Opens the file at `path` (the host's narrow text, as FFmpeg will be
    // given it), if it is a regular file; else is_open() is false and it
    // reads as an empty clip.
    explicit ClipFile(const char* path) noexcept;
    ~ClipFile();
    ClipFile(const ClipFile&) = delete;
    ClipFile& operator=(const ClipFile&) = delete;

    bool is_open() const noexcept;
    std::uint64_t size() const noexcept override { return size_; }
    std::size_t read_at(std::uint64_t offset, unsigned char* into, std::size_t size) noexcept override;

private:
#ifdef _WIN32
    void* handle_ = nullptr;  // HANDLE, null when not open
#else
    int fd_ = -1;
#endif
    std::uint64_t size_ = 0;
};

}  // namespace ffmpeg_import
