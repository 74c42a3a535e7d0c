// Takes typed values off the front of a fuzz input. Past the end it yields
// zeros, so every input, however short, is a complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    template <typename T>
    T take() {
        T value{};
        const std::size_t n = sizeof value < size_ ? sizeof value : size_;
        std::memcpy(&value, data_, n);
        data_ += n;
        size_ -= n;
        return value;
    }

    // Copies `n` bytes into `into`, zero-filled past the end of the input.
    void take_bytes(void* into, std::size_t n) {
        const std::size_t have = n < size_ ? n : size_;
        std::memcpy(into, data_, have);
        std::memset(static_cast<std::uint8_t*>(into) + have, 0, n - have);
        data_ += have;
        size_ -= have;
    }

    // Whatever is left, up to its first NUL.
    std::string_view rest_as_text() const {
        const void* nul = std::memchr(data_, 0, size_);
        const std::size_t n = nul != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - data_) : size_;
        return {reinterpret_cast<const char*>(data_), n};
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace fuzz
