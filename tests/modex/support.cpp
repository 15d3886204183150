/*
 * Gives each Mode X test a freshly reset emulated adapter and supplies both sides of its
 * comparisons. Port traces are filtered and turned into text, so that two sequences compare as
 * strings. For memory and picture, a test builds its own plane model, derives the expected pixels
 * from it, and has them checked against the emulation. The two difference functions return an
 * empty string on a match and otherwise stop at the first mismatch.
 */
#include "tests/modex/support.h"

#include <cstring>
#include <sstream>

namespace modex_test {

void Machine::SetUp() {
    vga_reset();
    vga_set_clock(vga_clock_kind::virtual_time);
    std::memset(&modex_state, 0, sizeof modex_state);
    std::memset(&flic_state, 0, sizeof flic_state);
}

// The trace switch, the frame sink and flic_state are global and would outlive the test.
// flic_state.buffer may point into a vector of the test that has just ended (see use_frame), so it
// is cleared here and not left until the next SetUp.
void Machine::TearDown() {
    vga_trace(false);
    vga_set_frame_sink(nullptr);
    std::memset(&flic_state, 0, sizeof flic_state);
}

bool operator==(const vga_port_op& a, const vga_port_op& b) {
    return a.kind == b.kind && a.port == b.port && a.value == b.value;
}

std::vector<vga_port_op> programming(const std::vector<vga_port_op>& trace) {
    std::vector<vga_port_op> ops;
    for (const vga_port_op& op : trace) {
        // Reads from other ports stay in, since the read of 3D5h in a read-modify-write is part of
        // the sequence under test.
        if (!(op.kind == vga_port_op::in8 && op.port == 0x3DA)) {
            ops.push_back(op);
        }
    }
    return ops;
}

std::string describe(const vga_port_op& op) {
    // Indexed by op.kind, so the names must stand in the order of the enum's values.
    static const char* const kinds[] = {"out8", "out16", "in8", "irq_off", "irq_on", "bios_mode"};
    std::ostringstream s;
    // Hex stays on for the whole stream: a word write of AB18h to 3D4h reads "out16 3D4h=AB18h".
    s << std::hex << std::uppercase << kinds[op.kind];
    if (op.kind == vga_port_op::irq_off || op.kind == vga_port_op::irq_on) {
        return s.str();
    }
    if (op.kind == vga_port_op::bios_mode) {
        s << " " << op.value << "h";
    } else {
        s << " " << op.port << "h=" << op.value << "h";
    }
    return s.str();
}

std::string describe(const std::vector<vga_port_op>& ops) {
    std::string s;
    for (const vga_port_op& op : ops) {
        s += describe(op) + "\n";
    }
    return s;
}

std::vector<std::uint8_t> map_masks(const std::vector<vga_port_op>& trace) {
    std::vector<std::uint8_t> masks;
    for (const vga_port_op& op : trace) {
        // A word write carries the index in its low byte and the mask in its high byte: 0402h
        // yields mask 4, plane 2. Byte writes to the port are not recognised.
        if (op.kind == vga_port_op::out16 && op.port == 0x3C4 && (op.value & 0xFF) == 0x02) {
            masks.push_back(static_cast<std::uint8_t>((op.value >> 8) & 0x0F));
        }
    }
    return masks;
}

void fill_vram(std::uint8_t value) {
    vga_out16(0x3C4, 0x0F02);
    // The mask 0Fh set above lets one window write reach all four planes, and it stays set
    // afterwards. The counter is 32 bits wide because a 16-bit one would wrap before reaching
    // 65536 and never end.
    for (std::uint32_t offset = 0; offset < 65536; ++offset) {
        vga_window_write8(static_cast<std::uint16_t>(offset), value);
    }
}

vram_model::vram_model(std::uint8_t fill) {
    for (auto& p : plane) {
        p.assign(65536, fill);
    }
}

void vram_model::place(const std::vector<std::uint8_t>& image, int width, int height, std::uint16_t page, int stride) {
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // With a stride of 80, pixel (5, 1) goes to plane 1 at page + 81. at() wraps the
            // offset, so a page at 64000 that runs to 65599 ends at 63.
            at(x % 4, page + static_cast<std::uint32_t>(y * stride + x / 4)) =
                image[static_cast<std::size_t>(y) * width + x];
        }
    }
}

std::string vram_difference(const vram_model& expected) {
    for (int p = 0; p < 4; ++p) {
        for (std::uint32_t offset = 0; offset < 65536; ++offset) {
            const std::uint8_t seen = vga_plane_byte(p, static_cast<std::uint16_t>(offset));
            const std::uint8_t want = expected.at(p, offset);
            if (seen != want) {
                std::ostringstream s;
                s << "plane " << p << " offset " << offset << ": expected " << int(want) << ", seen " << int(seen);
                return s.str();
            }
        }
    }
    return "";
}

std::vector<std::uint8_t> expected_picture(const vram_model& vram, int width, int height, std::uint16_t start,
                                           int row_bytes, int pan, int split_row) {
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const bool split = split_row >= 0 && y >= split_row;
        const std::uint32_t row = split ? static_cast<std::uint32_t>((y - split_row) * row_bytes)
                                        : start + static_cast<std::uint32_t>(y * row_bytes);
        const int shift = split ? 0 : pan;
        for (int x = 0; x < width; ++x) {
            // With a pan of 3, column 2 comes from plane 1 of byte 1, since 2 + 3 = 5. Wrapping at
            // 64 KiB is left to at().
            picture[static_cast<std::size_t>(y) * width + x] = vram.at((x + shift) % 4, row + (x + shift) / 4);
        }
    }
    return picture;
}

std::string picture_difference(const vga_frame& frame, int width, int height,
                               const std::vector<std::uint8_t>& picture) {
    std::ostringstream s;
    if (frame.text_mode) {
        return "the monitor shows text mode";
    }
    // The size must match before the loop indexes the frame by the expected width and height.
    if (frame.width != width || frame.height != height) {
        s << "picture is " << frame.width << "x" << frame.height << ", expected " << width << "x" << height;
        return s.str();
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (frame.index[i] != picture[i]) {
                s << "pixel (" << x << ", " << y << "): expected " << int(picture[i]) << ", seen "
                  << int(frame.index[i]);
                return s.str();
            }
        }
    }
    return "";
}

// Each column adds 7, which over 256 columns is 1792, a multiple of 256; the x >> 8 term adds 101
// there so that the values do not repeat.
std::vector<std::uint8_t> pattern(int width, int height, int seed) {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Neighbours differ, and so do pixels 4 and 256 columns apart.
            image[static_cast<std::size_t>(y) * width + x] =
                static_cast<std::uint8_t>(x * 7 + y * 29 + (x >> 8) * 101 + seed * 53 + 1);
        }
    }
    return image;
}

void use_frame(std::vector<std::uint8_t>& image, int width, int height) {
    flic_state.width = static_cast<std::uint16_t>(width);
    flic_state.height = static_cast<std::uint16_t>(height);
    // Only the pointer is kept, so the vector must outlive the use of flic_state and must not be
    // resized meanwhile.
    flic_state.buffer = image.data();
}

}  // namespace modex_test
