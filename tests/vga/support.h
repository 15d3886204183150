// Helpers for the adapter's tests: register writes as a program makes them,
// waits on Input Status #1, the CRT Controller's registers as they stand,
// and the Mode X module's unchained modes programmed port by port from its
// mode table.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "modex/modex.h"
#include "vga/registers.h"
#include "vga/vga.h"

namespace vga_test {

using namespace vga_regs;

inline void seq(std::uint8_t index, std::uint8_t value) {
    vga_out16(ports::sequencer_address, static_cast<std::uint16_t>(value << 8 | index));
}
inline void gc(std::uint8_t index, std::uint8_t value) {
    vga_out16(ports::graphics_address, static_cast<std::uint16_t>(value << 8 | index));
}
inline void crtc(std::uint8_t index, std::uint8_t value) {
    vga_out16(ports::crtc_address, static_cast<std::uint16_t>(value << 8 | index));
}
inline std::uint8_t crtc_read(std::uint8_t index) {
    vga_out8(ports::crtc_address, index);
    return vga_in8(ports::crtc_data);
}
// Attribute register write, display kept on (the palette address source).
inline void attr(std::uint8_t index, std::uint8_t value) {
    vga_in8(ports::input_status_1);
    vga_out8(ports::attribute_address,
             static_cast<std::uint8_t>(index | attribute_address_bits::palette_address_source));
    vga_out8(ports::attribute_address, value);
}
inline void set_start(std::uint16_t start) {
    crtc(crtc_reg::start_address_low, static_cast<std::uint8_t>(start & 0xFF));
    crtc(crtc_reg::start_address_high, static_cast<std::uint8_t>(start >> 8));
}
// Line Compare: bits 0-7 in its own register, bit 8 in Overflow bit 4, bit 9
// in Maximum Scan Line bit 6.
inline void set_line_compare(int value) {
    crtc(crtc_reg::line_compare, static_cast<std::uint8_t>(value & 0xFF));
    crtc(crtc_reg::overflow,
         static_cast<std::uint8_t>((crtc_read(crtc_reg::overflow) & ~overflow_bits::line_compare_8) |
                                   ((value >> 4) & overflow_bits::line_compare_8)));
    crtc(crtc_reg::maximum_scan_line,
         static_cast<std::uint8_t>((crtc_read(crtc_reg::maximum_scan_line) & ~maximum_scan_line_bits::line_compare_9) |
                                   ((value >> 3) & maximum_scan_line_bits::line_compare_9)));
}

// The CRT Controller's registers as they stand, for the decoders of
// vga/registers.h.
inline crtc_registers crtc_now() {
    crtc_registers r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = vga_crtc_reg(static_cast<std::uint8_t>(i));
    return r;
}

inline bool in_retrace() { return (vga_in8(ports::input_status_1) & input_status_1_bits::vertical_retrace) != 0; }
inline bool display_disabled() { return (vga_in8(ports::input_status_1) & input_status_1_bits::display_disabled) != 0; }

// Returns the emulated time of the first read that saw vertical retrace:
// the retrace began at most one port access (1 us) before it.
inline std::int64_t wait_retrace_start() {
    while (in_retrace()) {
    }
    for (;;) {
        const std::int64_t t = vga_now_ns();
        if (in_retrace()) return t;
    }
}

inline void wait_retrace_end() {
    while (!in_retrace()) {
    }
    while (in_retrace()) {
    }
}

// BIOS mode 13h, then unchained with one of the Mode X module's parameter
// lists: chain-4 off, the clock under a synchronous reset, the protection of
// CRTC 00h-07h lifted, the list's CRTC writes in their order (those that set
// the timing turn the protection back on), and an Offset of `width` / 8, a
// logical screen as wide as the picture.
inline void program_unchained(const modex_mode_params& m, int width) {
    bios_set_video_mode(0x13);
    seq(seq_reg::memory_mode, 0x06);
    seq(seq_reg::reset, 0x01);
    if (m.misc_output != 0) vga_out8(ports::misc_output_write, m.misc_output);
    seq(seq_reg::reset, 0x03);
    crtc(crtc_reg::vertical_retrace_end,
         static_cast<std::uint8_t>(crtc_read(crtc_reg::vertical_retrace_end) & ~vertical_retrace_end_bits::protect));
    for (int k = 0; k < m.crtc_count; ++k) crtc(m.crtc[k][0], m.crtc[k][1]);
    crtc(crtc_reg::offset, static_cast<std::uint8_t>(width / 8));
}

// The 320x240 timing (the table's mode 1): 25.175 MHz, 800 dots by 527
// lines, 480 lines shown, each row scanned twice, byte addressing, 80 bytes
// per row.
inline void program_320x240() { program_unchained(mode_table[1], 320); }

inline void map_mask(std::uint8_t planes) { seq(seq_reg::map_mask, planes); }

class Adapter : public ::testing::Test {
protected:
    void SetUp() override { vga_reset(); }
    void TearDown() override { vga_reset(); }
};

}  // namespace vga_test
