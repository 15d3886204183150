// Port numbers, status bits and 16-bit helpers shared by the Mode X sources.
// Private to modex/.
#pragma once

#include <cstdint>

#include "vga/vga.h"

namespace modex_detail {

inline constexpr std::uint16_t ATTR_INDEX = 0x3C0;  // index and data, written alternately
inline constexpr std::uint16_t ATTR_READ = 0x3C1;
inline constexpr std::uint16_t MISC_OUTPUT = 0x3C2;
inline constexpr std::uint16_t SEQ_INDEX = 0x3C4;
inline constexpr std::uint16_t DAC_WRITE_INDEX = 0x3C8;
inline constexpr std::uint16_t DAC_DATA = 0x3C9;
inline constexpr std::uint16_t GC_INDEX = 0x3CE;
inline constexpr std::uint16_t CRTC_INDEX = 0x3D4;
inline constexpr std::uint16_t CRTC_DATA = 0x3D5;
inline constexpr std::uint16_t INPUT_STATUS_1 = 0x3DA;

inline constexpr std::uint8_t STATUS_DISPLAY_DISABLED = 0x01;
inline constexpr std::uint8_t STATUS_VERTICAL_RETRACE = 0x08;

// The module's numbers are 16 bits wide: offsets wrap at 65536 and signed
// values are the 16-bit two's complement of whatever a sum produced.
// They take any integer as it is, so no narrowing happens on the way in.
template <class T>
constexpr std::uint16_t u16(T v) {
    return static_cast<std::uint16_t>(v);
}
template <class T>
constexpr std::int16_t s16(T v) {
    return static_cast<std::int16_t>(v);
}

inline bool status_bit(std::uint8_t bit) { return (vga_in8(INPUT_STATUS_1) & bit) != 0; }

// Polls without a time-out, as the adapter always gets there.
inline void wait_while_set(std::uint8_t bit) {
    while (status_bit(bit)) {
    }
}
inline void wait_while_clear(std::uint8_t bit) {
    while (!status_bit(bit)) {
    }
}

}  // namespace modex_detail
