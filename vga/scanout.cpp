// What the monitor shows, computed from the registers and the planes alone.
//
// Graphics (Attribute Mode Control bit 0 set) are shown as the 256-colour
// shift mode shows them: four pixels per character clock, one from each
// plane at the character's address, so the visible width is (Horizontal
// Display End + 1) x 4. The scan lines (Vertical Display End + 1) are walked
// one by one as the CRTC walks them: each character row lasts Maximum Scan
// Line + 1 lines (twice that with scan doubling), after which the address steps
// by 2 x Offset; the line after the one equal to Line Compare restarts at
// address 0 with the row scan counter at 0. A frame has one row per
// character row, taken from its first scan line.
//
// Addresses: byte mode, word mode (Mode Control's byte mode bit clear; bit 0
// from MA13 or MA15 by its address wrap bit) and doubleword mode (Underline
// Location bit 6; bits 0-1 from MA12-13, as chain-4 stores them), all
// wrapping at 65536. The Start Address is the one latched at the last
// vertical retrace, plus the byte panning of Preset Row Scan; Horizontal PEL
// Panning of 0, 2, 4, 6 moves the picture 0 to 3 pixels, held at 0
// below a split when Attribute Mode Control bit 5 is set. Each byte goes
// through the DAC mask; the DAC's 6-bit components v show as
// (v << 2) | (v >> 4).
//
// Text (bit 0 clear): glyphs are not drawn. The frame has the mode's dot
// size ((Horizontal Display End + 1) x character width by the scan lines) in
// the colour an empty screen shows, that of attribute palette entry 0.
// With the palette address source off (attribute index bit 5 clear) or the
// screen off (Clocking Mode bit 5), the frame shows the overscan colour or
// black.
#include <algorithm>
#include <bit>
#include <cstring>

#include "vga/machine.h"

namespace vga_internal {

namespace {

enum class addressing { byte, word, doubleword };

std::uint16_t memory_address(std::uint16_t ma, addressing mode, bool wrap_ma15) {
    switch (mode) {
        case addressing::byte: return ma;
        case addressing::word: {
            const std::uint16_t top = wrap_ma15 ? (ma >> 15) & 1 : (ma >> 13) & 1;
            return static_cast<std::uint16_t>((ma << 1) | top);
        }
        case addressing::doubleword: return static_cast<std::uint16_t>((ma << 2) | ((ma >> 12) & 3));
    }
    return ma;
}

// One row of pixels from character address `ma` on, shifted left by `pan`.
void fetch_row(std::uint8_t* out, int width, std::uint16_t ma, int pan, addressing mode, bool wrap_ma15,
               std::vector<std::uint8_t>& scratch) {
    const int chars = (width + pan + 3) / 4;
    if constexpr (std::endian::native == std::endian::little) {
        if (mode == addressing::byte && ma + chars <= 65536) {
            // The planes' bytes of consecutive addresses lie in pixel order.
            std::memcpy(out, reinterpret_cast<const std::uint8_t*>(vga.vram.data() + ma) + pan,
                        static_cast<std::size_t>(width));
            return;
        }
    }
    scratch.resize(static_cast<std::size_t>(chars) * 4);
    for (int c = 0; c < chars; ++c) {
        const std::uint16_t a = memory_address(static_cast<std::uint16_t>(ma + c), mode, wrap_ma15);
        const std::uint32_t w = vga.vram[a];
        std::uint8_t* dots = scratch.data() + static_cast<std::size_t>(c) * 4;
        dots[0] = static_cast<std::uint8_t>(w);
        dots[1] = static_cast<std::uint8_t>(w >> 8);
        dots[2] = static_cast<std::uint8_t>(w >> 16);
        dots[3] = static_cast<std::uint8_t>(w >> 24);
    }
    std::memcpy(out, scratch.data() + pan, static_cast<std::size_t>(width));
}

// What each index shows now: the DAC's entries packed red, green, blue from
// the low byte up (as rgb has them), or black while the screen is off.
std::array<std::uint32_t, 256> rgb_order_colours() {
    std::array<std::uint32_t, 256> shown{};
    if (screen_is_off()) return shown;
    for (int i = 0; i < 256; ++i) {
        std::uint32_t packed = 0;
        for (int c = 0; c < 3; ++c) {
            const std::uint32_t v = vga.dac.rgb[i * 3 + c] & dac_component_bits;
            packed |= ((v << 2) | (v >> 4)) << (8 * c);
        }
        shown[i] = packed;
    }
    return shown;
}

// The same, packed 0x00RRGGBB for the frame's colours.
void set_colours(vga_frame& f, const std::array<std::uint32_t, 256>& rgb_order) {
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t c = rgb_order[i];
        f.colours[i] = ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
}

void fill_rgb(vga_frame& f, const std::array<std::uint32_t, 256>& shown) {
    // Each entry packed red, green, blue from the low byte up, so one 32-bit
    // store writes a pixel (and a byte the next pixel overwrites).
    const std::size_t n = f.index.size();
    f.rgb.resize(n * 3 + 1);  // the last pixel's spare byte, dropped below
    std::uint8_t* rgb = f.rgb.data();
    const std::uint8_t* index = f.index.data();
    for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t c = shown[index[k]];
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(rgb + 3 * k, &c, 4);
        } else {
            rgb[3 * k] = static_cast<std::uint8_t>(c);
            rgb[3 * k + 1] = static_cast<std::uint8_t>(c >> 8);
            rgb[3 * k + 2] = static_cast<std::uint8_t>(c >> 16);
        }
    }
    f.rgb.resize(n * 3);
}

void fill_all(vga_frame& f, std::uint8_t index) { f.index.assign(static_cast<std::size_t>(f.width) * f.height, index); }

}  // namespace

void build_frame(vga_frame& f, bool with_rgb) {
    const crtc_registers& r = vga.crtc.reg;
    const std::uint8_t mode_control = vga.attr.reg[attr_reg::mode_control];
    // A display end past the total is never reached: the counters restart first.
    const int chars = std::min(r[crtc_reg::horizontal_display_end] + 1, vga.geom.h_total);
    const int lines = std::min(vertical_display_end(r) + 1, vga.geom.v_total);
    const int scan_lines_per_row = (maximum_scan_line(r) + 1) * (scan_doubling(r) ? 2 : 1);
    f.text_mode = (mode_control & attribute_mode_control_bits::graphics) == 0;

    const bool display_on = (vga.attr.index & attribute_address_bits::palette_address_source) != 0;
    const std::uint8_t colour_select = colour_select_high_bits(vga.attr.reg[attr_reg::colour_select]);

    if (f.text_mode) {
        f.width = chars * vga.geom.char_dots;
        f.height = scan_doubling(r) ? std::max(1, lines / 2) : lines;
        fill_all(f, static_cast<std::uint8_t>((vga.attr.reg[attr_reg::palette_0] & palette_bits) | colour_select));
    } else {
        f.width = chars * 4;
        f.height = std::max(1, lines / scan_lines_per_row);
        f.index.resize(static_cast<std::size_t>(f.width) * f.height);
        const addressing mode = (r[crtc_reg::underline_location] & underline_location_bits::doubleword)
                                    ? addressing::doubleword
                                : (r[crtc_reg::mode_control] & mode_control_bits::byte_mode) ? addressing::byte
                                                                                             : addressing::word;
        const bool wrap_ma15 = (r[crtc_reg::mode_control] & mode_control_bits::address_wrap) != 0;
        const std::uint16_t step = static_cast<std::uint16_t>(r[crtc_reg::offset] * 2);
        const int split_line = line_compare(r);
        const int pan = pel_shift_256(vga.attr.reg[attr_reg::horizontal_pel_panning]);
        const bool pan_stops_at_split = (mode_control & attribute_mode_control_bits::pel_panning_compatibility) != 0;
        std::uint16_t row_start = static_cast<std::uint16_t>(vga.latched_start + byte_panning(r));
        int row_scan = preset_row_scan(r);
        bool below_split = false;
        std::vector<std::uint8_t> scratch;
        for (int s = 0; s < lines; ++s) {
            if (s % scan_lines_per_row == 0) {
                const int y = s / scan_lines_per_row;
                if (y < f.height)
                    fetch_row(f.index.data() + static_cast<std::size_t>(y) * f.width, f.width, row_start,
                              below_split && pan_stops_at_split ? 0 : pan, mode, wrap_ma15, scratch);
            }
            if (s == split_line) {
                row_start = 0;
                row_scan = 0;
                below_split = true;
                continue;
            }
            if (++row_scan >= scan_lines_per_row) {
                row_scan = 0;
                row_start = static_cast<std::uint16_t>(row_start + step);
            }
        }
        if (vga.dac.mask != 0xFF)
            for (std::uint8_t& i : f.index) i &= vga.dac.mask;
    }
    if (!display_on) fill_all(f, vga.attr.reg[attr_reg::overscan_colour]);
    const std::array<std::uint32_t, 256> shown = rgb_order_colours();
    set_colours(f, shown);
    f.rgb.clear();
    if (with_rgb) fill_rgb(f, shown);
}

bool screen_is_off() { return (vga.seq.reg[seq_reg::clocking_mode] & clocking_mode_bits::screen_off) != 0; }

void build_rgb(vga_frame& f) { fill_rgb(f, rgb_order_colours()); }

}  // namespace vga_internal

using namespace vga_internal;

vga_frame vga_scanout() {
    vga_frame f{};
    build_frame(f, true);
    return f;
}
