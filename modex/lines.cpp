// Line drawing into a page: a vertical path, a horizontal path and
// Bresenham's algorithm with an x-major loop that merges the pixels of one
// byte column into one store and a y-major loop that stores every pixel.
#include <utility>

#include "modex/modex.h"
#include "modex/ports.h"

using namespace modex_detail;

namespace {

void map_mask(std::uint8_t mask) { vga_out16(SEQ_INDEX, u16(mask << 8 | 0x02)); }

// The plane bit is kept twice in one byte (11h, 22h, 44h, 88h): a left
// rotation gives the next column's bit, and the bit rotated out of the top
// (only from 88h to 11h) says the next column lies in the next byte.
bool rotate_left(std::uint8_t& bit) {
    const bool carry = (bit & 0x80) != 0;
    bit = static_cast<std::uint8_t>(bit << 1 | (carry ? 1 : 0));
    return carry;
}

void vertical(std::int16_t x, std::int16_t y1, std::int16_t y2, std::uint8_t colour, std::uint16_t page) {
    const std::uint16_t bpl = modex_state.bytes_per_line;
    const std::int16_t top = y1 < y2 ? y1 : y2;
    const std::int16_t dy = s16(y2 - y1);
    int n = (dy < 0 ? -dy : dy) + 1;
    map_mask(static_cast<std::uint8_t>(1u << (x & 3)));
    std::uint16_t offset = u16(page + top * bpl + x / 4);
    while (n-- > 0) {
        vga_window_write8(offset, colour);
        offset = u16(offset + bpl);
    }
}

// x1 < x2 on row y.
void horizontal(std::int16_t x1, std::int16_t x2, std::int16_t y, std::uint8_t colour, std::uint16_t page) {
    const std::uint16_t offset = u16(page + y * modex_state.bytes_per_line + x1 / 4);
    const auto left = static_cast<std::uint8_t>(0x0F << (x1 & 3));
    const auto right = static_cast<std::uint8_t>(~(0x0E << (x2 & 3)));
    const std::int16_t bytes = s16(x2 / 4 - x1 / 4);
    if (bytes == 0) {
        map_mask(static_cast<std::uint8_t>(left & right));
        vga_window_write8(offset, colour);
        return;
    }
    map_mask(left);
    vga_window_write8(offset, colour);
    map_mask(0x0F);
    for (int i = 1; i < bytes; ++i) {
        vga_window_write8(u16(offset + i), colour);
    }
    map_mask(right);
    vga_window_write8(u16(offset + bytes), colour);
}

// x1 < x2, y1 != y2.
void general(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour,
             std::uint16_t page) {
    const std::uint16_t bpl = modex_state.bytes_per_line;
    const std::int16_t dx = s16(x2 - x1);
    std::int16_t dy = s16(y2 - y1);
    std::int16_t row_step = static_cast<std::int16_t>(bpl);
    if (dy < 0) {
        dy = s16(-dy);
        row_step = s16(-row_step);
    }
    const bool y_major = dy > dx;
    const std::int16_t major = y_major ? dy : dx;
    const std::int16_t minor = y_major ? dx : dy;
    std::int16_t error = s16(2 * minor - major);
    const std::int16_t keep = s16(2 * minor);
    const std::int16_t step = s16(2 * minor - 2 * major);
    std::uint16_t offset = u16(page + y1 * bpl + x1 / 4);
    auto bit = static_cast<std::uint8_t>(0x11 << (x1 & 3));
    int n = major + 1;

    if (y_major) {
        do {
            map_mask(bit);
            vga_window_write8(offset, colour);
            offset = u16(offset + row_step);
            if (error >= 0) {
                error = s16(error + step);
                if (rotate_left(bit)) {
                    offset = u16(offset + 1);
                }
            } else {
                error = s16(error + keep);
            }
        } while (--n != 0);
        return;
    }

    for (;;) {
        std::uint8_t run = 0;
        for (;;) {
            run |= bit;
            if (rotate_left(bit)) {
                // The next pixel lies in the next byte column: the run ends.
                map_mask(run);
                vga_window_write8(offset, colour);
                offset = u16(offset + 1);
                if (error >= 0) {
                    error = s16(error + step);
                    offset = u16(offset + row_step);
                } else {
                    error = s16(error + keep);
                }
                if (--n == 0) {
                    return;
                }
                break;
            }
            if (error >= 0) {
                // The next pixel lies on the next row: the run ends.
                error = s16(error + step);
                map_mask(run);
                vga_window_write8(offset, colour);
                offset = u16(offset + row_step);
                if (--n == 0) {
                    return;
                }
                break;
            }
            error = s16(error + keep);
            if (--n == 0) {
                map_mask(run);
                vga_window_write8(offset, colour);
                return;
            }
        }
    }
}

// The line as the three paths draw it, for endpoints inside the page.
void draw_in_page(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint8_t colour,
                  std::uint16_t page) {
    const std::int16_t dx = s16(x2 - x1);
    if (dx == 0) {
        vertical(x1, y1, y2, colour, page);
        return;
    }
    if (dx < 0) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (s16(y2 - y1) == 0) {
        horizontal(x1, x2, y1, colour, page);
    } else {
        general(x1, y1, x2, y2, colour, page);
    }
}

// A line with an endpoint outside the page is cut to the page: exactly the
// pixels of the whole line that lie inside it are drawn, and nothing else,
// so a stray line never lands in another page or the split-screen area.
// Coordinates are taken as plain numbers here (no 16-bit differences), so
// even endpoints far apart give the geometric line. Vertical and horizontal
// lines keep their paths with the endpoints cut; any other line is walked
// pixel by pixel with the same decisions as the Bresenham loops.
void draw_clipped(int x1, int y1, int x2, int y2, std::uint8_t colour, std::uint16_t page) {
    const int width = modex_state.logical_width;
    const int height = modex_state.logical_height;
    const auto clamp = [](int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); };
    if (x1 == x2) {
        const int top = y1 < y2 ? y1 : y2;
        const int bottom = y1 < y2 ? y2 : y1;
        if (x1 < 0 || x1 >= width || bottom < 0 || top >= height) {
            return;
        }
        vertical(s16(x1), s16(clamp(top, 0, height - 1)), s16(clamp(bottom, 0, height - 1)), colour, page);
        return;
    }
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y1 == y2) {
        if (y1 < 0 || y1 >= height || x2 < 0 || x1 >= width) {
            return;
        }
        const int left = clamp(x1, 0, width - 1);
        const int right = clamp(x2, 0, width - 1);
        if (left == right) {
            vertical(s16(left), s16(y1), s16(y1), colour, page);
        } else {
            horizontal(s16(left), s16(right), s16(y1), colour, page);
        }
        return;
    }

    const std::uint16_t bpl = modex_state.bytes_per_line;
    const int dx = x2 - x1;
    int dy = y2 - y1;
    const int y_direction = dy < 0 ? -1 : 1;
    dy = dy < 0 ? -dy : dy;
    const bool y_major = dy > dx;
    const int major = y_major ? dy : dx;
    const int minor = y_major ? dx : dy;
    int error = 2 * minor - major;
    int x = x1;
    int y = y1;
    for (int n = major + 1; n > 0; --n) {
        if (x >= 0 && x < width && y >= 0 && y < height) {
            map_mask(static_cast<std::uint8_t>(1u << (x & 3)));
            vga_window_write8(u16(page + y * bpl + x / 4), colour);
        }
        const bool move_minor = error >= 0;
        error += move_minor ? 2 * minor - 2 * major : 2 * minor;
        if (y_major) {
            y += y_direction;
            x += move_minor ? 1 : 0;
        } else {
            x += 1;
            y += move_minor ? y_direction : 0;
        }
    }
}

bool in_page(std::int16_t x, std::int16_t y) {
    return x >= 0 && x < modex_state.logical_width && y >= 0 && y < modex_state.logical_height;
}

}  // namespace

void modex_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint16_t colour,
                std::uint16_t page) {
    const auto c = static_cast<std::uint8_t>(colour);
    if (in_page(x1, y1) && in_page(x2, y2)) {
        draw_in_page(x1, y1, x2, y2, c, page);
    } else {
        draw_clipped(x1, y1, x2, y2, c, page);
    }
}
