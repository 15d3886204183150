// Shared fixture for the Mode X tests: a fresh emulated machine on the
// virtual clock, readers of the port trace, and a model of video memory
// from which the tests predict what the monitor shows.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "flic/flic.h"
#include "modex/modex.h"
#include "vga/vga.h"

namespace modex_test {

// A fresh machine and a zeroed module record, as at process start.
class Machine : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

// The trace without the polls of Input Status #1: what a call programmed.
std::vector<vga_port_op> programming(const std::vector<vga_port_op>& trace);
std::string describe(const vga_port_op& op);
std::string describe(const std::vector<vga_port_op>& ops);

inline vga_port_op out8(std::uint16_t port, std::uint16_t value) { return {vga_port_op::out8, port, value}; }
inline vga_port_op out16(std::uint16_t port, std::uint16_t value) { return {vga_port_op::out16, port, value}; }
inline vga_port_op in8(std::uint16_t port, std::uint16_t value) { return {vga_port_op::in8, port, value}; }
inline vga_port_op irq_off() { return {vga_port_op::irq_off, 0, 0}; }
inline vga_port_op irq_on() { return {vga_port_op::irq_on, 0, 0}; }
inline vga_port_op bios(std::uint16_t mode) { return {vga_port_op::bios_mode, 0, mode}; }
bool operator==(const vga_port_op& a, const vga_port_op& b);

// The planes each Map Mask write enabled (register bits 0-3), in order.
std::vector<std::uint8_t> map_masks(const std::vector<vga_port_op>& trace);

// Fills every plane of the whole window with one value.
void fill_vram(std::uint8_t value);

// Our own picture of video memory: four planes of 64 KiB.
struct vram_model {
    std::array<std::vector<std::uint8_t>, 4> plane;
    explicit vram_model(std::uint8_t fill = 0);
    std::uint8_t& at(int p, std::uint32_t offset) { return plane[p][offset & 0xFFFF]; }
    std::uint8_t at(int p, std::uint32_t offset) const { return plane[p][offset & 0xFFFF]; }
    // A linear image placed as a page at `page` with rows `stride` bytes
    // apart in each plane: pixel (x, y) in plane x mod 4 at page + y stride + x / 4.
    void place(const std::vector<std::uint8_t>& image, int width, int height, std::uint16_t page, int stride);
};

// The first byte of the window where the emulated memory and the model
// differ, as a message, or "" when all four planes agree.
std::string vram_difference(const vram_model& expected);

// What the monitor shows for a byte-addressed mode, by the VGA's rules: row
// y starts at start + y x row_bytes (row_bytes = 2 x Offset), pixel x is
// plane (x + pan) mod 4 of byte (x + pan) / 4 of the row, addresses wrap at
// 64 KiB. From row split_row on (when >= 0) rows start again at address 0,
// with no panning.
std::vector<std::uint8_t> expected_picture(const vram_model& vram, int width, int height, std::uint16_t start,
                                           int row_bytes, int pan, int split_row = -1);

// "" when the frame shows exactly `picture` at width x height, otherwise
// the first pixel that differs.
std::string picture_difference(const vga_frame& frame, int width, int height, const std::vector<std::uint8_t>& picture);

// A test image: every pixel a value that depends on its column and row, so
// a pixel in the wrong plane, byte or row shows.
std::vector<std::uint8_t> pattern(int width, int height, int seed = 0);

// Points flic_state at a width x height image, as the decoder leaves it.
void use_frame(std::vector<std::uint8_t>& image, int width, int height);

}  // namespace modex_test
