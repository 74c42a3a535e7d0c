// What the codec readers' fuzz targets check of every answer, whatever the
// bytes: read whole, then cut at every length a step apart, a reader says
// what it says whole or nothing, never something else (a parameter set is
// read front to back, and a cut can only end the reading early).
// AddressSanitizer sees any read past the bytes: each read gets a heap
// block of exactly their size.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "importer/clip/codecs/bit_reader.h"
#include "importer/clip/stream_colour.h"

namespace fuzz {

inline void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "codec reader: %s\n", what);
    std::abort();
}

inline bool same(const ffmpeg_import::StreamColour& a, const ffmpeg_import::StreamColour& b) {
    return a.described == b.described && a.primaries == b.primaries && a.transfer == b.transfer &&
           a.matrix == b.matrix && a.ranged == b.ranged && a.full_range == b.full_range &&
           a.range_implied == b.range_implied;
}

inline bool nothing(const ffmpeg_import::StreamColour& c) { return same(c, ffmpeg_import::StreamColour{}); }

// `read` on a heap copy of the first `size` bytes of `data`.
template <typename Read>
auto read_copy(const std::uint8_t* data, std::size_t size, Read read) {
    std::unique_ptr<unsigned char[]> copy(new unsigned char[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(copy.get(), data, size);
    return read(ffmpeg_import::ByteSpan{copy.get(), size});
}

// The whole answer, and each cut's: `holds(cut, whole)`.
template <typename Read, typename Holds>
void check_prefixes(const std::uint8_t* data, std::size_t size, Read read, Holds holds, const char* what) {
    const auto whole = read_copy(data, size, read);
    const std::size_t step = size / 16 + 1;
    for (std::size_t length = 0; length < size; length += step) check(holds(read_copy(data, length, read), whole), what);
}

// A colour: each cut's is the whole's or nothing.
template <typename Read>
void check_colour_prefixes(const std::uint8_t* data, std::size_t size, Read read) {
    check_prefixes(
        data, size, read,
        [](const ffmpeg_import::StreamColour& cut, const ffmpeg_import::StreamColour& whole) {
            return nothing(cut) || same(cut, whole);
        },
        "a cut record says something else than the whole");
}

// An id a unit names (a slice's PPS), -1 for none: the whole's or none.
template <typename Read>
void check_id_prefixes(const std::uint8_t* data, std::size_t size, Read read) {
    check_prefixes(
        data, size, read, [](int cut, int whole) { return cut == -1 || cut == whole; },
        "a cut unit names another id than the whole");
}

// A brightness: each field a cut says, the whole says alike.
inline bool brightness_holds(const ffmpeg_import::StreamBrightness& cut, const ffmpeg_import::StreamBrightness& whole) {
    return (!cut.light_said || (whole.light_said && cut.max_content_light == whole.max_content_light)) &&
           (!cut.mastering_said || (whole.mastering_said && cut.mastering_peak == whole.mastering_peak));
}

}  // namespace fuzz
