// The LZW coding of GIF image data.
//
// giflib's hash lookup was most of the time an export took: a call per
// pixel, a modulo and a probe loop. Here each code keeps its first child in
// a word of its own (16 KB for all, in the fastest cache), which answers
// most lookups: a string with no child yet, or followed by the pixel that
// first followed it. Other children are in a hash of 16384 words holding
// key and code, so the rest is one multiply and mostly one load. A flat
// table of 4096 x 256 codes was tried first: its loads miss the cache on
// pictures with much detail and it ran slower.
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

    // The same for pixels given as palette index and change flag (0 or 1):
    // pixel i is code[changed[i] * 256 + indices[i]], and may be the
    // alternative where either (null, or 512 entries likewise) says so.
    // Where neither value continues the string, the new one starts with the
    // alternative, or with the pixel's own value.
    void encode_mapped(const std::uint8_t* indices, const std::uint8_t* changed, const std::uint8_t* code,
                       const std::uint8_t* either, std::size_t count, unsigned alternative, bool start_with_alternative,
                       unsigned min_code_size, std::vector<std::uint8_t>& out);

private:
    template <bool with_either, class Source>
    std::size_t code_all(const Source& source, std::size_t count, unsigned alternative, bool start_with_alternative,
                         unsigned min_code_size, std::uint8_t* raw);
    std::uint8_t* raw_for(std::size_t count);
    void put_blocks(std::size_t n, unsigned min_code_size, std::vector<std::uint8_t>& out) const;
    void clear_table(unsigned roots);

    std::vector<std::uint32_t> table_;  // key << 12 | code; 0: free (no string ever gets code 0)
    std::vector<std::uint8_t> raw_;     // the codes before they are cut into sub-blocks
};

}  // namespace korvelin_export
