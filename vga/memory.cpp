// The 64 KiB window at A000:0000 onto the four planes.
//
// CPU addressing follows the Sequencer Memory Mode: planar (each offset is
// one byte in every plane), chain-4 (the offset's two low bits pick the plane
// and its two high bits take their place in the plane address, so the display
// in doubleword mode finds pixel n at linear offset n) and odd/even (bit 0
// picks plane 0/2 or 1/3). Stores go through the Graphics Controller's four
// write modes with the latches, set/reset, rotate, logical function and Bit
// Mask; loads fill the latches and answer in read mode 0 or 1. Window
// accesses cost no emulated time.
#include "vga/machine.h"

using namespace vga_internal;

namespace {

struct target {
    std::uint16_t offset;  // address within the planes
    std::uint32_t planes;  // byte mask of the planes the access reaches
    int read_plane;
};

target locate(std::uint16_t a) {
    const std::uint8_t mem_mode = vga.seq.reg[seq_reg::memory_mode];
    const std::uint32_t map_mask = vga.write_mask32;
    if (mem_mode & memory_mode_bits::chain_4) {
        const int p = a & 3;
        return {static_cast<std::uint16_t>((a & 0xFFFC) | (a >> 14)), map_mask & (0xFFu << (8 * p)), p};
    }
    if ((mem_mode & memory_mode_bits::odd_even_disable) == 0) {  // odd/even
        const int p = a & 1;
        const std::uint32_t pair = p ? 0xFF00FF00u : 0x00FF00FFu;
        const int read_plane = (read_map(vga.gc.reg[gc_reg::read_map_select]) & 2) | p;
        return {static_cast<std::uint16_t>(a & 0xFFFE), map_mask & pair, read_plane};
    }
    return {a, map_mask, read_map(vga.gc.reg[gc_reg::read_map_select])};
}

std::uint32_t spread(std::uint8_t v) { return v * 0x01010101u; }

std::uint8_t rotate_right(std::uint8_t v, int n) {
    n &= 7;
    return n ? static_cast<std::uint8_t>((v >> n) | (v << (8 - n))) : v;
}

std::uint32_t expand_bits(std::uint8_t four_bits) {
    std::uint32_t m = 0;
    for (int p = 0; p < 4; ++p)
        if (four_bits & (1u << p)) m |= 0xFFu << (8 * p);
    return m;
}

void general_write(std::uint16_t a, std::uint8_t cpu) {
    const target t = locate(a);
    const auto& g = vga.gc.reg;
    const int mode = write_mode(g[gc_reg::graphics_mode]);
    const std::uint32_t latch = vga.gc.latch;
    std::uint32_t data = 0;
    std::uint8_t bit_mask = g[gc_reg::bit_mask];
    switch (mode) {
        case 0: {
            const std::uint32_t rotated = spread(rotate_right(cpu, rotate_count(g[gc_reg::data_rotate])));
            const std::uint32_t sr = expand_bits(g[gc_reg::set_reset]);
            const std::uint32_t use_sr = expand_bits(g[gc_reg::enable_set_reset]);
            data = (rotated & ~use_sr) | (sr & use_sr);
            break;
        }
        case 1: data = latch; break;
        case 2: data = expand_bits(cpu); break;
        case 3: {
            bit_mask &= rotate_right(cpu, rotate_count(g[gc_reg::data_rotate]));
            data = expand_bits(g[gc_reg::set_reset]);
            break;
        }
    }
    if (mode != 1) {
        switch (function_select(g[gc_reg::data_rotate])) {
            case data_function::and_latches: data &= latch; break;
            case data_function::or_latches: data |= latch; break;
            case data_function::xor_latches: data ^= latch; break;
            default: break;  // data_function::replace
        }
        const std::uint32_t bits = spread(bit_mask);
        data = (data & bits) | (latch & ~bits);
    }
    std::uint32_t& word = vga.vram[t.offset];
    word = (word & ~t.planes) | (data & t.planes);
}

std::uint8_t general_read(std::uint16_t a) {
    const target t = locate(a);
    const std::uint32_t word = vga.vram[t.offset];
    vga.gc.latch = word;
    const auto& g = vga.gc.reg;
    if ((g[gc_reg::graphics_mode] & graphics_mode_bits::read_mode) == 0)
        return static_cast<std::uint8_t>(word >> (8 * t.read_plane));
    // Read mode 1: a bit reads 1 where every plane that Colour Don't Care
    // includes matches Colour Compare.
    std::uint8_t result = 0xFF;
    for (int p = 0; p < 4; ++p) {
        if ((g[gc_reg::colour_dont_care] & (1u << p)) == 0) continue;
        const std::uint8_t plane = static_cast<std::uint8_t>(word >> (8 * p));
        const std::uint8_t want = (g[gc_reg::colour_compare] & (1u << p)) ? 0xFF : 0x00;
        result &= static_cast<std::uint8_t>(~(plane ^ want));
    }
    return result;
}

}  // namespace

// Every window access also ends a run of Input Status polls: a program that
// works between two reads is not idling, and its reads must not sleep.
void vga_window_write8(std::uint16_t offset, std::uint8_t value) {
    vga.frame_valid = false;
    vga.last_was_status_read = false;
    if (vga.plain_window) {
        std::uint32_t& word = vga.vram[offset];
        word = (word & ~vga.write_mask32) | (spread(value) & vga.write_mask32);
        return;
    }
    if (vga.window_decoded) general_write(offset, value);
}

void vga_window_write16(std::uint16_t offset, std::uint16_t value) {
    if (vga.plain_window) {
        // The frame transfer's path: two masked stores, the second wrapping.
        vga.frame_valid = false;
        vga.last_was_status_read = false;
        const std::uint32_t m = vga.write_mask32;
        std::uint32_t& lo = vga.vram[offset];
        lo = (lo & ~m) | (spread(static_cast<std::uint8_t>(value & 0xFF)) & m);
        std::uint32_t& hi = vga.vram[static_cast<std::uint16_t>(offset + 1)];
        hi = (hi & ~m) | (spread(static_cast<std::uint8_t>(value >> 8)) & m);
        return;
    }
    vga_window_write8(offset, static_cast<std::uint8_t>(value & 0xFF));
    vga_window_write8(static_cast<std::uint16_t>(offset + 1), static_cast<std::uint8_t>(value >> 8));
}

std::uint8_t vga_window_read8(std::uint16_t offset) {
    vga.last_was_status_read = false;
    if (!vga.window_decoded) return 0xFF;  // nothing answers at A000h
    return general_read(offset);
}

std::uint16_t vga_window_read16(std::uint16_t offset) {
    const std::uint8_t lo = vga_window_read8(offset);
    const std::uint8_t hi = vga_window_read8(static_cast<std::uint16_t>(offset + 1));
    return static_cast<std::uint16_t>(lo | (hi << 8));
}

std::uint8_t vga_plane_byte(int plane, std::uint16_t offset) {
    return static_cast<std::uint8_t>(vga.vram[offset] >> (8 * (plane & 3)));
}
