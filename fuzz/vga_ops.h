// How the adapter harness reads its input as a program's operations, shared
// with the seed writer, which turns traces of the Mode X module into inputs.
//
// An input is a sequence of operations, each an opcode byte and its operands
// (16-bit ones little-endian). A port is one byte, port_base + (byte % 48)
// (the adapter's range, 3B0h-3DFh), or port_escape and two bytes for any
// port at all. Missing operand bytes read as 0.
#pragma once

#include <cstdint>
#include <vector>

namespace vga_ops {

enum opcode : std::uint8_t {
    out8,            // port, value
    out16,           // port, value16
    in8,             // port
    window_write8,   // offset16, value
    window_write16,  // offset16, value16
    window_read8,    // offset16
    window_read16,   // offset16
    bios_mode,       // mode
    sleep_us,        // microseconds16
    irq_off,
    irq_on,
    scanout,
    catch_up,
    opcode_count
};

inline constexpr std::uint16_t port_base = 0x3B0;
inline constexpr std::uint8_t port_span = 0x30;
inline constexpr std::uint8_t port_escape = 0xFF;

// Appends operations in the form the harness reads.
class writer {
public:
    void op(opcode o) { bytes.push_back(o); }
    void port(std::uint16_t p) {
        if (p >= port_base && p < port_base + port_span) {
            bytes.push_back(static_cast<std::uint8_t>(p - port_base));
        } else {
            bytes.push_back(port_escape);
            word(p);
        }
    }
    void byte(std::uint8_t b) { bytes.push_back(b); }
    void word(std::uint16_t w) {
        bytes.push_back(static_cast<std::uint8_t>(w & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    std::vector<std::uint8_t> bytes;
};

}  // namespace vga_ops
