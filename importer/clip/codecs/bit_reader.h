// Reads the fields of a codec's parameter set bit by bit, as the codec
// standards define them: fixed-width fields (u(n)), exp-Golomb codes
// (ue(v), se(v)) and AV1's uvlc() and leb128().
//
// Bounded by its bytes: a read past them gives 0 and marks the reader
// failed, for good, so a caller checks once, at the end of what it reads,
// and a cut or damaged parameter set says nothing instead of a guess. An
// exp-Golomb code of more than 31 leading zero bits fails too (no value
// the syntax uses is that large). For a NAL unit's payload it skips the
// emulation prevention bytes (0x03 after two 0x00) as it goes, so the
// payload is never copied. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ffmpeg_import {

// A run of a clip's bytes, held by someone else.
struct ByteSpan {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

class BitReader {
public:
    enum class Escapes : unsigned char {
        none,      // the bytes are the payload (AV1's OBUs, configuration records)
        removed,   // a NAL unit's payload: 0x000003 stands for 0x0000
    };

    BitReader(ByteSpan bytes, Escapes escapes) noexcept : bytes_(bytes), escapes_(escapes) {}

    std::uint32_t bits(int count) noexcept;  // u(n), count 0 to 32
    bool flag() noexcept { return bits(1) != 0; }
    std::uint32_t ue() noexcept;             // ue(v)
    std::int32_t se() noexcept;              // se(v)
    // AV1's uvlc(): the same code as ue(v); 32 leading zeros, which
    // uvlc() reads as (1 << 32) - 1, no field takes, so both fail there.
    std::uint32_t uvlc() noexcept { return ue(); }
    void skip(std::uint64_t count) noexcept;

    // Whether a read went past the bytes, or a code was too long, or a
    // caller found a value out of its range (fail()).
    bool failed() const noexcept { return failed_; }
    void fail() noexcept { failed_ = true; }

private:
    bool next_byte() noexcept;

    ByteSpan bytes_;
    Escapes escapes_;
    std::size_t at_ = 0;       // the next byte of bytes_ to take
    int zeros_ = 0;            // 0x00 bytes just taken, for the escapes
    std::uint32_t byte_ = 0;   // the byte being read
    int bits_left_ = 0;        // of byte_
    bool failed_ = false;
};

}  // namespace ffmpeg_import
