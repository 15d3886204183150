// Frame transfer and palette upload: the linear display buffer into one page
// of video memory, plane by plane, and the palette buffer into the DAC.
#include "flic/flic.h"
#include "modex/modex.h"
#include "modex/ports.h"

using namespace modex_detail;

void modex_select_plane(std::uint8_t plane) {
    const unsigned p = plane & 3u;
    vga_out16(SEQ_INDEX, u16((1u << p) << 8 | 0x02));  // Map Mask
    vga_out16(GC_INDEX, u16(p << 8 | 0x04));           // Read Map Select
}

void copy_buffer_to_page(const std::uint8_t* buffer, std::uint16_t page) {
    const std::uint32_t width = flic_state.width;
    const std::uint32_t height = flic_state.height;
    const std::uint16_t bytes_per_line = modex_state.bytes_per_line;

    // A buffer wider or taller than the page is cut to it: only the part that
    // lies inside the page, logical_width (4 x bytes_per_line) pixels wide
    // and logical_height rows tall, is written, so a large animation shows
    // its top-left part and never lands in the next rows or the next page.
    // Source rows are still `width` bytes apart. A buffer that fits is
    // written with exactly the stores it would get unclipped.
    const std::uint32_t page_width = 4u * bytes_per_line;
    const std::uint32_t columns = width < page_width ? width : page_width;
    const std::uint32_t rows = height < modex_state.logical_height ? height : modex_state.logical_height;

    for (unsigned p = 0; p < 4; ++p) {
        modex_select_plane(static_cast<std::uint8_t>(p));
        std::uint16_t destination_row = page;
        const std::uint8_t* source_row = buffer;
        for (std::uint32_t y = 0; y < rows; ++y) {
            std::uint16_t cursor = destination_row;
            std::uint32_t x = p;
            // Pixels x and x + 4 are neighbours in this plane: one word.
            while (x + 4 < columns) {
                vga_window_write16(cursor, u16(source_row[x] | source_row[x + 4] << 8));
                cursor = u16(cursor + 2);
                x += 8;
            }
            if (x < columns) {
                vga_window_write8(cursor, source_row[x]);
            }
            source_row += width;
            destination_row = u16(destination_row + bytes_per_line);
        }
    }
}

void set_palette(const std::uint8_t* palette) {
    vga_out8(DAC_WRITE_INDEX, 0);
    // The DAC steps to the next entry after every third component.
    for (int i = 0; i < 768; ++i) {
        vga_out8(DAC_DATA, static_cast<std::uint8_t>(palette[i] >> 2));
    }
}
