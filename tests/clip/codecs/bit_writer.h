// Writes codec syntax for the codec readers' tests: fixed-width fields,
// exp-Golomb codes and AV1's leb128, and a NAL unit's escapes, as the
// standards define them for an encoder, so each case reads as the fields
// it holds. Header only: the fuzz targets' seeds use it too.
#pragma once

#include <cstdint>
#include <vector>

namespace test_support {

using Bytes = std::vector<unsigned char>;

class BitWriter {
public:
    BitWriter& u(std::uint64_t value, int bits) {
        for (int i = bits - 1; i >= 0; --i) put((value >> i) & 1);
        return *this;
    }
    BitWriter& flag(bool value) { return u(value ? 1 : 0, 1); }
    BitWriter& ue(std::uint32_t value) {
        const std::uint64_t code = std::uint64_t{value} + 1;
        int bits = 0;
        while ((code >> bits) > 1) ++bits;
        u(0, bits);
        return u(code, bits + 1);
    }
    BitWriter& se(std::int32_t value) {
        return ue(value > 0 ? static_cast<std::uint32_t>(2 * value - 1) : static_cast<std::uint32_t>(-2 * value));
    }
    // AV1's uvlc(): as ue(v).
    BitWriter& uvlc(std::uint32_t value) { return ue(value); }

    // The bits, the last byte padded with zeros.
    Bytes bytes() const { return bytes_; }
    // rbsp_trailing_bits(): a 1, then zeros to the byte's end.
    Bytes with_trailing_bits() const {
        BitWriter copy = *this;
        copy.put(1);
        return copy.bytes_;
    }
    std::size_t bit_count() const { return bytes_.size() * 8 - static_cast<std::size_t>(free_bits_); }

private:
    void put(unsigned bit) {
        if (free_bits_ == 0) {
            bytes_.push_back(0);
            free_bits_ = 8;
        }
        --free_bits_;
        bytes_.back() = static_cast<unsigned char>(bytes_.back() | (bit << free_bits_));
    }

    Bytes bytes_;
    int free_bits_ = 0;
};

// A NAL unit's payload as written: 0x03 after every two 0x00 that a byte
// of 0x03 or less follows, or that end the payload.
inline Bytes escaped(const Bytes& rbsp) {
    Bytes out;
    int zeros = 0;
    for (unsigned char byte : rbsp) {
        if (zeros >= 2 && byte <= 3) {
            out.push_back(3);
            zeros = 0;
        }
        out.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    if (zeros >= 2) out.push_back(3);
    return out;
}

inline Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace test_support
