/*
 * Implements the bit reader. next_byte feeds bytes one at a time and drops emulation prevention
 * bytes in NAL mode. bits, skip and the exp-Golomb readers all take from it, most significant bit
 * first, until failed_ is set.
 */
#include "importer/clip/codecs/bit_reader.h"

namespace ffmpeg_import {

bool BitReader::next_byte() noexcept {
    // After two 0x00, a 0x03 is dropped: 00 00 03 01 reads as 00 00 01.
    if (at_ < bytes_.size && escapes_ == Escapes::removed && zeros_ >= 2 && bytes_.data[at_] == 0x03) {
        ++at_;  // emulation_prevention_three_byte
        zeros_ = 0;
    }
    if (at_ >= bytes_.size) return false;
    byte_ = bytes_.data[at_++];
    zeros_ = byte_ == 0 ? zeros_ + 1 : 0;
    bits_left_ = 8;
    return true;
}

std::uint32_t BitReader::bits(int count) noexcept {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i) {
        if (failed_) return 0;
        if (bits_left_ == 0 && !next_byte()) {
            failed_ = true;
            return 0;
        }
        --bits_left_;
        value = value << 1 | ((byte_ >> bits_left_) & 1u);
    }
    return value;
}

void BitReader::skip(std::uint64_t count) noexcept {
    // What is left of the byte in hand, then whole bytes (the escapes
    // passed over as they come), then the bits of the last.
    for (; count > 0 && bits_left_ > 0 && !failed_; --count) bits(1);
    for (; count >= 8 && !failed_; count -= 8) {
        if (!next_byte()) {
            failed_ = true;
            return;
        }
        // The byte is taken whole, so nothing of it is left to read.
        bits_left_ = 0;
    }
    for (; count > 0 && !failed_; --count) bits(1);
}

std::uint32_t BitReader::ue() noexcept {
    int zeros = 0;
    while (!failed_ && bits(1) == 0) {
        if (++zeros > 31) {
            failed_ = true;
            return 0;
        }
    }
    if (failed_) return 0;
    // For bits 00111 there are 2 zeros, then bits(2) = 3, giving 4 - 1 + 3 = 6.
    return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + bits(zeros));
}

std::int32_t BitReader::se() noexcept {
    const std::uint32_t code = ue();
    // Codes 1, 2, 3, 4 map to 1, -1, 2, -2.
    const auto magnitude = static_cast<std::int32_t>((code + 1) / 2);
    return (code & 1) != 0 ? magnitude : -magnitude;
}

}  // namespace ffmpeg_import
