// Pages in video memory: double and triple buffering, page flips and
// scrolling through the CRT Controller start address and PEL panning.
#include "modex/modex.h"
#include "modex/ports.h"

using namespace modex_detail;

// Horizontal PEL Panning for a display start at pixel column x: entry x mod 4.
// In 256-colour modes the register counts half pixels.
const std::uint8_t pel_pan_table[4] = {0, 2, 4, 6};

namespace {

// The page height granted for a request, limit being what fits. A negative
// request comes from a height too large for 16 signed bits (an animation
// taller than 32767 rows); taken literally it would make the page height
// negative and the layout wrap around the window, so it is cut to the limit
// like any other request above it.
std::int16_t granted_height(std::uint16_t limit, std::int16_t request) {
    if (request < 0) {
        return static_cast<std::int16_t>(limit);
    }
    return s16(limit - request) >= 0 ? request : static_cast<std::int16_t>(limit);
}

// The granted height becomes the rows of every page; the clipping
// rectangle's lower edge follows it up, never down.
void set_page_height(std::int16_t h) {
    modex_state_record& s = modex_state;
    s.logical_height = static_cast<std::uint16_t>(h);
    if (h > s.clip_bottom) {
        s.clip_bottom = h;  // only ever raised
    }
}

}  // namespace

void modex_set_double_buffer(std::int16_t page_height) {
    modex_state_record& s = modex_state;
    if (s.double_buffered != 0) {
        s.error = 1;
        return;
    }
    s.visible_index = 0;
    const std::uint16_t limit = u16(s.logical_height / 2);
    const std::int16_t h = granted_height(limit, page_height);
    set_page_height(h);
    const std::uint16_t size = u16(h * s.bytes_per_line);
    s.visible_page = s.page_offset[0];
    s.page_offset[1] = s.hidden_page = u16(s.page_offset[0] + size);
    s.free_offset = u16(s.page_offset[0] + 2 * size);
    s.double_buffered = 1;
    s.max_scroll_y = s16(h - s.screen_height + s.split_height);
    s.error = 0;
}

void modex_set_triple_buffer(std::int16_t page_height) {
    modex_state_record& s = modex_state;
    if (s.double_buffered != 0 || s.triple_buffered != 0) {
        s.error = 1;
        return;
    }
    s.visible_index = 0;
    const std::uint16_t limit = u16(static_cast<std::int16_t>(s.logical_height) / 3);
    const std::int16_t h = granted_height(limit, page_height);
    set_page_height(h);
    const std::uint16_t size = u16(h * s.bytes_per_line);
    s.visible_page = s.page_offset[0];
    s.page_offset[1] = s.hidden_page = u16(s.page_offset[0] + size);
    s.page_offset[2] = s.spare_page = u16(s.page_offset[0] + 2 * size);
    s.free_offset = u16(s.page_offset[0] + 3 * size);
    s.triple_buffered = 1;
    s.max_scroll_y = s16(h - s.screen_height + s.split_height);
    s.error = 0;
}

namespace {

// Shared tail of the flip and the set-start: show `base` scrolled by (x, y).
void show_scrolled(std::uint16_t base, std::int16_t x, std::uint16_t row) {
    modex_state_record& s = modex_state;
    s.start_column = u16(static_cast<std::uint16_t>(x) >> 2);
    const std::uint16_t start = u16(base + row + s.start_column);
    write_display_start(start, pel_pan_table[x & 3]);
    s.error = 0;
}

}  // namespace

void modex_page_flip(std::int16_t x, std::int16_t y) {
    modex_state_record& s = modex_state;
    const std::uint16_t row = u16(static_cast<std::uint16_t>(y) * s.bytes_per_line);
    std::uint16_t base;
    if (s.double_buffered == 1) {
        const std::uint16_t shown = s.hidden_page;
        s.hidden_page = s.visible_page;
        s.visible_page = shown;
        s.visible_index ^= 1;
        s.scroll_x = x;
        s.scroll_y = y;
        base = s.visible_page;
    } else if (s.triple_buffered == 1) {
        const std::uint16_t was_visible = s.visible_page;
        s.visible_page = s.hidden_page;
        s.hidden_page = s.spare_page;
        s.spare_page = was_visible;
        s.visible_index = s.visible_index >= 2 ? 0 : u16(s.visible_index + 1);
        s.scroll_x = x;
        s.scroll_y = y;
        base = s.visible_page;
    } else {
        base = s.page_offset[0];
    }
    show_scrolled(base, x, row);
}

void modex_set_start_address(std::int16_t x, std::int16_t y) {
    modex_state_record& s = modex_state;
    const std::uint16_t row = u16(static_cast<std::uint16_t>(y) * s.bytes_per_line);
    const std::uint16_t base = (s.double_buffered == 1 || s.triple_buffered == 1) ? s.visible_page : s.page_offset[0];
    show_scrolled(base, x, row);
}

void write_display_start(std::uint16_t start, std::uint8_t pel) {
    // The start address is written while the display is active, so both
    // halves are latched together at the coming retrace.
    wait_while_set(STATUS_DISPLAY_DISABLED);
    interrupts_off();
    vga_out16(CRTC_INDEX, u16((start & 0xFF) << 8 | 0x0D));
    vga_out16(CRTC_INDEX, u16((start & 0xFF00) | 0x0C));
    interrupts_on();

    // Panning is taken at the start of each frame's display: write it during
    // the retrace, for the frame the new start address begins. The last read
    // of Input Status #1 left the Attribute Controller expecting an index.
    wait_while_clear(STATUS_VERTICAL_RETRACE);
    interrupts_off();
    vga_out8(ATTR_INDEX, 0x33);  // Horizontal PEL Panning, bit 5 keeps the display on
    vga_out8(ATTR_INDEX, pel);
    interrupts_on();
}
