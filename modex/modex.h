// The Mode X video module: fourteen unchained 256-colour VGA modes, pages in
// video memory with double and triple buffering and flips, scrolling, a
// split screen, a clipping rectangle, the transfer of a linear display
// buffer into a page, the palette upload and line drawing.
//
// All state lives in the one record `modex_state`, zero before the first mode
// set. Offsets into video memory are 16-bit and wrap at 65536. Every hardware
// access goes through vga/vga.h.
#pragma once

#include <cstdint>

struct modex_state_record {
    std::int16_t mode_number;
    std::uint8_t mode_ok;
    std::uint16_t screen_width_bytes;
    std::int16_t screen_width;
    std::uint16_t screen_height;
    std::uint8_t error;
    std::uint8_t split_active;
    std::int16_t double_buffered;
    std::int16_t triple_buffered;
    std::int16_t split_line;
    std::int16_t split_height;
    std::uint16_t page_offset[3];
    std::uint16_t free_offset;
    std::uint16_t bytes_per_line;
    std::uint16_t logical_width;
    std::uint16_t logical_height;
    std::int16_t max_scroll_x;
    std::int16_t max_scroll_y;
    std::uint16_t visible_index;
    std::uint16_t visible_page;
    std::uint16_t hidden_page;
    std::uint16_t spare_page;
    std::int16_t clip_top;
    std::int16_t clip_bottom;
    std::int16_t clip_left;
    std::int16_t clip_right;
    std::uint16_t start_column;
    std::int16_t scroll_x;
    std::int16_t scroll_y;
    std::uint8_t double_scan;

    // Field by field, so padding between the fields never takes part.
    friend bool operator==(const modex_state_record&, const modex_state_record&) = default;
};

extern modex_state_record modex_state;

// One mode's parameter list: the Miscellaneous Output value (0: the value the
// BIOS mode set left stays), the CRT Controller writes in the order they are
// sent (index, value), and the visible size.
struct modex_mode_params {
    std::uint8_t misc_output;
    std::uint8_t crtc_count;
    std::uint8_t crtc[18][2];
    std::uint16_t width;
    std::uint16_t height;
};
inline constexpr int MODEX_MODE_COUNT = 14;
extern const modex_mode_params mode_table[MODEX_MODE_COUNT];

// Mode set and video state.
std::int16_t modex_set_mode(std::int16_t mode_number, std::int16_t logical_width);
// Widths below the mode's are the mode's; widths are rounded down to a
// multiple of 8, and held to 2040 (the widest the Offset register shows).
std::uint16_t modex_set_logical_width(std::int16_t requested_width, std::int16_t mode_width);
void modex_clear_vram();
void modex_text_mode();
void modex_wait_retrace();

// Pages and flips.
extern const std::uint8_t pel_pan_table[4];
// A height above what fits, or negative (too tall for 16 signed bits), is cut
// to what fits.
void modex_set_double_buffer(std::int16_t page_height);
void modex_set_triple_buffer(std::int16_t page_height);
void modex_page_flip(std::int16_t x, std::int16_t y);
void modex_set_start_address(std::int16_t x, std::int16_t y);
void write_display_start(std::uint16_t start, std::uint8_t pel);

// Frame transfer and palette upload.
void modex_select_plane(std::uint8_t plane);
// Size from flic_state.width and height; only the part inside the page
// (logical_width x logical_height) is written.
void copy_buffer_to_page(const std::uint8_t* buffer, std::uint16_t page);
void set_palette(const std::uint8_t* palette);

// Lines.
// Endpoints outside the page (logical_width x logical_height) are cut to it.
void modex_line(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2, std::uint16_t colour,
                std::uint16_t page);

// Split screen and clipping rectangle.
void set_line_compare(std::uint16_t value);
// Refused (error 1) before an accepted mode set; a row below the screen is
// taken as the screen's height.
void modex_set_split_screen(std::int16_t line);
void modex_hide_split_screen();
void modex_show_split_screen();
void modex_adjust_split_screen(std::int16_t line);
void modex_set_clip_rect(std::int16_t x1, std::int16_t y1, std::int16_t x2, std::int16_t y2);
