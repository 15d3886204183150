// The window onto the four planes: stores through the Map Mask, loads
// through Read Map Select, offset wrap-around, chain-4 as mode 13h leaves it,
// and the Graphics Controller's write modes.
#include "tests/vga/support.h"

using namespace vga_test;

namespace {

// Unchained, as a Mode X program leaves the sequencer.
void unchained() {
    bios_set_video_mode(0x13);
    seq(seq_reg::memory_mode, 0x06);
    map_mask(0x0F);
    for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), 0);
}

TEST_F(Adapter, StoreReachesExactlyTheMaskedPlanes) {
    unchained();
    for (std::uint8_t mask = 0; mask < 16; ++mask) {
        const std::uint16_t offset = static_cast<std::uint16_t>(0x1234 + mask);
        map_mask(mask);
        vga_window_write8(offset, static_cast<std::uint8_t>(0xA0 | mask));
        for (int p = 0; p < 4; ++p) {
            const std::uint8_t expected = (mask & (1 << p)) ? static_cast<std::uint8_t>(0xA0 | mask) : 0;
            EXPECT_EQ(vga_plane_byte(p, offset), expected) << "Map Mask " << int(mask) << ", plane " << p;
        }
    }
}

TEST_F(Adapter, LoadReturnsThePlaneNamedByReadMapSelect) {
    unchained();
    for (int p = 0; p < 4; ++p) {
        map_mask(static_cast<std::uint8_t>(1 << p));
        vga_window_write8(500, static_cast<std::uint8_t>(0x10 + p));
    }
    map_mask(0x0F);  // the Map Mask has no say in loads
    for (int p = 0; p < 4; ++p) {
        gc(gc_reg::read_map_select, static_cast<std::uint8_t>(p));
        EXPECT_EQ(vga_window_read8(500), 0x10 + p) << "Read Map Select " << p;
    }
}

TEST_F(Adapter, WordAccessesWrapAtTheEndOfTheWindow) {
    unchained();
    map_mask(0x04);
    vga_window_write16(0xFFFF, 0xBEEF);
    EXPECT_EQ(vga_plane_byte(2, 0xFFFF), 0xEF) << "low byte at FFFFh";
    EXPECT_EQ(vga_plane_byte(2, 0x0000), 0xBE) << "high byte wraps to 0000h";
    gc(gc_reg::read_map_select, 2);
    EXPECT_EQ(vga_window_read16(0xFFFF), 0xBEEF) << "read16 across the wrap";
}

TEST_F(Adapter, ChainFourSpreadsLinearPixelsOverThePlanes) {
    bios_set_video_mode(0x13);
    // Mode 13h: pixels 0..7 of the first row.
    for (std::uint16_t a = 0; a < 8; ++a) vga_window_write8(a, static_cast<std::uint8_t>(0x30 + a));
    EXPECT_EQ(vga_window_read8(5), 0x35) << "a chained load finds the pixel stored at its address";
    // Unchained, a program finds pixel n in plane n mod 4, four pixels to
    // every fourth byte of a plane.
    seq(seq_reg::memory_mode, 0x06);
    for (int n = 0; n < 8; ++n) {
        gc(gc_reg::read_map_select, static_cast<std::uint8_t>(n % 4));
        EXPECT_EQ(vga_window_read8(static_cast<std::uint16_t>(n / 4 * 4)), 0x30 + n) << "mode 13h pixel " << n;
    }
}

TEST_F(Adapter, GraphicsControllerWriteModes) {
    struct write_case {
        const char* name;
        std::uint8_t set_reset, enable, rotate_function, mode, bit_mask;
        std::uint8_t cpu;
        std::uint8_t expected[4];
    };
    // Latches hold 0F, F0, 33, CC (planes 0..3) before every store.
    const write_case cases[] = {
        {"mode 0 plain", 0x00, 0x00, 0x00, 0x00, 0xFF, 0x5A, {0x5A, 0x5A, 0x5A, 0x5A}},
        {"mode 0 bit mask", 0x00, 0x00, 0x00, 0x00, 0xF0, 0xFF, {0xFF, 0xF0, 0xF3, 0xFC}},
        {"mode 0 set/reset planes 0, 2", 0x05, 0x0F, 0x00, 0x00, 0xFF, 0x12, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 0 rotate by 4, XOR", 0x00, 0x00, 0x1C, 0x00, 0xFF, 0x0F, {0xFF, 0x00, 0xC3, 0x3C}},
        {"mode 0 AND", 0x00, 0x00, 0x08, 0x00, 0xFF, 0x3C, {0x0C, 0x30, 0x30, 0x0C}},
        {"mode 1 latch copy", 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, {0x0F, 0xF0, 0x33, 0xCC}},
        {"mode 2 colour 0101b", 0x00, 0x00, 0x00, 0x02, 0xFF, 0x05, {0xFF, 0x00, 0xFF, 0x00}},
        {"mode 3 set/reset masked by data", 0x0F, 0x00, 0x00, 0x03, 0xFF, 0x81, {0x8F, 0xF1, 0xB3, 0xCD}},
    };
    for (const write_case& c : cases) {
        unchained();
        const std::uint8_t latch[4] = {0x0F, 0xF0, 0x33, 0xCC};
        for (int p = 0; p < 4; ++p) {
            map_mask(static_cast<std::uint8_t>(1 << p));
            vga_window_write8(10, latch[p]);
        }
        map_mask(0x0F);
        vga_window_read8(10);  // fills the latches
        gc(gc_reg::set_reset, c.set_reset);
        gc(gc_reg::enable_set_reset, c.enable);
        gc(gc_reg::data_rotate, c.rotate_function);
        gc(gc_reg::graphics_mode, c.mode);
        gc(gc_reg::bit_mask, c.bit_mask);
        vga_window_write8(20, c.cpu);
        for (int p = 0; p < 4; ++p) EXPECT_EQ(vga_plane_byte(p, 20), c.expected[p]) << c.name << ", plane " << p;
    }
}

TEST_F(Adapter, TextModeLeavesTheGraphicsWindowUndecoded) {
    bios_set_video_mode(0x03);  // memory map B8000h
    const std::uint8_t before = vga_plane_byte(0, 0);
    vga_window_write8(0, 0x99);
    EXPECT_EQ(vga_plane_byte(0, 0), before) << "a store at A000:0000 reaches nothing in text mode";
    EXPECT_EQ(vga_window_read8(0), 0xFF) << "nothing answers a load at A000:0000";
}

}  // namespace
