// The VGA's registers by the names the IBM VGA's reference gives them: the
// ports, the index of every register in its block, the bit fields the
// adapter acts on, and the fields the CRT Controller spreads over several
// registers, put together in one place. The emulated adapter (vga/) and its
// tests read the hardware through these names; the Mode X module keeps the
// values it sends as its own literals.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vga_regs {

// --- Ports -------------------------------------------------------------------

// With Miscellaneous Output bit 0 set (colour decode) the CRT Controller and
// Input Status #1 answer at 3Dxh; with it clear, at 3Bxh.
namespace ports {
inline constexpr std::uint16_t attribute_address = 0x3C0;  // index and data, written alternately
inline constexpr std::uint16_t attribute_data_read = 0x3C1;
inline constexpr std::uint16_t misc_output_write = 0x3C2;
inline constexpr std::uint16_t input_status_0 = 0x3C2;  // the same port, read
inline constexpr std::uint16_t sequencer_address = 0x3C4;
inline constexpr std::uint16_t sequencer_data = 0x3C5;
inline constexpr std::uint16_t pel_mask = 0x3C6;
inline constexpr std::uint16_t pel_address_read = 0x3C7;
inline constexpr std::uint16_t dac_state = 0x3C7;  // the same port, read
inline constexpr std::uint16_t pel_address_write = 0x3C8;
inline constexpr std::uint16_t pel_data = 0x3C9;
inline constexpr std::uint16_t feature_control_read = 0x3CA;
inline constexpr std::uint16_t misc_output_read = 0x3CC;
inline constexpr std::uint16_t graphics_address = 0x3CE;
inline constexpr std::uint16_t graphics_data = 0x3CF;
inline constexpr std::uint16_t crtc_address_mono = 0x3B4;
inline constexpr std::uint16_t crtc_data_mono = 0x3B5;
inline constexpr std::uint16_t input_status_1_mono = 0x3BA;
inline constexpr std::uint16_t crtc_address = 0x3D4;
inline constexpr std::uint16_t crtc_data = 0x3D5;
inline constexpr std::uint16_t input_status_1 = 0x3DA;
}  // namespace ports

// --- Miscellaneous Output ----------------------------------------------------

namespace misc_output_bits {
inline constexpr std::uint8_t io_address_select = 0x01;  // 1: colour decode, CRT Controller at 3Dxh
inline constexpr std::uint8_t clock_select = 0x0C;
}  // namespace misc_output_bits

// Clock Select: 0 is 25.175 MHz, 1 is 28.322 MHz, 2 and 3 the external clocks.
inline constexpr int clock_select(std::uint8_t misc_output) { return (misc_output >> 2) & 3; }
inline constexpr int clock_28mhz = 1;

// --- Input Status #1 ---------------------------------------------------------

namespace input_status_1_bits {
inline constexpr std::uint8_t display_disabled = 0x01;  // horizontal or vertical blanking
inline constexpr std::uint8_t vertical_retrace = 0x08;
}  // namespace input_status_1_bits

// --- Sequencer ---------------------------------------------------------------

inline constexpr std::size_t sequencer_count = 5;

namespace seq_reg {
inline constexpr std::uint8_t reset = 0x00;
inline constexpr std::uint8_t clocking_mode = 0x01;
inline constexpr std::uint8_t map_mask = 0x02;
inline constexpr std::uint8_t character_map_select = 0x03;
inline constexpr std::uint8_t memory_mode = 0x04;
}  // namespace seq_reg

namespace clocking_mode_bits {
inline constexpr std::uint8_t eight_dot_chars = 0x01;  // 8 dots per character clock, else 9
inline constexpr std::uint8_t dot_clock_halved = 0x08;
inline constexpr std::uint8_t screen_off = 0x20;
}  // namespace clocking_mode_bits

namespace memory_mode_bits {
inline constexpr std::uint8_t odd_even_disable = 0x04;  // 1: every plane at every address
inline constexpr std::uint8_t chain_4 = 0x08;
}  // namespace memory_mode_bits

// --- Graphics Controller -----------------------------------------------------

inline constexpr std::size_t graphics_count = 9;

namespace gc_reg {
inline constexpr std::uint8_t set_reset = 0x00;
inline constexpr std::uint8_t enable_set_reset = 0x01;
inline constexpr std::uint8_t colour_compare = 0x02;
inline constexpr std::uint8_t data_rotate = 0x03;
inline constexpr std::uint8_t read_map_select = 0x04;
inline constexpr std::uint8_t graphics_mode = 0x05;
inline constexpr std::uint8_t miscellaneous = 0x06;
inline constexpr std::uint8_t colour_dont_care = 0x07;
inline constexpr std::uint8_t bit_mask = 0x08;
}  // namespace gc_reg

// Data Rotate: the rotate count, and the function that combines the data
// with the latches.
inline constexpr int rotate_count(std::uint8_t data_rotate) { return data_rotate & 7; }
inline constexpr int function_select(std::uint8_t data_rotate) { return (data_rotate >> 3) & 3; }
namespace data_function {
inline constexpr int replace = 0;
inline constexpr int and_latches = 1;
inline constexpr int or_latches = 2;
inline constexpr int xor_latches = 3;
}  // namespace data_function

inline constexpr int read_map(std::uint8_t read_map_select) { return read_map_select & 3; }

namespace graphics_mode_bits {
inline constexpr std::uint8_t write_mode = 0x03;
inline constexpr std::uint8_t read_mode = 0x08;  // 1: read mode 1, the colour compare
}  // namespace graphics_mode_bits
inline constexpr int write_mode(std::uint8_t graphics_mode) { return graphics_mode & graphics_mode_bits::write_mode; }

// Miscellaneous: where the window lies. 0 is A0000h for 128 KiB, 1 is
// A0000h for 64 KiB, 2 is B0000h, 3 is B8000h.
inline constexpr int memory_map(std::uint8_t miscellaneous) { return (miscellaneous >> 2) & 3; }

// --- CRT Controller ----------------------------------------------------------

inline constexpr std::size_t crtc_count = 0x19;
using crtc_registers = std::array<std::uint8_t, crtc_count>;

namespace crtc_reg {
inline constexpr std::uint8_t horizontal_total = 0x00;
inline constexpr std::uint8_t horizontal_display_end = 0x01;
inline constexpr std::uint8_t start_horizontal_blanking = 0x02;
inline constexpr std::uint8_t end_horizontal_blanking = 0x03;
inline constexpr std::uint8_t start_horizontal_retrace = 0x04;
inline constexpr std::uint8_t end_horizontal_retrace = 0x05;
inline constexpr std::uint8_t vertical_total = 0x06;
inline constexpr std::uint8_t overflow = 0x07;
inline constexpr std::uint8_t preset_row_scan = 0x08;
inline constexpr std::uint8_t maximum_scan_line = 0x09;
inline constexpr std::uint8_t cursor_start = 0x0A;
inline constexpr std::uint8_t cursor_end = 0x0B;
inline constexpr std::uint8_t start_address_high = 0x0C;
inline constexpr std::uint8_t start_address_low = 0x0D;
inline constexpr std::uint8_t cursor_location_high = 0x0E;
inline constexpr std::uint8_t cursor_location_low = 0x0F;
inline constexpr std::uint8_t vertical_retrace_start = 0x10;
inline constexpr std::uint8_t vertical_retrace_end = 0x11;
inline constexpr std::uint8_t vertical_display_end = 0x12;
inline constexpr std::uint8_t offset = 0x13;
inline constexpr std::uint8_t underline_location = 0x14;
inline constexpr std::uint8_t start_vertical_blanking = 0x15;
inline constexpr std::uint8_t end_vertical_blanking = 0x16;
inline constexpr std::uint8_t mode_control = 0x17;
inline constexpr std::uint8_t line_compare = 0x18;
}  // namespace crtc_reg

// The Overflow register holds bits 8 and 9 of the vertical counts.
namespace overflow_bits {
inline constexpr std::uint8_t vertical_total_8 = 0x01;
inline constexpr std::uint8_t vertical_display_end_8 = 0x02;
inline constexpr std::uint8_t vertical_retrace_start_8 = 0x04;
inline constexpr std::uint8_t start_vertical_blanking_8 = 0x08;
inline constexpr std::uint8_t line_compare_8 = 0x10;
inline constexpr std::uint8_t vertical_total_9 = 0x20;
inline constexpr std::uint8_t vertical_display_end_9 = 0x40;
inline constexpr std::uint8_t vertical_retrace_start_9 = 0x80;
}  // namespace overflow_bits

namespace maximum_scan_line_bits {
inline constexpr std::uint8_t maximum_scan_line = 0x1F;
inline constexpr std::uint8_t start_vertical_blanking_9 = 0x20;
inline constexpr std::uint8_t line_compare_9 = 0x40;
inline constexpr std::uint8_t scan_doubling = 0x80;  // every scan line twice (200 to 400 lines)
}  // namespace maximum_scan_line_bits

namespace preset_row_scan_bits {
inline constexpr std::uint8_t preset_row_scan = 0x1F;  // bits 5-6: byte panning
}  // namespace preset_row_scan_bits

namespace end_horizontal_blanking_bits {
inline constexpr std::uint8_t end_horizontal_blanking = 0x1F;  // bit 5 in End Horizontal Retrace
}  // namespace end_horizontal_blanking_bits

namespace end_horizontal_retrace_bits {
inline constexpr std::uint8_t end_horizontal_blanking_5 = 0x80;
}  // namespace end_horizontal_retrace_bits

namespace vertical_retrace_end_bits {
inline constexpr std::uint8_t vertical_retrace_end = 0x0F;
inline constexpr std::uint8_t protect = 0x80;  // 00h-07h locked, but for Line Compare bit 8 in 07h
}  // namespace vertical_retrace_end_bits

namespace underline_location_bits {
inline constexpr std::uint8_t doubleword = 0x40;
}  // namespace underline_location_bits

namespace mode_control_bits {
inline constexpr std::uint8_t address_wrap = 0x20;  // word mode: bit 0 from MA15, else from MA13
inline constexpr std::uint8_t byte_mode = 0x40;     // else word mode
}  // namespace mode_control_bits

// The end registers compare only the low bits of the count: 6 of the
// character clock for horizontal blanking, 8 of the scan line for vertical
// blanking, 4 for vertical retrace.
inline constexpr int end_horizontal_blanking_mask = 0x3F;
inline constexpr int end_vertical_blanking_mask = 0xFF;
inline constexpr int vertical_retrace_end_mask = vertical_retrace_end_bits::vertical_retrace_end;

// The fields put together from their registers. Each is the value the
// registers hold, not yet the count it stands for: a frame has Vertical
// Total + 2 scan lines, the display Vertical Display End + 1.
inline constexpr int end_horizontal_blanking(const crtc_registers& r) {
    return (r[crtc_reg::end_horizontal_blanking] & end_horizontal_blanking_bits::end_horizontal_blanking) |
           ((r[crtc_reg::end_horizontal_retrace] & end_horizontal_retrace_bits::end_horizontal_blanking_5) >> 2);
}
inline constexpr int vertical_total(const crtc_registers& r) {
    const int ov = r[crtc_reg::overflow];
    return r[crtc_reg::vertical_total] | ((ov & overflow_bits::vertical_total_8) << 8) |
           ((ov & overflow_bits::vertical_total_9) << 4);
}
inline constexpr int vertical_display_end(const crtc_registers& r) {
    const int ov = r[crtc_reg::overflow];
    return r[crtc_reg::vertical_display_end] | ((ov & overflow_bits::vertical_display_end_8) << 7) |
           ((ov & overflow_bits::vertical_display_end_9) << 3);
}
inline constexpr int vertical_retrace_start(const crtc_registers& r) {
    const int ov = r[crtc_reg::overflow];
    return r[crtc_reg::vertical_retrace_start] | ((ov & overflow_bits::vertical_retrace_start_8) << 6) |
           ((ov & overflow_bits::vertical_retrace_start_9) << 2);
}
inline constexpr int vertical_retrace_end(const crtc_registers& r) {
    return r[crtc_reg::vertical_retrace_end] & vertical_retrace_end_mask;
}
inline constexpr int start_vertical_blanking(const crtc_registers& r) {
    return r[crtc_reg::start_vertical_blanking] |
           ((r[crtc_reg::overflow] & overflow_bits::start_vertical_blanking_8) << 5) |
           ((r[crtc_reg::maximum_scan_line] & maximum_scan_line_bits::start_vertical_blanking_9) << 4);
}
inline constexpr int end_vertical_blanking(const crtc_registers& r) { return r[crtc_reg::end_vertical_blanking]; }
inline constexpr int line_compare(const crtc_registers& r) {
    return r[crtc_reg::line_compare] | ((r[crtc_reg::overflow] & overflow_bits::line_compare_8) << 4) |
           ((r[crtc_reg::maximum_scan_line] & maximum_scan_line_bits::line_compare_9) << 3);
}
inline constexpr int maximum_scan_line(const crtc_registers& r) {
    return r[crtc_reg::maximum_scan_line] & maximum_scan_line_bits::maximum_scan_line;
}
inline constexpr bool scan_doubling(const crtc_registers& r) {
    return (r[crtc_reg::maximum_scan_line] & maximum_scan_line_bits::scan_doubling) != 0;
}
inline constexpr int preset_row_scan(const crtc_registers& r) {
    return r[crtc_reg::preset_row_scan] & preset_row_scan_bits::preset_row_scan;
}
inline constexpr int byte_panning(const crtc_registers& r) { return (r[crtc_reg::preset_row_scan] >> 5) & 3; }
inline constexpr std::uint16_t start_address(const crtc_registers& r) {
    return static_cast<std::uint16_t>((r[crtc_reg::start_address_high] << 8) | r[crtc_reg::start_address_low]);
}

// --- Attribute Controller ----------------------------------------------------

inline constexpr std::size_t attribute_count = 0x15;

// The address register written at 3C0h: which register, and whether the
// display takes its colours from the palette.
namespace attribute_address_bits {
inline constexpr std::uint8_t index = 0x1F;
inline constexpr std::uint8_t palette_address_source = 0x20;  // 1: the display runs
inline constexpr std::uint8_t kept = 0x3F;                    // the bits the register holds
}  // namespace attribute_address_bits

namespace attr_reg {
inline constexpr std::uint8_t palette_0 = 0x00;  // 00h-0Fh: the sixteen palette registers
inline constexpr std::uint8_t palette_count = 0x10;
inline constexpr std::uint8_t mode_control = 0x10;
inline constexpr std::uint8_t overscan_colour = 0x11;
inline constexpr std::uint8_t colour_plane_enable = 0x12;
inline constexpr std::uint8_t horizontal_pel_panning = 0x13;
inline constexpr std::uint8_t colour_select = 0x14;
}  // namespace attr_reg

namespace attribute_mode_control_bits {
inline constexpr std::uint8_t graphics = 0x01;                   // else alphanumeric (text)
inline constexpr std::uint8_t pel_panning_compatibility = 0x20;  // panning held at 0 below the split
}  // namespace attribute_mode_control_bits

// Bits the registers keep: six in a palette register, four in Horizontal
// PEL Panning and Colour Select.
inline constexpr std::uint8_t palette_bits = 0x3F;
inline constexpr std::uint8_t pel_panning_bits = 0x0F;
inline constexpr std::uint8_t colour_select_bits = 0x0F;

// In the 256-colour shift a pixel lasts two dots: PEL Panning 0, 2, 4 and 6
// move the picture by 0 to 3 pixels (an odd value as the even one below it,
// 8 and up as their low three bits).
inline constexpr int pel_shift_256(std::uint8_t horizontal_pel_panning) { return (horizontal_pel_panning & 0x07) >> 1; }

// Colour Select bits 2-3 stand in for bits 6-7 of every colour.
inline constexpr std::uint8_t colour_select_high_bits(std::uint8_t colour_select) {
    return static_cast<std::uint8_t>((colour_select & 0x0C) << 4);
}

// --- DAC ---------------------------------------------------------------------

inline constexpr std::uint8_t dac_component_bits = 0x3F;  // six bits per component
// What the DAC State port reads: the last address written was a write or a
// read address.
inline constexpr std::uint8_t dac_state_writing = 0x00;
inline constexpr std::uint8_t dac_state_reading = 0x03;

}  // namespace vga_regs
