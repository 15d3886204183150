// The fourteen unchained timings of the Mode X module's table, programmed
// register by register from BIOS mode 13h: the monitor's picture size and
// refresh rate follow from the registers, and every pixel comes from plane
// x mod 4 at byte y x (width / 4) + x / 4.
#include <array>
#include <string>

#include "tests/vga/support.h"

using namespace vga_test;

namespace {

// What the adapter must make of each of the table's register lists, worked
// out from the VGA's timing rules rather than read from the table.
struct expected_mode {
    int width, height;
    double hz;  // dot clock / (dots per line x lines per frame)
};

constexpr std::array<expected_mode, MODEX_MODE_COUNT> expected = {{
    {320, 200, 70.086},
    {320, 240, 59.713},
    {360, 200, 70.399},
    {360, 240, 59.979},
    {376, 282, 50.302},
    {320, 400, 70.086},
    {320, 480, 59.713},
    {360, 400, 70.399},
    {360, 480, 59.979},
    {360, 360, 70.399},
    {376, 308, 86.474},
    {376, 564, 50.302},
    {256, 200, 70.086},
    {256, 240, 59.713},
}};

std::uint8_t pattern(int plane, std::uint32_t offset) {
    return static_cast<std::uint8_t>(offset * 5 + plane * 71 + (offset >> 9));
}

TEST_F(Adapter, EveryUnchainedModeShowsItsSizeAtItsRate) {
    for (int mode = 0; mode < MODEX_MODE_COUNT; ++mode) {
        const expected_mode& m = expected[static_cast<std::size_t>(mode)];
        const std::string name =
            "mode " + std::to_string(mode) + " (" + std::to_string(m.width) + "x" + std::to_string(m.height) + ")";
        vga_reset();
        program_unchained(mode_table[mode], m.width);
        for (int p = 0; p < 4; ++p) {
            map_mask(static_cast<std::uint8_t>(1 << p));
            for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), pattern(p, o));
        }
        const std::int64_t first = wait_retrace_start();
        const std::int64_t second = wait_retrace_start();
        EXPECT_NEAR(1e9 / static_cast<double>(second - first), m.hz, 0.01) << name << " refresh rate";

        const vga_frame f = vga_scanout();
        ASSERT_EQ(f.width, m.width) << name;
        ASSERT_EQ(f.height, m.height) << name;
        EXPECT_FALSE(f.text_mode) << name;
        const int row_bytes = m.width / 4;
        int wrong = -1;
        for (int y = 0; y < m.height && wrong < 0; ++y)
            for (int x = 0; x < m.width; ++x)
                if (f.index[static_cast<std::size_t>(y) * m.width + x] !=
                    pattern(x % 4, static_cast<std::uint32_t>(y * row_bytes + x / 4))) {
                    wrong = y * m.width + x;
                    break;
                }
        EXPECT_EQ(wrong, -1) << name << ": first wrong pixel (" << wrong % m.width << ", " << wrong / m.width << ")";
    }
}

}  // namespace
