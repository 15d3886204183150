// Split screen and clipping rectangle. Below the split row the display shows
// video memory from offset 0, unscrolled and unpanned (CRT Controller Line
// Compare); the memory it shows is reserved ahead of the pages.
#include "modex/modex.h"
#include "modex/ports.h"

using namespace modex_detail;

namespace {

// The Line Compare value for split row `line`: double-scanned modes count
// two scan lines per row, and the line after the one compared is the first
// of the split area.
std::uint16_t line_compare_for(std::int16_t line) {
    return modex_state.double_scan == 1 ? u16(2 * line - 1) : static_cast<std::uint16_t>(line);
}

// A split row below the screen's last row would leave a negative split
// height and, through it, pages laid out from an offset wrapped around the
// window; such a row is taken as the screen's height, an empty split area.
std::int16_t on_screen(std::int16_t line) {
    const auto bottom = static_cast<std::int16_t>(modex_state.screen_height);
    return line > bottom ? bottom : line;
}

bool split_refused() {
    if (modex_state.split_active != 1 || modex_state.mode_number > 4) {
        modex_state.error = 1;
        return true;
    }
    return false;
}

}  // namespace

void set_line_compare(std::uint16_t value) {
    // Change it at the start of a retrace, so no frame is shown with a
    // half-written value.
    wait_while_set(STATUS_VERTICAL_RETRACE);
    wait_while_clear(STATUS_VERTICAL_RETRACE);
    interrupts_off();
    vga_out16(CRTC_INDEX, u16((value & 0xFF) << 8 | 0x18));
    vga_out8(CRTC_INDEX, 0x07);  // Overflow: bit 4 is Line Compare bit 8
    const std::uint8_t overflow = vga_in8(CRTC_DATA);
    vga_out8(CRTC_DATA, static_cast<std::uint8_t>((overflow & ~0x10) | ((value >> 8) & 1) << 4));
    vga_out8(CRTC_INDEX, 0x09);  // Maximum Scan Line: bit 6 is Line Compare bit 9
    const std::uint8_t max_scan = vga_in8(CRTC_DATA);
    vga_out8(CRTC_DATA, static_cast<std::uint8_t>((max_scan & ~0x40) | ((value >> 9) & 1) << 6));
    interrupts_on();
}

void modex_set_split_screen(std::int16_t line) {
    modex_state_record& s = modex_state;
    // Before an accepted mode set there are no rows to split (bytes_per_line
    // is 0 and the layout below would divide by it): refused.
    if (s.bytes_per_line == 0 || s.double_buffered != 0 || s.split_active != 0) {
        s.error = 1;
        return;
    }

    // Attribute Mode Control bit 5: panning stops at the split row. A read of
    // Input Status #1 first puts the controller in its index state.
    vga_in8(INPUT_STATUS_1);
    vga_out8(ATTR_INDEX, 0x30);
    const std::uint8_t mode_control = vga_in8(ATTR_READ);
    vga_out8(ATTR_INDEX, static_cast<std::uint8_t>(mode_control | 0x20));

    s.split_active = 1;
    if (line < 0) {
        line = 0;
    }
    line = on_screen(line);
    s.split_line = line;
    set_line_compare(line_compare_for(line));
    s.split_height = s16(s.screen_height - s.split_line);

    const std::uint16_t size = u16(s.split_height * s.bytes_per_line);
    s.page_offset[0] = s.page_offset[1] = s.page_offset[2] = size;
    s.logical_height = u16((65535u - size) / s.bytes_per_line);
    if (static_cast<std::int16_t>(s.logical_height) > s.clip_bottom) {
        s.clip_bottom = static_cast<std::int16_t>(s.logical_height);
    }
    s.max_scroll_y = s16(s.logical_height - s.split_line);
    // The area above the split starts at page_offset 0, unscrolled.
    write_display_start(size, 0);
    s.error = 0;
}

void modex_hide_split_screen() {
    if (split_refused()) {
        return;
    }
    modex_state_record& s = modex_state;
    s.max_scroll_y = s16(s.logical_height - s.screen_height);
    s.split_height = 0;
    set_line_compare(line_compare_for(static_cast<std::int16_t>(s.screen_height)));
    s.error = 0;
}

void modex_show_split_screen() {
    if (split_refused()) {
        return;
    }
    modex_state_record& s = modex_state;
    s.max_scroll_y = s16(s.logical_height - s.split_line);
    s.split_height = s16(s.screen_height - s.split_line);
    set_line_compare(line_compare_for(s.split_line));
    s.error = 0;
}

void modex_adjust_split_screen(std::int16_t line) {
    if (split_refused()) {
        return;
    }
    modex_state_record& s = modex_state;
    if (s16(line - s.split_line) < 0) {
        s.error = 0;  // above the split row as set: ignored
        return;
    }
    line = on_screen(line);
    s.max_scroll_y = s16(s.logical_height - line);
    s.split_height = s16(s.screen_height - line);
    set_line_compare(line_compare_for(line));
    s.error = 0;
}

void modex_set_clip_rect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2) {
    modex_state_record& s = modex_state;
    if (s16(x2 - x1) >= 0) {
        s.clip_left = x1;
        s.clip_right = x2;
    } else {
        s.clip_left = x2;
        s.clip_right = x1;
    }
    if (s16(y2 - y1) >= 0) {
        s.clip_top = y1;
        s.clip_bottom = y2;
    } else {
        s.clip_top = y2;
        s.clip_bottom = y1;
    }
}
