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

bool crtc_colour_decode() { return (vga.misc & misc_output_bits::io_address_select) != 0; }

// --- Miscellaneous Output (write 3C2h, read 3CCh) -----------------------------

void misc_write(std::uint8_t v) {
    const std::uint8_t old = vga.misc;
    vga.misc = v;
    if ((old ^ v) & misc_output_bits::clock_select) retime();
}

// --- Sequencer (3C4h index, 3C5h data) ----------------------------------------

void seq_write(std::uint8_t v) {
    const std::uint8_t i = vga.seq.index;
    if (i >= vga.seq.reg.size()) return;
    const std::uint8_t old = vga.seq.reg[i];
    vga.seq.reg[i] = v;
    if (i == seq_reg::clocking_mode &&
        ((old ^ v) & (clocking_mode_bits::eight_dot_chars | clocking_mode_bits::dot_clock_halved)))
        retime();
    if (i == seq_reg::map_mask || i == seq_reg::memory_mode) recompute_window_path();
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
        case crtc_reg::horizontal_total:
        case crtc_reg::start_horizontal_blanking:
        case crtc_reg::end_horizontal_blanking:
        case crtc_reg::start_horizontal_retrace:
        case crtc_reg::end_horizontal_retrace:
        case crtc_reg::vertical_total:
        case crtc_reg::overflow:
        case crtc_reg::maximum_scan_line:
        case crtc_reg::vertical_retrace_start:
        case crtc_reg::vertical_retrace_end:
        case crtc_reg::start_vertical_blanking:
        case crtc_reg::end_vertical_blanking: return true;
        default: return false;
    }
}

void crtc_write(std::uint8_t v) {
    const std::uint8_t i = vga.crtc.index;
    if (i >= vga.crtc.reg.size()) return;
    std::uint8_t& r = vga.crtc.reg[i];
    const std::uint8_t old = r;
    // The protect bit of Vertical Retrace End locks 00h-07h, all but the
    // Line Compare bit 8 in Overflow, so a split screen can be moved while the
    // timing stays locked.
    if (i <= crtc_reg::overflow &&
        (vga.crtc.reg[crtc_reg::vertical_retrace_end] & vertical_retrace_end_bits::protect)) {
        if (i != crtc_reg::overflow) return;
        r = static_cast<std::uint8_t>((r & ~overflow_bits::line_compare_8) | (v & overflow_bits::line_compare_8));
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
        vga.attr.index = v & attribute_address_bits::kept;
    } else {
        const std::uint8_t i = vga.attr.index & attribute_address_bits::index;
        if (i < attr_reg::palette_count)
            vga.attr.reg[i] = v & palette_bits;
        else if (i == attr_reg::horizontal_pel_panning || i == attr_reg::colour_select)
            vga.attr.reg[i] = v & (i == attr_reg::horizontal_pel_panning ? pel_panning_bits : colour_select_bits);
        else if (i < vga.attr.reg.size())
            vga.attr.reg[i] = v;
    }
    vga.attr.expect_data = !vga.attr.expect_data;
}

std::uint8_t attr_read_data() {
    const std::uint8_t i = vga.attr.index & attribute_address_bits::index;
    return i < vga.attr.reg.size() ? vga.attr.reg[i] : 0;
}

// --- DAC (3C6h mask, 3C7h read address / state, 3C8h write address, 3C9h data)

void dac_write_data(std::uint8_t v) {
    dac_block& d = vga.dac;
    d.pending[d.write_step] = v & dac_component_bits;
    // The entry is stored once its third component has arrived; then the
    // write address steps to the next entry.
    if (++d.write_step == 3) {
        std::copy(d.pending.begin(), d.pending.end(), d.rgb.begin() + std::ptrdiff_t{d.write_index} * 3);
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
        case ports::attribute_address: attr_write(v); break;
        case ports::misc_output_write: misc_write(v); break;
        case ports::sequencer_address: vga.seq.index = v; break;
        case ports::sequencer_data: seq_write(v); break;
        case ports::pel_mask: vga.dac.mask = v; break;
        case ports::pel_address_read:
            vga.dac.read_index = v;
            vga.dac.read_step = 0;
            vga.dac.state = dac_state_reading;
            break;
        case ports::pel_address_write:
            vga.dac.write_index = v;
            vga.dac.write_step = 0;
            vga.dac.state = dac_state_writing;
            break;
        case ports::pel_data: dac_write_data(v); break;
        case ports::graphics_address: vga.gc.index = v; break;
        case ports::graphics_data: gc_write(v); break;
        case ports::crtc_address_mono:
            if (!crtc_colour_decode()) vga.crtc.index = v;
            break;
        case ports::crtc_data_mono:
            if (!crtc_colour_decode()) crtc_write(v);
            break;
        case ports::crtc_address:
            if (crtc_colour_decode()) vga.crtc.index = v;
            break;
        case ports::crtc_data:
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
        case ports::attribute_address: return vga.attr.index;
        case ports::attribute_data_read: return attr_read_data();
        case ports::input_status_0: return 0;
        case ports::sequencer_address: return vga.seq.index;
        case ports::sequencer_data: return seq_read();
        case ports::pel_mask: return vga.dac.mask;
        case ports::dac_state: return vga.dac.state;
        case ports::pel_address_write: return vga.dac.write_index;
        case ports::pel_data: return dac_read_data();
        case ports::feature_control_read: return 0;
        case ports::misc_output_read: return vga.misc;
        case ports::graphics_address: return vga.gc.index;
        case ports::graphics_data: return gc_read();
        case ports::crtc_address_mono: return crtc_colour_decode() ? 0xFF : vga.crtc.index;
        case ports::crtc_data_mono: return crtc_colour_decode() ? 0xFF : crtc_read();
        case ports::input_status_1_mono: return crtc_colour_decode() ? 0xFF : status_read();
        case ports::crtc_address: return crtc_colour_decode() ? vga.crtc.index : 0xFF;
        case ports::crtc_data: return crtc_colour_decode() ? crtc_read() : 0xFF;
        case ports::input_status_1: return crtc_colour_decode() ? status_read() : 0xFF;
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
    const auto& s = vga.seq.reg;
    // The window is A000:0000; memory maps 2 (B0000h) and 3 (B8000h) leave
    // it undecoded, as text mode does.
    vga.window_decoded = memory_map(g[gc_reg::miscellaneous]) <= 1;
    const bool planar = (s[seq_reg::memory_mode] & memory_mode_bits::chain_4) == 0 &&
                        (s[seq_reg::memory_mode] & memory_mode_bits::odd_even_disable) != 0;
    const bool write_mode0_default = write_mode(g[gc_reg::graphics_mode]) == 0 && g[gc_reg::enable_set_reset] == 0 &&
                                     g[gc_reg::data_rotate] == 0 && g[gc_reg::bit_mask] == 0xFF;
    vga.plain_window = vga.window_decoded && planar && write_mode0_default;
    std::uint32_t m = 0;
    for (int p = 0; p < 4; ++p)
        if (s[seq_reg::map_mask] & (1u << p)) m |= 0xFFu << (8 * p);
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
    const bool status = port == ports::input_status_1 || port == ports::input_status_1_mono;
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
