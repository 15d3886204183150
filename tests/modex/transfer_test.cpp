// Frame transfer and palette upload: where every pixel of the display
// buffer lands in the planes, what is left alone, and what the DAC receives.
#include "tests/modex/support.h"
#include "tests/support/case_name.h"

namespace modex_test {
namespace {

using Upload = Machine;

struct transfer_case {
    const char* name;
    std::int16_t logical_width;  // of mode 1
    int page_height;             // double buffering with this height, 0 for none
    int width, height;           // the display buffer
    std::uint16_t page;
    int kept_width, kept_height;  // the part that lands in the page
};

void PrintTo(const transfer_case& c, std::ostream* os) { *os << c.name; }

class Transfer : public Machine, public testing::WithParamInterface<transfer_case> {};

// Memory is filled with a marker first: every byte outside the placed image
// must keep it.
TEST_P(Transfer, PlacesEachPixelInItsPlaneAndNothingElse) {
    const transfer_case& c = GetParam();
    modex_set_mode(1, c.logical_width);
    if (c.page_height != 0) {
        modex_set_double_buffer(static_cast<std::int16_t>(c.page_height));
    }
    fill_vram(0xEE);
    std::vector<std::uint8_t> image = pattern(c.width, c.height);
    use_frame(image, c.width, c.height);
    copy_buffer_to_page(image.data(), c.page);

    std::vector<std::uint8_t> kept(static_cast<std::size_t>(c.kept_width) * c.kept_height);
    for (int y = 0; y < c.kept_height; ++y) {
        for (int x = 0; x < c.kept_width; ++x) {
            kept[static_cast<std::size_t>(y) * c.kept_width + x] = image[static_cast<std::size_t>(y) * c.width + x];
        }
    }
    vram_model expected(0xEE);
    expected.place(kept, c.kept_width, c.kept_height, c.page, c.logical_width / 4);
    EXPECT_EQ(vram_difference(expected), "");
    EXPECT_EQ(vga_seq_reg(0x02) & 0x0F, 0x08) << "Map Mask left at plane 3";
    EXPECT_EQ(vga_gc_reg(0x04), 3) << "Read Map Select left at plane 3";
}

INSTANTIATE_TEST_SUITE_P(Mode1, Transfer,
                         testing::Values(
                             //            name              lw  pages  width height  page   kept
                             // 76,800 bytes: rows from 204 on lie past the buffer's first 64 KiB.
                             transfer_case{"full_page_1", 320, 240, 320, 240, 19200, 320, 240},
                             transfer_case{"narrow_300", 320, 240, 300, 240, 0, 300, 240},
                             transfer_case{"one_column", 320, 0, 1, 50, 100, 1, 50},
                             transfer_case{"five_columns", 320, 0, 5, 3, 7, 5, 3},
                             transfer_case{"odd_shares", 320, 0, 7, 2, 0, 7, 2},
                             transfer_case{"no_rows", 320, 0, 320, 0, 0, 0, 0},
                             transfer_case{"no_columns", 320, 0, 0, 200, 0, 0, 0},
                             // Wider or taller than the page: only what lies inside it is written.
                             transfer_case{"wider_than_page", 320, 240, 400, 20, 19200, 320, 20},
                             transfer_case{"taller_than_page", 320, 240, 320, 300, 0, 320, 240},
                             transfer_case{"wide_and_tall", 640, 480, 640, 480, 32640, 640, 204},
                             transfer_case{"taller_than_window", 320, 0, 328, 1000, 0, 320, 819},
                             // A page near the window's end wraps to its start, as every offset does.
                             transfer_case{"page_wraps", 320, 0, 320, 20, 64000, 320, 20}),
                         test_support::case_name());

TEST_F(Upload, TransferSelectsEveryPlaneEvenWithNothingToWrite) {
    modex_set_mode(1, 320);
    std::vector<std::uint8_t> image(1, 9);
    use_frame(image, 1, 0);
    vga_trace(true);
    copy_buffer_to_page(image.data(), 0);
    const std::vector<vga_port_op> expected = {out16(0x3C4, 0x0102), out16(0x3CE, 0x0004), out16(0x3C4, 0x0202),
                                               out16(0x3CE, 0x0104), out16(0x3C4, 0x0402), out16(0x3CE, 0x0204),
                                               out16(0x3C4, 0x0802), out16(0x3CE, 0x0304)};
    EXPECT_EQ(describe(vga_trace_take()), describe(expected));
}

TEST_F(Upload, PlaneSelectionUsesTheTwoLowBits) {
    const struct {
        std::uint8_t plane;
        int map_mask, read_map;
    } cases[] = {{0, 1, 0}, {1, 2, 1}, {2, 4, 2}, {3, 8, 3}, {4, 1, 0}, {0xFE, 4, 2}, {0xFF, 8, 3}};
    modex_set_mode(1, 320);
    for (const auto& c : cases) {
        modex_select_plane(c.plane);
        EXPECT_EQ(vga_seq_reg(0x02) & 0x0F, c.map_mask) << "plane " << int(c.plane) << ": Map Mask";
        EXPECT_EQ(vga_gc_reg(0x04) & 0x03, c.read_map) << "plane " << int(c.plane) << ": Read Map Select";
    }
}

TEST_F(Upload, PaletteGoesToTheDacAsSixBitComponents) {
    std::vector<std::uint8_t> palette(768);
    for (int i = 0; i < 768; ++i) {
        palette[i] = static_cast<std::uint8_t>(i * 37 + 11);
    }
    palette[0] = 255;
    palette[1] = 128;
    palette[2] = 3;
    modex_set_mode(1, 320);
    vga_trace(true);
    set_palette(palette.data());
    const std::vector<vga_port_op> ops = vga_trace_take();

    ASSERT_EQ(ops.size(), 769u) << describe(ops);
    EXPECT_EQ(describe(ops[0]), describe(out8(0x3C8, 0)));
    for (std::size_t i = 1; i < ops.size(); ++i) {
        ASSERT_EQ(describe(ops[i]), describe(out8(0x3C9, palette[i - 1] >> 2))) << "component " << i - 1;
    }
    const std::uint8_t* dac = vga_dac();
    EXPECT_EQ(dac[0], 63);
    EXPECT_EQ(dac[1], 32);
    EXPECT_EQ(dac[2], 0);
    for (int i = 0; i < 768; ++i) {
        ASSERT_EQ(dac[i], palette[i] >> 2) << "entry " << i / 3 << " component " << i % 3;
    }
}

}  // namespace
}  // namespace modex_test
