// The adapter's I/O ports, one register block at a time, each port's write
// and read side by side: Miscellaneous Output, Sequencer, Graphics
// Controller, CRT Controller, Attribute Controller, DAC and Input Status #1.
// Also the interrupt mask, the port trace and the register views for tests.
//
// Limits, by choice: registers beyond the IBM VGA's set (indices past the
// last register of a block) ignore writes and read 0; Input Status #0 and the
// Feature Control register read 0; Input Status #1 drives bits 0 and 3 only.
#include <algorithm>

#include "vga/machine.h"

namespace vga_internal {

machine vga;

namespace {

bool crtc_colour_decode() { return (vga.misc & 0x01) != 0; }

// --- Miscellaneous Output (write 3C2h, read 3CCh) -----------------------------

void misc_write(std::uint8_t v) {
    const std::uint8_t old = vga.misc;
    vga.misc = v;
    if ((old ^ v) & 0x0C) retime();  // clock select
}

// --- Sequencer (3C4h index, 3C5h data) ----------------------------------------

void seq_write(std::uint8_t v) {
    const std::uint8_t i = vga.seq.index;
    if (i >= vga.seq.reg.size()) return;
    const std::uint8_t old = vga.seq.reg[i];
    vga.seq.reg[i] = v;
    if (i == 0x01 && ((old ^ v) & 0x09)) retime();  // character width, dot clock halving
    if (i == 0x02 || i == 0x04) recompute_window_path();
}

std::uint8_t seq_read() {
    const std::uint8_t i = vga.seq.index;
    return i < vga.seq.reg.size() ? vga.seq.reg[i] : 0;
}

// --- Graphics Controller (3CEh index, 3CFh data) ------------------------------

void gc_write(std::uint8_t v) {
    const std::uint8_t i = vga.gc.index;
    if (i >= vga.gc.reg.size()) return;
    vga.gc.reg[i] = v;
    recompute_window_path();
}

std::uint8_t gc_read() {
    const std::uint8_t i = vga.gc.index;
    return i < vga.gc.reg.size() ? vga.gc.reg[i] : 0;
}

// --- CRT Controller (3D4h index, 3D5h data; 3B4h/3B5h with mono decode) ------

bool is_timing_register(std::uint8_t i) {
    switch (i) {
        case 0x00:
        case 0x02:
        case 0x03:
        case 0x04:
        case 0x05:
        case 0x06:
        case 0x07:
        case 0x09:
        case 0x10:
        case 0x11:
        case 0x15:
        case 0x16: return true;
        default: return false;
    }
}

void crtc_write(std::uint8_t v) {
    const std::uint8_t i = vga.crtc.index;
    if (i >= vga.crtc.reg.size()) return;
    std::uint8_t& r = vga.crtc.reg[i];
    const std::uint8_t old = r;
    // Register 11h bit 7 protects 00h-07h, all but the Line Compare bit 8 in
    // 07h, so a split screen can be moved while the timing stays locked.
    if (i <= 0x07 && (vga.crtc.reg[0x11] & 0x80)) {
        if (i != 0x07) return;
        r = static_cast<std::uint8_t>((r & ~0x10) | (v & 0x10));
    } else {
        r = v;
    }
    if (r != old && is_timing_register(i)) retime();
}

std::uint8_t crtc_read() {
    const std::uint8_t i = vga.crtc.index;
    return i < vga.crtc.reg.size() ? vga.crtc.reg[i] : 0;
}

// --- Attribute Controller (3C0h index/data, 3C1h data read) -------------------

void attr_write(std::uint8_t v) {
    if (!vga.attr.expect_data) {
        vga.attr.index = v & 0x3F;
    } else {
        const std::uint8_t i = vga.attr.index & 0x1F;
        if (i < 0x10)
            vga.attr.reg[i] = v & 0x3F;
        else if (i == 0x13 || i == 0x14)
            vga.attr.reg[i] = v & 0x0F;
        else if (i < vga.attr.reg.size())
            vga.attr.reg[i] = v;
    }
    vga.attr.expect_data = !vga.attr.expect_data;
}

std::uint8_t attr_read_data() {
    const std::uint8_t i = vga.attr.index & 0x1F;
    return i < vga.attr.reg.size() ? vga.attr.reg[i] : 0;
}

// --- DAC (3C6h mask, 3C7h read address / state, 3C8h write address, 3C9h data)

void dac_write_data(std::uint8_t v) {
    dac_block& d = vga.dac;
    d.pending[d.write_step] = v & 0x3F;
    // The entry is stored once its third component has arrived; then the
    // write address steps to the next entry.
    if (++d.write_step == 3) {
        std::copy(d.pending.begin(), d.pending.end(), d.rgb.begin() + d.write_index * 3);
        d.write_step = 0;
        ++d.write_index;
    }
}

std::uint8_t dac_read_data() {
    dac_block& d = vga.dac;
    const std::uint8_t v = d.rgb[d.read_index * 3 + d.read_step];
    if (++d.read_step == 3) {
        d.read_step = 0;
        ++d.read_index;
    }
    return v;
}

// --- Port dispatch -------------------------------------------------------------

void port_write(std::uint16_t port, std::uint8_t v) {
    switch (port) {
        case 0x3C0: attr_write(v); break;
        case 0x3C2: misc_write(v); break;
        case 0x3C4: vga.seq.index = v; break;
        case 0x3C5: seq_write(v); break;
        case 0x3C6: vga.dac.mask = v; break;
        case 0x3C7:
            vga.dac.read_index = v;
            vga.dac.read_step = 0;
            vga.dac.state = 3;
            break;
        case 0x3C8:
            vga.dac.write_index = v;
            vga.dac.write_step = 0;
            vga.dac.state = 0;
            break;
        case 0x3C9: dac_write_data(v); break;
        case 0x3CE: vga.gc.index = v; break;
        case 0x3CF: gc_write(v); break;
        case 0x3B4:
            if (!crtc_colour_decode()) vga.crtc.index = v;
            break;
        case 0x3B5:
            if (!crtc_colour_decode()) crtc_write(v);
            break;
        case 0x3D4:
            if (crtc_colour_decode()) vga.crtc.index = v;
            break;
        case 0x3D5:
            if (crtc_colour_decode()) crtc_write(v);
            break;
        default: break;  // Feature Control, unassigned ports
    }
}

std::uint8_t status_read() {
    // Any read of Input Status #1 puts the Attribute Controller back to
    // expecting an index.
    vga.attr.expect_data = false;
    if (clk.kind == clock_kind::wall_time && vga.last_was_status_read) {
        const std::uint8_t v = input_status();
        if (v == vga.last_status) wall_poll_sleep();
    }
    return input_status();
}

std::uint8_t port_read(std::uint16_t port) {
    switch (port) {
        case 0x3C0: return vga.attr.index;
        case 0x3C1: return attr_read_data();
        case 0x3C2: return 0;  // Input Status #0
        case 0x3C4: return vga.seq.index;
        case 0x3C5: return seq_read();
        case 0x3C6: return vga.dac.mask;
        case 0x3C7: return vga.dac.state;
        case 0x3C8: return vga.dac.write_index;
        case 0x3C9: return dac_read_data();
        case 0x3CA: return 0;  // Feature Control
        case 0x3CC: return vga.misc;
        case 0x3CE: return vga.gc.index;
        case 0x3CF: return gc_read();
        case 0x3B4: return crtc_colour_decode() ? 0xFF : vga.crtc.index;
        case 0x3B5: return crtc_colour_decode() ? 0xFF : crtc_read();
        case 0x3BA: return crtc_colour_decode() ? 0xFF : status_read();
        case 0x3D4: return crtc_colour_decode() ? vga.crtc.index : 0xFF;
        case 0x3D5: return crtc_colour_decode() ? crtc_read() : 0xFF;
        case 0x3DA: return crtc_colour_decode() ? status_read() : 0xFF;
        default: return 0xFF;  // nothing answers
    }
}

void record(vga_port_op::kind_t kind, std::uint16_t port, std::uint16_t value) {
    if (vga.tracing) vga.trace.push_back(vga_port_op{kind, port, value});
}

}  // namespace

// Stores are plain masked writes only in planar addressing with write mode 0
// at its defaults; everything else takes the general path in memory.cpp.
void recompute_window_path() {
    const auto& g = vga.gc.reg;
    const std::uint8_t map = (g[0x06] >> 2) & 3;
    // The window is A000:0000; memory maps 2 (B0000h) and 3 (B8000h) leave
    // it undecoded, as text mode does.
    vga.window_decoded = map <= 1;
    const bool planar = (vga.seq.reg[0x04] & 0x08) == 0 && (vga.seq.reg[0x04] & 0x04) != 0;
    const bool write_mode0_default = (g[0x05] & 0x03) == 0 && g[0x01] == 0 && g[0x03] == 0 && g[0x08] == 0xFF;
    vga.plain_window = vga.window_decoded && planar && write_mode0_default;
    std::uint32_t m = 0;
    for (int p = 0; p < 4; ++p)
        if (vga.seq.reg[0x02] & (1u << p)) m |= 0xFFu << (8 * p);
    vga.write_mask32 = m;
}

}  // namespace vga_internal

using namespace vga_internal;

void vga_out8(std::uint16_t port, std::uint8_t value) {
    before_access();
    record(vga_port_op::out8, port, value);
    vga.last_was_status_read = false;
    vga.frame_valid = false;
    port_write(port, value);
    after_access();
}

// One OUT DX, AX: the index byte reaches port, the data byte port + 1, in one
// bus operation that costs one access.
void vga_out16(std::uint16_t port, std::uint16_t value) {
    before_access();
    record(vga_port_op::out16, port, value);
    vga.last_was_status_read = false;
    vga.frame_valid = false;
    port_write(port, static_cast<std::uint8_t>(value & 0xFF));
    port_write(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
    after_access();
}

std::uint8_t vga_in8(std::uint16_t port) {
    before_access();
    const bool status = port == 0x3DA || port == 0x3BA;
    const std::uint8_t v = port_read(port);
    record(vga_port_op::in8, port, v);
    vga.last_was_status_read = status;
    vga.last_status = v;
    after_access();
    return v;
}

void interrupts_off() {
    record(vga_port_op::irq_off, 0, 0);
    vga.interrupts = false;
}

void interrupts_on() {
    record(vga_port_op::irq_on, 0, 0);
    vga.interrupts = true;
}

void vga_trace(bool on) {
    vga.tracing = on;
    vga.trace.clear();
}

std::vector<vga_port_op> vga_trace_take() {
    std::vector<vga_port_op> ops;
    ops.swap(vga.trace);
    return ops;
}

std::uint8_t vga_crtc_reg(std::uint8_t index) { return index < vga.crtc.reg.size() ? vga.crtc.reg[index] : 0; }
std::uint8_t vga_seq_reg(std::uint8_t index) { return index < vga.seq.reg.size() ? vga.seq.reg[index] : 0; }
std::uint8_t vga_gc_reg(std::uint8_t index) { return index < vga.gc.reg.size() ? vga.gc.reg[index] : 0; }
std::uint8_t vga_attr_reg(std::uint8_t index) { return index < vga.attr.reg.size() ? vga.attr.reg[index] : 0; }
std::uint8_t vga_misc_output() { return vga.misc; }
const std::uint8_t* vga_dac() { return vga.dac.rgb.data(); }
bool vga_interrupts_enabled() { return vga.interrupts; }
