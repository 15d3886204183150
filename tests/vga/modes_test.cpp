// The fourteen unchained timings a Mode X program sets up from BIOS mode
// 13h, programmed here register by register: the monitor's picture size and
// refresh rate follow from the registers, and every pixel comes from plane
// x mod 4 at byte y x (width / 4) + x / 4.
#include <string>
#include <vector>

#include "tests/vga/support.h"

using namespace vga_test;

namespace {

struct mode_case {
    const char* name;
    std::uint8_t misc;  // 0: the BIOS's value stays
    std::vector<std::pair<std::uint8_t, std::uint8_t>> crtc;
    int width, height;
    double hz;  // dot clock / (dots per line x lines per frame)
};

const std::vector<mode_case>& modes() {
    static const std::vector<mode_case> table = {
        {"320x200", 0x00, {{0x14, 0x00}, {0x17, 0xE3}}, 320, 200, 70.086},
        {"320x240",
         0xE3,
         {{0x06, 0x0D},
          {0x07, 0x3E},
          {0x09, 0x41},
          {0x10, 0xEA},
          {0x11, 0xAC},
          {0x12, 0xDF},
          {0x14, 0x00},
          {0x15, 0xE7},
          {0x16, 0x06},
          {0x17, 0xE3}},
         320,
         240,
         59.713},
        {"360x200",
         0xE7,
         {{0x00, 0x6B},
          {0x01, 0x59},
          {0x02, 0x5A},
          {0x03, 0x8E},
          {0x04, 0x5E},
          {0x05, 0x8A},
          {0x14, 0x00},
          {0x17, 0xE3}},
         360,
         200,
         70.399},
        {"360x240",
         0xE7,
         {{0x00, 0x6B},
          {0x01, 0x59},
          {0x02, 0x5A},
          {0x03, 0x8E},
          {0x04, 0x5E},
          {0x05, 0x8A},
          {0x06, 0x0D},
          {0x07, 0x3E},
          {0x09, 0x41},
          {0x10, 0xEA},
          {0x11, 0xAC},
          {0x12, 0xDF},
          {0x13, 0x2D},
          {0x14, 0x00},
          {0x15, 0xE7},
          {0x16, 0x06},
          {0x17, 0xE3}},
         360,
         240,
         59.979},
        {"376x282",
         0xE7,
         {{0x00, 0x6E},
          {0x01, 0x5D},
          {0x02, 0x5E},
          {0x03, 0x91},
          {0x04, 0x62},
          {0x05, 0x8F},
          {0x06, 0x62},
          {0x07, 0xF0},
          {0x09, 0x61},
          {0x0F, 0x31},
          {0x10, 0x37},
          {0x11, 0x89},
          {0x12, 0x33},
          {0x13, 0x2F},
          {0x14, 0x00},
          {0x15, 0x3C},
          {0x16, 0x5C},
          {0x17, 0xE3}},
         376,
         282,
         50.302},
        {"320x400", 0x63, {{0x09, 0x40}, {0x14, 0x00}, {0x17, 0xE3}}, 320, 400, 70.086},
        {"320x480",
         0xE3,
         {{0x06, 0x0D},
          {0x07, 0x3E},
          {0x09, 0x40},
          {0x10, 0xEA},
          {0x11, 0xAC},
          {0x12, 0xDF},
          {0x14, 0x00},
          {0x15, 0xE7},
          {0x16, 0x06},
          {0x17, 0xE3}},
         320,
         480,
         59.713},
        {"360x400",
         0xE7,
         {{0x00, 0x6B},
          {0x01, 0x59},
          {0x02, 0x5A},
          {0x03, 0x8E},
          {0x04, 0x5E},
          {0x05, 0x8A},
          {0x09, 0x40},
          {0x14, 0x00},
          {0x17, 0xE3}},
         360,
         400,
         70.399},
        {"360x480",
         0xE7,
         {{0x00, 0x6B},
          {0x01, 0x59},
          {0x02, 0x5A},
          {0x03, 0x8E},
          {0x04, 0x5E},
          {0x05, 0x8A},
          {0x06, 0x0D},
          {0x07, 0x3E},
          {0x09, 0x40},
          {0x10, 0xEA},
          {0x11, 0xAC},
          {0x12, 0xDF},
          {0x13, 0x2D},
          {0x14, 0x00},
          {0x15, 0xE7},
          {0x16, 0x06},
          {0x17, 0xE3}},
         360,
         480,
         59.979},
        {"360x360",
         0xE7,
         {{0x00, 0x6B},
          {0x01, 0x59},
          {0x02, 0x5A},
          {0x03, 0x8E},
          {0x04, 0x5E},
          {0x05, 0x8A},
          {0x09, 0x40},
          {0x10, 0x88},
          {0x11, 0x85},
          {0x12, 0x67},
          {0x13, 0x2D},
          {0x14, 0x00},
          {0x15, 0x6D},
          {0x16, 0xBA},
          {0x17, 0xE3}},
         360,
         360,
         70.399},
        {"376x308",
         0xE7,
         {{0x00, 0x6E},
          {0x01, 0x5D},
          {0x02, 0x5E},
          {0x03, 0x91},
          {0x04, 0x62},
          {0x05, 0x8F},
          {0x06, 0x62},
          {0x07, 0x0F},
          {0x09, 0x40},
          {0x0F, 0x31},
          {0x10, 0x37},
          {0x11, 0x89},
          {0x12, 0x33},
          {0x13, 0x2F},
          {0x14, 0x00},
          {0x15, 0x3C},
          {0x16, 0x5C},
          {0x17, 0xE3}},
         376,
         308,
         86.474},
        {"376x564",
         0xE7,
         {{0x00, 0x6E},
          {0x01, 0x5D},
          {0x02, 0x5E},
          {0x03, 0x91},
          {0x04, 0x62},
          {0x05, 0x8F},
          {0x06, 0x62},
          {0x07, 0xF0},
          {0x09, 0x60},
          {0x0F, 0x31},
          {0x10, 0x37},
          {0x11, 0x89},
          {0x12, 0x33},
          {0x13, 0x2F},
          {0x14, 0x00},
          {0x15, 0x3C},
          {0x16, 0x5C},
          {0x17, 0xE3}},
         376,
         564,
         50.302},
        {"256x200",
         0xE3,
         {{0x00, 0x5F},
          {0x01, 0x3F},
          {0x02, 0x42},
          {0x03, 0x9F},
          {0x04, 0x4C},
          {0x05, 0x00},
          {0x14, 0x00},
          {0x17, 0xE3}},
         256,
         200,
         70.086},
        {"256x240",
         0xE3,
         {{0x00, 0x5F},
          {0x01, 0x3F},
          {0x02, 0x42},
          {0x03, 0x9F},
          {0x04, 0x4C},
          {0x05, 0x00},
          {0x06, 0x0D},
          {0x07, 0x3E},
          {0x09, 0x41},
          {0x10, 0xEA},
          {0x11, 0xAC},
          {0x12, 0xDF},
          {0x14, 0x00},
          {0x15, 0xE7},
          {0x16, 0x06},
          {0x17, 0xE3}},
         256,
         240,
         59.713},
    };
    return table;
}

void program(const mode_case& m) {
    bios_set_video_mode(0x13);
    seq(seq_reg::memory_mode, 0x06);
    seq(seq_reg::reset, 0x01);
    if (m.misc != 0) vga_out8(ports::misc_output_write, m.misc);
    seq(seq_reg::reset, 0x03);
    crtc(crtc_reg::vertical_retrace_end,
         static_cast<std::uint8_t>(crtc_read(crtc_reg::vertical_retrace_end) & ~vertical_retrace_end_bits::protect));
    for (const auto& [index, value] : m.crtc) crtc(index, value);
    crtc(crtc_reg::offset, static_cast<std::uint8_t>(m.width / 8));  // logical width = screen width
}

std::uint8_t pattern(int plane, std::uint32_t offset) {
    return static_cast<std::uint8_t>(offset * 5 + plane * 71 + (offset >> 9));
}

TEST_F(Adapter, EveryUnchainedModeShowsItsSizeAtItsRate) {
    for (const mode_case& m : modes()) {
        vga_reset();
        program(m);
        for (int p = 0; p < 4; ++p) {
            map_mask(static_cast<std::uint8_t>(1 << p));
            for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), pattern(p, o));
        }
        const std::int64_t first = wait_retrace_start();
        const std::int64_t second = wait_retrace_start();
        EXPECT_NEAR(1e9 / static_cast<double>(second - first), m.hz, 0.01) << m.name << " refresh rate";

        const vga_frame f = vga_scanout();
        ASSERT_EQ(f.width, m.width) << m.name;
        ASSERT_EQ(f.height, m.height) << m.name;
        EXPECT_FALSE(f.text_mode) << m.name;
        const int row_bytes = m.width / 4;
        int wrong = -1;
        for (int y = 0; y < m.height && wrong < 0; ++y)
            for (int x = 0; x < m.width; ++x)
                if (f.index[static_cast<std::size_t>(y) * m.width + x] !=
                    pattern(x % 4, static_cast<std::uint32_t>(y * row_bytes + x / 4))) {
                    wrong = y * m.width + x;
                    break;
                }
        EXPECT_EQ(wrong, -1) << m.name << ": first wrong pixel (" << wrong % m.width << ", " << wrong / m.width << ")";
    }
}

}  // namespace
