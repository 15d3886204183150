// The GIF LZW coder, read back by giflib's decoder: every code width, table
// resets in long images, and pixels that may take the transparent index.
#include <gif_lib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "tools/export/gif_lzw.h"

namespace {

// Round-trips random pixels through the LZW encoder: each case draws runs of values, encodes them,
// wraps the coded bytes in a minimal GIF held in memory and has giflib decode it through a read
// callback. The indices must come back unchanged, except that a pixel marked in `either` may
// return as the alternative index. One encoder and one random generator serve the whole list of
// cases, so the order of the cases decides which pixels each one gets and what state the encoder
// starts from.
struct memory_reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
};

// UserData is the memory_reader passed to DGifOpen. The copy is clamped to the bytes left, so a
// truncated stream gives giflib a short count, and 0 at the end, not a read past the vector.
int read_memory(GifFileType* gif, GifByteType* into, int length) {
    auto* r = static_cast<memory_reader*>(gif->UserData);
    const std::size_t n = std::min(static_cast<std::size_t>(length), r->bytes->size() - r->at);
    std::memcpy(into, r->bytes->data() + r->at, n);
    r->at += n;
    return static_cast<int>(n);
}

// A one-image GIF around the coder's data, decoded by giflib; empty on failure.
std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& data, int width, int height) {
    std::vector<std::uint8_t> file = {'G', 'I', 'F', '8', '9', 'a'};
    // GIF stores 16-bit numbers low byte first: 640 becomes 0x80, 0x02.
    auto word = [&](int v) {
        file.push_back(static_cast<std::uint8_t>(v & 0xFF));
        file.push_back(static_cast<std::uint8_t>(v >> 8));
    };
    word(width);
    word(height);
    // 0xF7 announces a global table of 256 colours, which the 768 bytes after it fill. They can
    // all be zero because only indices are compared.
    file.insert(file.end(), {0xF7, 0, 0});
    file.resize(file.size() + 768, 0);
    file.push_back(0x2C);
    word(0);
    word(0);
    word(width);
    word(height);
    file.push_back(0);
    // The coder's output goes in as it is, so it has to bring its own code size byte, data
    // sub-blocks and terminator.
    file.insert(file.end(), data.begin(), data.end());
    file.push_back(0x3B);
    memory_reader reader{&file};
    int error = 0;
    GifFileType* gif = DGifOpen(&reader, read_memory, &error);
    if (gif == nullptr) return {};
    std::vector<std::uint8_t> out;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount == 1) {
        const SavedImage& s = gif->SavedImages[0];
        out.assign(s.RasterBits, s.RasterBits + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }
    DGifCloseFile(gif, &error);
    return out;
}

struct lzw_case {
    const char* what;
    int width, height;
    unsigned min_code_size;
    unsigned distinct;   // pixel values drawn from 0 .. distinct - 1
    int run;             // pixels repeat in runs up to this long
    int either_percent;  // share of pixels that may take the alternative
};

TEST(GifLzw, GiflibDecodesWhatItCodes) {
    const lzw_case cases[] = {
        {"one pixel", 1, 1, 2, 1, 1, 0},
        {"two colours, code size 2", 50, 30, 2, 2, 3, 0},
        {"noise over 256 values: the table fills and resets many times", 640, 480, 8, 256, 1, 0},
        {"runs of 16 values at code size 5", 1000, 300, 5, 16, 40, 0},
        {"long runs: strings grow to the width limit", 4000, 50, 8, 3, 5000, 0},
        {"half the pixels may take the alternative", 320, 200, 8, 200, 6, 50},
        {"every pixel may", 300, 100, 4, 15, 2, 100},
    };
    korvelin_export::gif_lzw_encoder coder;  // one coder for all: its table must come back clean
    std::mt19937 random(11);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t n = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height);
        // The alternative is the first value no pixel draws, if the code size has room for it: 15
        // values at size 4 give 15, while 256 values at size 8 leave none free and fall back to 0.
        const unsigned alternative = c.distinct - 1 < (1u << c.min_code_size) - 1 ? c.distinct : 0;
        std::vector<std::uint8_t> pixels(n), either(n);
        for (std::size_t i = 0; i < n;) {
            const auto value = static_cast<std::uint8_t>(random() % c.distinct);
            for (int k = static_cast<int>(random() % static_cast<unsigned>(c.run)) + 1; k > 0 && i < n; --k, ++i) {
                pixels[i] = value;
                // The remainder is 0 to 99, so 0 percent marks no pixel and 100 percent marks them
                // all.
                either[i] = static_cast<int>(random() % 100) < c.either_percent;
            }
        }
        std::vector<std::uint8_t> data;
        coder.encode(pixels.data(), c.either_percent > 0 ? either.data() : nullptr, n, alternative, c.min_code_size,
                     data);
        ASSERT_EQ(data.front(), c.min_code_size);
        const std::vector<std::uint8_t> back = decode(data, c.width, c.height);
        ASSERT_EQ(back.size(), n) << "giflib cannot read the image";
        std::size_t took_alternative = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (back[i] == pixels[i]) continue;
            ASSERT_TRUE(either[i] && c.either_percent > 0 && back[i] == alternative)
                << "pixel " << i << " is " << int{back[i]} << ", want " << int{pixels[i]};
            ++took_alternative;
        }
        if (c.either_percent == 100) {
            EXPECT_GT(took_alternative, n / 2) << "runs of the alternative are cheaper";
        }
    }
}

}  // namespace
