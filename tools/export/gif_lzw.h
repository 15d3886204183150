// The LZW coding of GIF image data, with a table lookup per pixel.
//
// giflib finds each string in a hash table, and that lookup was most of the
// time an export took. Here the table is flat: the code for "string c
// followed by pixel s" sits at c * 256 + s, so finding it is one load. The
// table (2 MB) lives as long as the encoder; what a block of codes set is
// logged and cleared one by one, which costs far less than clearing it whole.
//
// A pixel may be marked as free to take the frame's transparent index
// instead of its own (it shows the same either way). The encoder then takes
// whichever of the two continues the string it holds, which is where a GIF
// of small changes gets most of its size back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvelin_export {

class gif_lzw_encoder {
public:
    gif_lzw_encoder();

    // Appends the image data of `count` >= 1 pixels to `out`: the minimum
    // code size byte, the codes in sub-blocks, and the block terminator.
    // Every pixel value is below 1 << min_code_size (2 to 8). Where `either`
    // is non-null and either[i] is set, pixel i may be coded as `alternative`
    // instead (also below 1 << min_code_size).
    void encode(const std::uint8_t* pixels, const std::uint8_t* either, std::size_t count, unsigned alternative,
                unsigned min_code_size, std::vector<std::uint8_t>& out);

private:
    template <bool with_either>
    std::size_t code_all(const std::uint8_t* pixels, const std::uint8_t* either, std::size_t count,
                         unsigned alternative, unsigned min_code_size, std::uint8_t* raw);
    void clear_table();

    std::vector<std::uint16_t> next_;  // 0: no such string yet (no string ever gets code 0)
    std::vector<std::uint32_t> set_;   // the entries of next_ set since the last clear
};

}  // namespace korvelin_export
