// A NUL-terminated text in a caller-owned, fixed-size field. Appending never
// writes past the field; an append that does not fit marks the text as
// overflowed instead of cutting it, so the caller can refuse the result.
// Numbers are formatted with std::to_chars, which never consults the C
// locale: the decimal separator is always a full stop.
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace ffmpeg_import {

class FixedText {
public:
    FixedText(char* field, std::size_t capacity) noexcept : field_(field), capacity_(capacity) {
        field_[0] = '\0';
    }

    FixedText& append(std::string_view part) noexcept {
        if (overflowed_ || part.size() >= capacity_ - length_) {
            overflowed_ = true;
            return *this;
        }
        std::memcpy(field_ + length_, part.data(), part.size());
        length_ += part.size();
        field_[length_] = '\0';
        return *this;
    }

    FixedText& append_int(std::int32_t value) noexcept {
        char digits[16];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
        return ec == std::errc{} ? append({digits, static_cast<std::size_t>(end - digits)}) : mark_overflow();
    }

    // Like printf("%.*f", decimals, value) in the "C" locale.
    FixedText& append_fixed(double value, int decimals) noexcept {
        char digits[400];  // the widest double in fixed notation is 309 digits
        auto [end, ec] =
            std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
        return ec == std::errc{} ? append({digits, static_cast<std::size_t>(end - digits)}) : mark_overflow();
    }

    bool overflowed() const noexcept { return overflowed_; }
    std::size_t length() const noexcept { return length_; }

private:
    FixedText& mark_overflow() noexcept {
        overflowed_ = true;
        return *this;
    }

    char* field_;
    std::size_t capacity_;
    std::size_t length_ = 0;
    bool overflowed_ = false;
};

}  // namespace ffmpeg_import
