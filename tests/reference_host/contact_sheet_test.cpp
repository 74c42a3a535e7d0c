// The contact sheet picks frames evenly over a clip of unknown length while
// keeping only a bounded set of candidates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "reference_host/contact_sheet.h"

namespace {

using import_clip::ContactSheet;

// A 1x1 frame whose four bytes spell its index.
void add_frames(ContactSheet* sheet, long count) {
    for (long index = 0; index < count; ++index) {
        std::uint32_t pixel = static_cast<std::uint32_t>(index);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &pixel, 4);
        sheet->add(bytes);
    }
}

long index_in_tile(const ContactSheet& sheet, const std::vector<std::uint8_t>& pixels, int columns, int tile) {
    const int x = (tile % columns) * (1 + ContactSheet::kGap);
    const int y = (tile / columns) * (1 + ContactSheet::kGap);
    std::uint32_t value;
    std::memcpy(&value, pixels.data() + (static_cast<std::size_t>(y) * sheet.width() + x) * 4, 4);
    return static_cast<long>(value);
}

TEST(ContactSheet, TilesShowFirstLastAndEvenlySpacedFrames) {
    struct Case {
        int columns, rows;
        long frames;
    };
    const Case cases[] = {{4, 3, 12}, {4, 3, 13}, {4, 3, 49}, {4, 3, 100}, {4, 3, 1001},
                          {4, 3, 100000}, {2, 2, 7}, {1, 1, 50}, {5, 1, 2}, {16, 16, 3000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows) + ", " + std::to_string(c.frames) +
                     " frames");
        ContactSheet sheet(1, 1, c.columns, c.rows);
        add_frames(&sheet, c.frames);
        const long tiles = static_cast<long>(c.columns) * c.rows;
        const std::vector<long> chosen = sheet.chosen_frames();
        ASSERT_EQ(static_cast<long>(chosen.size()), std::min(tiles, c.frames));
        EXPECT_EQ(chosen.front(), 0);
        if (tiles > 1) {
            EXPECT_EQ(chosen.back(), c.frames - 1);
        }
        const double spacing = tiles > 1 && c.frames > tiles ? double(c.frames - 1) / double(tiles - 1) : 1.0;
        const std::vector<std::uint8_t> pixels = sheet.compose();
        for (std::size_t tile = 0; tile < chosen.size(); ++tile) {
            if (tile > 0) {
                EXPECT_GT(chosen[tile], chosen[tile - 1]);
            }
            // Never further from its even share than a quarter of the
            // spacing, or than rounding to a whole frame.
            if (c.frames > tiles) {
                EXPECT_LE(std::fabs(double(chosen[tile]) - spacing * double(tile)), std::max(0.5, spacing / 4));
            }
            // The tile holds the pixels of the frame it names.
            EXPECT_EQ(index_in_tile(sheet, pixels, c.columns, static_cast<int>(tile)), chosen[tile]) << "tile " << tile;
        }
    }
}

TEST(ContactSheet, GapsAndEmptyTilesAreTransparent) {
    ContactSheet sheet(3, 2, 3, 2);
    std::vector<std::uint8_t> opaque(3 * 2 * 4, 0xFF);
    for (int i = 0; i < 4; ++i) sheet.add(opaque.data());
    const std::vector<std::uint8_t> pixels = sheet.compose();
    ASSERT_EQ(sheet.width(), 3 * 3 + 2 * ContactSheet::kGap);
    ASSERT_EQ(sheet.height(), 2 * 2 + ContactSheet::kGap);
    long opaque_pixels = 0;
    for (std::size_t i = 3; i < pixels.size(); i += 4) opaque_pixels += pixels[i] == 0xFF;
    for (std::size_t i = 3; i < pixels.size(); i += 4) ASSERT_TRUE(pixels[i] == 0 || pixels[i] == 0xFF);
    // Four frames of 3x2 and nothing else: gaps and the two empty tiles stay clear.
    EXPECT_EQ(opaque_pixels, 4 * 3 * 2);
    const int last_tile_left = 2 * (3 + ContactSheet::kGap);
    const int second_row_top = 2 + ContactSheet::kGap;
    EXPECT_EQ(pixels[(static_cast<std::size_t>(second_row_top) * sheet.width() + last_tile_left) * 4 + 3], 0);
}

}  // namespace
