// The elements of a Matroska or WebM file as the header readers walk them:
// each element's header (its ID and size, both variable-length integers)
// read through the clip's window, its size checked against its parent's,
// and the children of a master element visited in order, each a step of
// the clip's budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "importer/clip/bytes/clip_bytes.h"

namespace ffmpeg_import::ebml {

// IDs have at most 4 bytes, sizes at most 8: a header is at most 12.
inline constexpr int kMaxIdBytes = 4;
inline constexpr std::size_t kMaxHeaderBytes = 12;
inline constexpr std::uint64_t kMaxUnsignedBytes = 8;
// The bytes of a variable-length integer, told by its first byte: one more
// than its leading zero bits. 0 for a first byte of 0 (more than 8 bytes).
inline int vint_length(unsigned char first) {
    for (int length = 1; length <= 8; ++length)
        if ((first & (0x80u >> (length - 1))) != 0) return length;
    return 0;
}

// An element: its ID and where its data lies in the file, [data, end).
struct Element {
    std::uint32_t id = 0;
    std::uint64_t data = 0;
    std::uint64_t end = 0;
    bool unknown = false;  // its size is unknown: it runs on to its parent's end
};

// The header of the element at `at`, inside a parent that ends at `limit`.
// An element of known size must end by `limit` too; one of unknown size
// (all its size bits 1) is taken to run to it. False when the header is
// cut, malformed (an ID longer than 4 bytes or one of the values reserved
// as never an ID, a size longer than 8), or the steps are spent.
inline bool read_element(ClipBytes& clip, std::uint64_t at, std::uint64_t limit, Element* element) {
    if (at >= limit || !clip.step()) return false;
    std::size_t got = 0;
    const unsigned char* header = clip.view(at, kMaxHeaderBytes, &got);
    if (header == nullptr) return false;

    const int id_bytes = vint_length(header[0]);
    if (id_bytes == 0 || id_bytes > kMaxIdBytes || got <= static_cast<std::size_t>(id_bytes)) return false;
    std::uint32_t id = 0;
    for (int i = 0; i < id_bytes; ++i) id = (id << 8) | header[i];
    const std::uint32_t id_marker = 1u << (7 * id_bytes);
    const std::uint32_t id_bits = id & (id_marker - 1);
    if (id_bits == 0 || id_bits == id_marker - 1) return false;

    const unsigned char* size_at = header + id_bytes;
    const int size_bytes = vint_length(size_at[0]);
    if (size_bytes == 0 || got < static_cast<std::size_t>(id_bytes + size_bytes)) return false;
    std::uint64_t size = size_at[0] & (0xFFu >> size_bytes);
    for (int i = 1; i < size_bytes; ++i) size = (size << 8) | size_at[i];
    const std::uint64_t size_marker = std::uint64_t{1} << (7 * size_bytes);

    element->id = id;
    element->data = at + static_cast<std::uint64_t>(id_bytes + size_bytes);
    element->unknown = size == size_marker - 1;
    if (element->data > limit) return false;
    if (element->unknown) {
        element->end = limit;
        return true;
    }
    if (size > limit - element->data) return false;
    element->end = element->data + size;
    return true;
}

// Calls visit(child) for each child of `parent`, in order. False as soon as
// a child is malformed or of unknown size, or visit says false.
template <typename Visit>
bool for_each_child(ClipBytes& clip, const Element& parent, Visit visit) {
    for (std::uint64_t at = parent.data; at < parent.end;) {
        Element child;
        if (!read_element(clip, at, parent.end, &child) || child.unknown || !visit(child)) return false;
        at = child.end;
    }
    return true;
}

// An unsigned integer element: big-endian, 0 to 8 bytes (none is 0).
inline bool read_unsigned(ClipBytes& clip, const Element& element, std::uint64_t* value) {
    const std::uint64_t size = element.end - element.data;
    *value = 0;
    if (size == 0) return true;
    if (size > kMaxUnsignedBytes) return false;
    const unsigned char* bytes = clip.exactly(element.data, static_cast<std::size_t>(size));
    if (bytes == nullptr) return false;
    for (std::size_t i = 0; i < size; ++i) *value = (*value << 8) | bytes[i];
    return true;
}

// Whether the element's data is `text`, with any NULs that pad it (a
// string longer than the window is none of those we look for). False when
// it cannot be read.
inline bool read_string_is(ClipBytes& clip, const Element& element, std::string_view text, bool* is) {
    const std::uint64_t size = element.end - element.data;
    *is = false;
    if (size < text.size() || size > ClipBytes::kWindowBytes) return true;
    const unsigned char* bytes = clip.exactly(element.data, static_cast<std::size_t>(size));
    if (bytes == nullptr) return size == 0;
    std::size_t length = static_cast<std::size_t>(size);
    while (length > 0 && bytes[length - 1] == 0) --length;
    *is = length == text.size() && std::memcmp(bytes, text.data(), length) == 0;
    return true;
}

// A float element: 0, 4 or 8 bytes, big-endian IEEE 754. False when it
// has another size or cannot be read.
inline bool read_float(ClipBytes& clip, const Element& element, double* value) {
    const std::uint64_t size = element.end - element.data;
    *value = 0;
    if (size == 0) return true;
    if (size != 4 && size != 8) return false;
    const unsigned char* bytes = clip.exactly(element.data, static_cast<std::size_t>(size));
    if (bytes == nullptr) return false;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) bits = (bits << 8) | bytes[i];
    if (size == 8) {
        std::memcpy(value, &bits, sizeof *value);
        return true;
    }
    const auto narrow = static_cast<std::uint32_t>(bits);
    float single;
    std::memcpy(&single, &narrow, sizeof single);
    *value = single;
    return true;
}

}  // namespace ffmpeg_import::ebml
