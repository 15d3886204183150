#include "tools/export/gif_lzw.h"

#include <algorithm>
#include <cstring>

namespace korvelin_export {

namespace {

constexpr unsigned max_bits = 12;
constexpr unsigned table_limit = 1u << max_bits;  // codes run from 0 to 4095

}  // namespace

gif_lzw_encoder::gif_lzw_encoder() : next_(static_cast<std::size_t>(table_limit) * 256, 0) {
    set_.reserve(table_limit);
}

void gif_lzw_encoder::clear_table() {
    for (const std::uint32_t at : set_) next_[at] = 0;
    set_.clear();
}

// The classic code-width rule: after a code is written, the width grows when
// the next free code no longer fits it; after a clear code it goes back to
// the start. Every GIF decoder follows this, giflib's included.
template <bool with_either>
std::size_t gif_lzw_encoder::code_all(const std::uint8_t* pixels, const std::uint8_t* either, std::size_t count,
                                      unsigned alternative, unsigned min_code_size, std::uint8_t* raw) {
    const unsigned clear = 1u << min_code_size;
    const unsigned end = clear + 1;
    const unsigned first_bits = min_code_size + 1;
    unsigned bits = first_bits;
    unsigned max_code = (1u << bits) - 1;
    unsigned free_code = clear + 2;
    bool cleared = false;
    std::uint64_t pending = 0;
    unsigned pending_bits = 0;
    std::uint8_t* at = raw;
    std::uint16_t* const table = next_.data();

    auto put = [&](unsigned code) {
        pending |= static_cast<std::uint64_t>(code) << pending_bits;
        pending_bits += bits;
        if (pending_bits >= 32) {
            const auto word = static_cast<std::uint32_t>(pending);
            at[0] = static_cast<std::uint8_t>(word);
            at[1] = static_cast<std::uint8_t>(word >> 8);
            at[2] = static_cast<std::uint8_t>(word >> 16);
            at[3] = static_cast<std::uint8_t>(word >> 24);
            at += 4;
            pending >>= 32;
            pending_bits -= 32;
        }
        if (cleared) {
            bits = first_bits;
            max_code = (1u << bits) - 1;
            cleared = false;
        } else if (free_code > max_code) {
            ++bits;
            max_code = bits == max_bits ? table_limit : (1u << bits) - 1;
        }
    };

    put(clear);
    unsigned current = with_either && either[0] ? alternative : pixels[0];
    for (std::size_t i = 1; i < count; ++i) {
        unsigned pixel = pixels[i];
        const std::size_t row = static_cast<std::size_t>(current) << 8;
        if constexpr (with_either) {
            if (either[i]) {
                // The transparent index first: runs of it are what unchanged
                // areas are made of, and strings of it are shared between them.
                if (const unsigned found = table[row + alternative]; found != 0) {
                    current = found;
                    continue;
                }
                if (const unsigned found = table[row + pixel]; found != 0) {
                    current = found;
                    continue;
                }
                pixel = alternative;
            }
        }
        if (const unsigned found = table[row + pixel]; found != 0) {
            current = found;
            continue;
        }
        put(current);
        if (free_code < table_limit) {
            table[row + pixel] = static_cast<std::uint16_t>(free_code++);
            set_.push_back(static_cast<std::uint32_t>(row + pixel));
        } else {
            clear_table();
            free_code = clear + 2;
            cleared = true;
            put(clear);
        }
        current = pixel;
    }
    put(current);
    put(end);
    while (pending_bits > 0) {
        *at++ = static_cast<std::uint8_t>(pending);
        pending >>= 8;
        pending_bits = pending_bits > 8 ? pending_bits - 8 : 0;
    }
    clear_table();
    return static_cast<std::size_t>(at - raw);
}

void gif_lzw_encoder::encode(const std::uint8_t* pixels, const std::uint8_t* either, std::size_t count,
                             unsigned alternative, unsigned min_code_size, std::vector<std::uint8_t>& out) {
    // At most one code per pixel, a clear code per 4093 codes, the first
    // clear and the end: 12 bits each at most, and the 4-byte writes' slack.
    const std::size_t most_codes = count + count / 4000 + 4;
    std::vector<std::uint8_t> raw(most_codes * max_bits / 8 + 8);
    const std::size_t n = either != nullptr
                              ? code_all<true>(pixels, either, count, alternative, min_code_size, raw.data())
                              : code_all<false>(pixels, nullptr, count, alternative, min_code_size, raw.data());
    out.reserve(out.size() + n + n / 255 + 3);
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    for (std::size_t done = 0; done < n;) {
        const std::size_t block = std::min<std::size_t>(255, n - done);
        out.push_back(static_cast<std::uint8_t>(block));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                   raw.begin() + static_cast<std::ptrdiff_t>(done + block));
        done += block;
    }
    out.push_back(0);
}

}  // namespace korvelin_export
