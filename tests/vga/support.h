// Helpers for the adapter's tests: register writes as a program makes them,
// waits on Input Status #1, and a 320x240 unchained mode programmed port by
// port from its register values.
#pragma once

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "vga/vga.h"

namespace vga_test {

inline void seq(std::uint8_t index, std::uint8_t value) {
    vga_out16(0x3C4, static_cast<std::uint16_t>(value << 8 | index));
}
inline void gc(std::uint8_t index, std::uint8_t value) {
    vga_out16(0x3CE, static_cast<std::uint16_t>(value << 8 | index));
}
inline void crtc(std::uint8_t index, std::uint8_t value) {
    vga_out16(0x3D4, static_cast<std::uint16_t>(value << 8 | index));
}
inline std::uint8_t crtc_read(std::uint8_t index) {
    vga_out8(0x3D4, index);
    return vga_in8(0x3D5);
}
// Attribute register write, display kept on (index bit 5).
inline void attr(std::uint8_t index, std::uint8_t value) {
    vga_in8(0x3DA);
    vga_out8(0x3C0, static_cast<std::uint8_t>(index | 0x20));
    vga_out8(0x3C0, value);
}
inline void set_start(std::uint16_t start) {
    crtc(0x0D, static_cast<std::uint8_t>(start & 0xFF));
    crtc(0x0C, static_cast<std::uint8_t>(start >> 8));
}
// Line Compare: bits 0-7 in 18h, bit 8 in 07h bit 4, bit 9 in 09h bit 6.
inline void set_line_compare(int value) {
    crtc(0x18, static_cast<std::uint8_t>(value & 0xFF));
    crtc(0x07, static_cast<std::uint8_t>((crtc_read(0x07) & ~0x10) | ((value >> 4) & 0x10)));
    crtc(0x09, static_cast<std::uint8_t>((crtc_read(0x09) & ~0x40) | ((value >> 3) & 0x40)));
}

inline bool in_retrace() { return (vga_in8(0x3DA) & 0x08) != 0; }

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

// BIOS mode 13h, then unchained with the 320x240 timing: 25.175 MHz, 800
// dots by 527 lines, 480 lines shown, each row scanned twice, byte
// addressing, 80 bytes per row. The CRTC table turns the protection of
// 00h-07h back on (11h = ACh) as its last timing write.
inline void program_320x240() {
    bios_set_video_mode(0x13);
    seq(0x04, 0x06);
    seq(0x00, 0x01);
    vga_out8(0x3C2, 0xE3);
    seq(0x00, 0x03);
    crtc(0x11, static_cast<std::uint8_t>(crtc_read(0x11) & 0x7F));
    const std::uint8_t table[][2] = {{0x06, 0x0D}, {0x07, 0x3E}, {0x09, 0x41}, {0x10, 0xEA}, {0x11, 0xAC},
                                     {0x12, 0xDF}, {0x14, 0x00}, {0x15, 0xE7}, {0x16, 0x06}, {0x17, 0xE3}};
    for (const auto& p : table) crtc(p[0], p[1]);
    crtc(0x13, 0x28);
}

inline void map_mask(std::uint8_t planes) { seq(0x02, planes); }

class Adapter : public ::testing::Test {
protected:
    void SetUp() override { vga_reset(); }
    void TearDown() override { vga_reset(); }
};

}  // namespace vga_test
