// The BIOS video service's mode set (interrupt 10h, function 00h) for the two
// modes the system asks for, 13h (320x200, 256 colours, chain-4) and 03h
// (80x25 text), with the standard IBM VGA register tables and default
// palettes; and the reset of the whole machine, which leaves it as the BIOS
// does at boot: in mode 03h.
//
// Mode numbers with bit 7 set keep video memory, as the BIOS does. Other mode
// numbers are not known to this BIOS and leave the adapter as it is. The text
// mode's font is not loaded into plane 2 (glyphs are not drawn).
#include <algorithm>
#include <array>

#include "vga/machine.h"

namespace vga_internal {

namespace {

struct mode_tables {
    std::uint8_t misc;
    std::array<std::uint8_t, sequencer_count> seq;
    crtc_registers crtc;
    std::array<std::uint8_t, graphics_count> gc;
    std::array<std::uint8_t, attribute_count> attr;
};

constexpr mode_tables mode_13h{
    0x63,
    {0x03, 0x01, 0x0F, 0x00, 0x0E},
    {0x5F, 0x4F, 0x50, 0x82, 0x54, 0x80, 0xBF, 0x1F, 0x00, 0x41, 0x00, 0x00, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x40, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x05, 0x0F, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
     0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x41, 0x00, 0x0F, 0x00, 0x00},
};

constexpr mode_tables mode_03h{
    0x67,
    {0x03, 0x00, 0x03, 0x00, 0x02},
    {0x5F, 0x4F, 0x50, 0x82, 0x55, 0x81, 0xBF, 0x1F, 0x00, 0x4F, 0x0D, 0x0E, 0x00,
     0x00, 0x00, 0x00, 0x9C, 0x8E, 0x8F, 0x28, 0x1F, 0x96, 0xB9, 0xA3, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x0E, 0x00, 0xFF},
    {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3A,
     0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x0C, 0x00, 0x0F, 0x08, 0x00},
};

void set_entry(int i, int r, int g, int b) {
    const auto at = static_cast<std::size_t>(i) * 3;
    vga.dac.rgb[at] = static_cast<std::uint8_t>(r);
    vga.dac.rgb[at + 1] = static_cast<std::uint8_t>(g);
    vga.dac.rgb[at + 2] = static_cast<std::uint8_t>(b);
}

// The 64 colours of the text modes: bits 0-2 blue, green, red at 2/3
// intensity, bits 3-5 the same at 1/3.
void load_text_palette() {
    for (int i = 0; i < 64; ++i) {
        const int r = ((i >> 2) & 1) * 42 + ((i >> 5) & 1) * 21;
        const int g = ((i >> 1) & 1) * 42 + ((i >> 4) & 1) * 21;
        const int b = (i & 1) * 42 + ((i >> 3) & 1) * 21;
        set_entry(i, r, g, b);
    }
    for (int i = 64; i < 256; ++i) set_entry(i, 0, 0, 0);
}

// The default 256-colour palette: the 16 CGA colours, 16 greys, then nine
// 24-colour hue wheels (three intensities, three saturations each), then
// eight blacks.
void load_256_palette() {
    static constexpr std::array<std::array<int, 3>, 16> cga{{
        {0, 0, 0},
        {0, 0, 42},
        {0, 42, 0},
        {0, 42, 42},
        {42, 0, 0},
        {42, 0, 42},
        {42, 21, 0},
        {42, 42, 42},
        {21, 21, 21},
        {21, 21, 63},
        {21, 63, 21},
        {21, 63, 63},
        {63, 21, 21},
        {63, 21, 63},
        {63, 63, 21},
        {63, 63, 63},
    }};
    static constexpr std::array<int, 16> greys{0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
    // Per wheel: the five steps from the low to the high component.
    static constexpr std::array<std::array<int, 5>, 9> wheels{{
        {0, 16, 31, 47, 63},
        {31, 39, 47, 55, 63},
        {45, 49, 54, 58, 63},
        {0, 7, 14, 21, 28},
        {14, 17, 21, 24, 28},
        {20, 22, 24, 26, 28},
        {0, 4, 8, 12, 16},
        {8, 10, 12, 14, 16},
        {11, 12, 13, 15, 16},
    }};
    for (int i = 0; i < 16; ++i) set_entry(i, cga[i][0], cga[i][1], cga[i][2]);
    for (int i = 0; i < 16; ++i) set_entry(16 + i, greys[i], greys[i], greys[i]);
    int n = 32;
    for (const auto& s : wheels) {
        const int lo = s[0], hi = s[4];
        // Blue to magenta, to red, to yellow, to green, to cyan, back to blue.
        for (int k = 0; k < 5; ++k) set_entry(n++, s[k], lo, hi);
        for (int k = 3; k >= 1; --k) set_entry(n++, hi, lo, s[k]);
        for (int k = 0; k < 5; ++k) set_entry(n++, hi, s[k], lo);
        for (int k = 3; k >= 1; --k) set_entry(n++, s[k], hi, lo);
        for (int k = 0; k < 5; ++k) set_entry(n++, lo, hi, s[k]);
        for (int k = 3; k >= 1; --k) set_entry(n++, lo, s[k], hi);
    }
    for (; n < 256; ++n) set_entry(n, 0, 0, 0);
}

void load_registers(const mode_tables& t) {
    vga.misc = t.misc;
    vga.seq.reg = t.seq;
    vga.crtc.reg = t.crtc;
    vga.gc.reg = t.gc;
    vga.attr.reg = t.attr;
    // The BIOS leaves the Attribute Controller expecting an index, with the
    // display on, and the DAC unmasked.
    vga.attr.index = attribute_address_bits::palette_address_source;
    vga.attr.expect_data = false;
    vga.dac.mask = 0xFF;
    vga.dac.write_index = 0;
    vga.dac.write_step = 0;
    vga.dac.read_index = 0;
    vga.dac.read_step = 0;
    vga.dac.state = dac_state_writing;
    vga.seq.index = 0;
    vga.gc.index = 0;
    vga.crtc.index = 0;
}

}  // namespace

void load_mode(std::uint8_t mode, bool clear) {
    if (mode == 0x13) {
        load_registers(mode_13h);
        load_256_palette();
        // The BIOS clears A000:0000-FFFF through chain-4, which reaches one
        // byte in four of each plane.
        if (clear)
            for (std::uint32_t a = 0; a < 65536; ++a) vga.vram[(a & 0xFFFC) | (a >> 14)] &= ~(0xFFu << (8 * (a & 3)));
    } else {
        load_registers(mode_03h);
        load_text_palette();
        // The BIOS fills the 32 KiB at B800:0000 with blanks in
        // light grey on black: characters in plane 0, attributes in plane 1.
        if (clear)
            for (std::uint32_t a = 0; a < 0x8000; a += 2) vga.vram[a] = (vga.vram[a] & 0xFFFF0000u) | 0x0720u;
    }
    vga.latched_start = 0;
    vga.refresh = 0;
    vga.frame_valid = false;
    recompute_window_path();
    retime();
}

}  // namespace vga_internal

using namespace vga_internal;

void bios_set_video_mode(std::uint8_t mode) {
    before_access();
    if (vga.tracing) vga.trace.push_back(vga_port_op{vga_port_op::bios_mode, 0, mode});
    vga.last_was_status_read = false;
    const std::uint8_t number = mode & 0x7F;
    if (number == 0x13 || number == 0x03) {
        load_mode(number, (mode & 0x80) == 0);
        if (vga.sink != nullptr) vga.sink->vga_video_mode(number);
    }
    after_access();
}

void vga_reset() {
    vga.trace.clear();
    vga.tracing = false;
    vga.sink = nullptr;
    vga.presenting = false;
    vga.interrupts = true;
    vga.last_was_status_read = false;
    vga.last_status = 0;
    std::fill(vga.vram.begin(), vga.vram.end(), 0u);
    vga.dac.rgb.fill(0);
    vga.frame = vga_frame{};
    timing_reset();
    load_mode(0x03, true);
}
