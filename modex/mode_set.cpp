// Mode set and video state: the fourteen unchained modes, the logical width,
// clearing video memory, the return to text mode and the retrace wait.
#include <cstring>

#include "modex/modex.h"
#include "modex/ports.h"

using namespace modex_detail;

modex_state_record modex_state{};

// Every list turns doubleword addressing off and selects byte addressing
// (14h=00h, 17h=E3h). Modes 0 and 5 keep the BIOS clock (Miscellaneous
// Output 0: not written).
const modex_mode_params mode_table[MODEX_MODE_COUNT] = {
    // 0: 320x200
    {0x00, 2, {{0x14, 0x00}, {0x17, 0xE3}}, 320, 200},
    // 1: 320x240
    {0xE3,
     10,
     {{0x06, 0x0D},
      {0x07, 0x3E},
      {0x09, 0x41},
      {0x10, 0xEA},
      {0x11, 0xAC},
      {0x12, 0xDF},
      {0x14, 0x00},
      {0x15, 0xE7},
      {0x16, 0x06},
      {0x17, 0xE3}},
     320,
     240},
    // 2: 360x200
    {0xE7,
     8,
     {{0x00, 0x6B}, {0x01, 0x59}, {0x02, 0x5A}, {0x03, 0x8E}, {0x04, 0x5E}, {0x05, 0x8A}, {0x14, 0x00}, {0x17, 0xE3}},
     360,
     200},
    // 3: 360x240
    {0xE7,
     17,
     {{0x00, 0x6B},
      {0x01, 0x59},
      {0x02, 0x5A},
      {0x03, 0x8E},
      {0x04, 0x5E},
      {0x05, 0x8A},
      {0x06, 0x0D},
      {0x07, 0x3E},
      {0x09, 0x41},
      {0x10, 0xEA},
      {0x11, 0xAC},
      {0x12, 0xDF},
      {0x13, 0x2D},
      {0x14, 0x00},
      {0x15, 0xE7},
      {0x16, 0x06},
      {0x17, 0xE3}},
     360,
     240},
    // 4: 376x282
    {0xE7,
     18,
     {{0x00, 0x6E},
      {0x01, 0x5D},
      {0x02, 0x5E},
      {0x03, 0x91},
      {0x04, 0x62},
      {0x05, 0x8F},
      {0x06, 0x62},
      {0x07, 0xF0},
      {0x09, 0x61},
      {0x0F, 0x31},
      {0x10, 0x37},
      {0x11, 0x89},
      {0x12, 0x33},
      {0x13, 0x2F},
      {0x14, 0x00},
      {0x15, 0x3C},
      {0x16, 0x5C},
      {0x17, 0xE3}},
     376,
     282},
    // 5: 320x400
    {0x63, 3, {{0x09, 0x40}, {0x14, 0x00}, {0x17, 0xE3}}, 320, 400},
    // 6: 320x480
    {0xE3,
     10,
     {{0x06, 0x0D},
      {0x07, 0x3E},
      {0x09, 0x40},
      {0x10, 0xEA},
      {0x11, 0xAC},
      {0x12, 0xDF},
      {0x14, 0x00},
      {0x15, 0xE7},
      {0x16, 0x06},
      {0x17, 0xE3}},
     320,
     480},
    // 7: 360x400
    {0xE7,
     9,
     {{0x00, 0x6B},
      {0x01, 0x59},
      {0x02, 0x5A},
      {0x03, 0x8E},
      {0x04, 0x5E},
      {0x05, 0x8A},
      {0x09, 0x40},
      {0x14, 0x00},
      {0x17, 0xE3}},
     360,
     400},
    // 8: 360x480
    {0xE7,
     17,
     {{0x00, 0x6B},
      {0x01, 0x59},
      {0x02, 0x5A},
      {0x03, 0x8E},
      {0x04, 0x5E},
      {0x05, 0x8A},
      {0x06, 0x0D},
      {0x07, 0x3E},
      {0x09, 0x40},
      {0x10, 0xEA},
      {0x11, 0xAC},
      {0x12, 0xDF},
      {0x13, 0x2D},
      {0x14, 0x00},
      {0x15, 0xE7},
      {0x16, 0x06},
      {0x17, 0xE3}},
     360,
     480},
    // 9: 360x360
    {0xE7,
     15,
     {{0x00, 0x6B},
      {0x01, 0x59},
      {0x02, 0x5A},
      {0x03, 0x8E},
      {0x04, 0x5E},
      {0x05, 0x8A},
      {0x09, 0x40},
      {0x10, 0x88},
      {0x11, 0x85},
      {0x12, 0x67},
      {0x13, 0x2D},
      {0x14, 0x00},
      {0x15, 0x6D},
      {0x16, 0xBA},
      {0x17, 0xE3}},
     360,
     360},
    // 10: 376x308
    {0xE7,
     18,
     {{0x00, 0x6E},
      {0x01, 0x5D},
      {0x02, 0x5E},
      {0x03, 0x91},
      {0x04, 0x62},
      {0x05, 0x8F},
      {0x06, 0x62},
      {0x07, 0x0F},
      {0x09, 0x40},
      {0x0F, 0x31},
      {0x10, 0x37},
      {0x11, 0x89},
      {0x12, 0x33},
      {0x13, 0x2F},
      {0x14, 0x00},
      {0x15, 0x3C},
      {0x16, 0x5C},
      {0x17, 0xE3}},
     376,
     308},
    // 11: 376x564
    {0xE7,
     18,
     {{0x00, 0x6E},
      {0x01, 0x5D},
      {0x02, 0x5E},
      {0x03, 0x91},
      {0x04, 0x62},
      {0x05, 0x8F},
      {0x06, 0x62},
      {0x07, 0xF0},
      {0x09, 0x60},
      {0x0F, 0x31},
      {0x10, 0x37},
      {0x11, 0x89},
      {0x12, 0x33},
      {0x13, 0x2F},
      {0x14, 0x00},
      {0x15, 0x3C},
      {0x16, 0x5C},
      {0x17, 0xE3}},
     376,
     564},
    // 12: 256x200
    {0xE3,
     8,
     {{0x00, 0x5F}, {0x01, 0x3F}, {0x02, 0x42}, {0x03, 0x9F}, {0x04, 0x4C}, {0x05, 0x00}, {0x14, 0x00}, {0x17, 0xE3}},
     256,
     200},
    // 13: 256x240
    {0xE3,
     16,
     {{0x00, 0x5F},
      {0x01, 0x3F},
      {0x02, 0x42},
      {0x03, 0x9F},
      {0x04, 0x4C},
      {0x05, 0x00},
      {0x06, 0x0D},
      {0x07, 0x3E},
      {0x09, 0x41},
      {0x10, 0xEA},
      {0x11, 0xAC},
      {0x12, 0xDF},
      {0x14, 0x00},
      {0x15, 0xE7},
      {0x16, 0x06},
      {0x17, 0xE3}},
     256,
     240},
};

std::int16_t modex_set_mode(std::int16_t mode_number, std::int16_t logical_width) {
    // A new mode starts from a blank record: pages, split and clipping are
    // gone. Only the double-scan flag survives, until the mode is accepted.
    const std::uint8_t double_scan = modex_state.double_scan;
    std::memset(&modex_state, 0, sizeof modex_state);
    modex_state.double_scan = double_scan;

    if (mode_number < 0 || mode_number >= MODEX_MODE_COUNT) {
        modex_state.mode_ok = 0;
        return -1;
    }
    const modex_mode_params& mode = mode_table[mode_number];
    modex_state.mode_number = mode_number;
    modex_state.mode_ok = 1;
    modex_state.double_scan = mode_number <= 3 ? 1 : 0;

    modex_clear_vram();
    bios_set_video_mode(0x13);

    vga_out16(SEQ_INDEX, 0x0604);  // chain-4 and odd/even addressing off
    vga_out16(SEQ_INDEX, 0x0100);  // synchronous reset while the clock changes
    if (mode.misc_output != 0) {
        vga_out8(MISC_OUTPUT, mode.misc_output);
    }
    vga_out16(SEQ_INDEX, 0x0300);  // running again

    // Lift the protection of CRT Controller 00h-07h; a table that writes 11h
    // sets it again along with the vertical retrace end.
    vga_out8(CRTC_INDEX, 0x11);
    const std::uint8_t retrace_end = vga_in8(CRTC_DATA);
    vga_out8(CRTC_DATA, static_cast<std::uint8_t>(retrace_end & 0x7F));

    for (int i = 0; i < mode.crtc_count; ++i) {
        vga_out16(CRTC_INDEX, u16(mode.crtc[i][1] << 8 | mode.crtc[i][0]));
    }

    // The BIOS cleared only what chain-4 addresses; clear all four planes.
    vga_out16(SEQ_INDEX, 0x0F02);
    std::uint16_t offset = 0;
    for (int i = 0; i < 32768; ++i) {
        vga_window_write16(offset, 0);
        offset = u16(offset + 2);
    }

    modex_state.screen_width = static_cast<std::int16_t>(mode.width);
    modex_state.screen_width_bytes = u16(mode.width / 4);
    modex_state.screen_height = mode.height;
    return static_cast<std::int16_t>(modex_set_logical_width(logical_width, modex_state.screen_width));
}

std::uint16_t modex_set_logical_width(std::int16_t requested_width, std::int16_t mode_width) {
    vga_out8(CRTC_INDEX, 0x13);  // Offset

    std::int16_t w = requested_width >= modex_state.screen_width ? requested_width : mode_width;
    // The Offset register holds w / 8 in 8 bits. From 2048 pixels on it could
    // not show rows as long as the module would draw them, and the picture and
    // the drawing would disagree; such widths are held to 2040, the widest the
    // register can show.
    if (w >= 2048) {
        w = 2040;
    }
    const std::uint16_t columns = u16(static_cast<std::uint16_t>(w) >> 3);
    vga_out8(CRTC_DATA, static_cast<std::uint8_t>(columns));

    modex_state_record& s = modex_state;
    s.bytes_per_line = u16(columns * 2);
    s.clip_right = static_cast<std::int16_t>(s.bytes_per_line);
    s.max_scroll_x = s16((s.bytes_per_line - s.screen_width_bytes) * 4);
    s.logical_width = u16(s.bytes_per_line * 4);
    s.logical_height = s.bytes_per_line != 0 ? u16(65535u / s.bytes_per_line) : 0;
    s.clip_bottom = static_cast<std::int16_t>(s.logical_height);
    s.max_scroll_y = s16(s.logical_height - s.screen_height);
    s.free_offset = u16(s.bytes_per_line * s.screen_height);
    return s.free_offset;
}

void modex_clear_vram() {
    vga_out16(SEQ_INDEX, 0x0F02);
    wait_while_clear(STATUS_VERTICAL_RETRACE);
    wait_while_set(STATUS_VERTICAL_RETRACE);
    // 65535 words from offset 0, wrapping from FFFEh to 0: the whole window,
    // most of it twice.
    std::uint16_t offset = 0;
    for (int i = 0; i < 65535; ++i) {
        vga_window_write16(offset, 0);
        offset = u16(offset + 2);
    }
}

void modex_text_mode() {
    modex_clear_vram();
    bios_set_video_mode(0x03);
}

void modex_wait_retrace() {
    wait_while_set(STATUS_VERTICAL_RETRACE);
    wait_while_clear(STATUS_VERTICAL_RETRACE);
}
