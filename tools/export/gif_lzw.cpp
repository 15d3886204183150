#include "tools/export/gif_lzw.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace korvelin_export {

namespace {

constexpr unsigned max_bits = 12;
constexpr unsigned table_limit = 1u << max_bits;  // codes run from 0 to 4095
constexpr unsigned hash_bits = 14;
constexpr std::uint32_t hash_mask = (1u << hash_bits) - 1;

// Key of "the string of `code` followed by `pixel`": 20 bits.
inline std::uint32_t key_of(unsigned code, unsigned pixel) { return static_cast<std::uint32_t>(code << 8 | pixel); }
inline std::uint32_t hash_of(std::uint32_t key) { return (key * 0x9E3779B1u) >> (32 - hash_bits); }

inline void store_le64(std::uint8_t* at, std::uint64_t v) {
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &v, 8);
    } else {
        for (int i = 0; i < 8; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// The table: for each code its first child (pixel << 16 | code; 0: none)
// in the first 4096 words, then the hash of every other child. A string
// with no child at all, which is what most lookups in a detailed picture
// meet, is known after one load from the small first part; so is a string
// followed by the pixel it was first followed by.
constexpr std::size_t hash_start = table_limit;
constexpr std::size_t table_words = table_limit + (std::size_t{1} << hash_bits);

// The code "string `code` followed by `pixel`" leads to, or 0.
inline unsigned find(const std::uint32_t* table, unsigned code, unsigned pixel) {
    const std::uint32_t first = table[code];
    if (first == 0) return 0;
    if (first >> 16 == pixel) return first & 0xFFFF;
    const std::uint32_t key = key_of(code, pixel);
    const std::uint32_t* hash = table + hash_start;
    for (std::uint32_t at = hash_of(key);; at = (at + 1) & hash_mask) {
        const std::uint32_t entry = hash[at];
        if (entry == 0) return 0;
        if (entry >> max_bits == key) return entry & (table_limit - 1);
    }
}

// A new code starts with no children: its first-child word is cleared as it
// is made, so a table reset only has to clear the hash and the single pixels.
inline void insert(std::uint32_t* table, unsigned code, unsigned pixel, unsigned next) {
    table[next] = 0;
    if (table[code] == 0) {
        table[code] = static_cast<std::uint32_t>(pixel << 16 | next);
        return;
    }
    const std::uint32_t key = key_of(code, pixel);
    std::uint32_t* hash = table + hash_start;
    std::uint32_t at = hash_of(key);
    while (hash[at] != 0) at = (at + 1) & hash_mask;
    hash[at] = key << max_bits | next;
}

// How far the string `code` can be followed from pixel `from` on, taking the
// transparent index first where a pixel may be either.
template <class Source>
std::size_t reach(const std::uint32_t* table, const Source& source, std::size_t from, std::size_t count,
                  unsigned alternative, unsigned code) {
    std::size_t i = from;
    for (; i < count; ++i) {
        unsigned next = source.either(i) ? find(table, code, alternative) : 0;
        if (next == 0) next = find(table, code, source.pixel(i));
        if (next == 0) break;
        code = next;
    }
    return i;
}

// Pixels given as they are.
struct plain_pixels {
    const std::uint8_t* pixels;
    const std::uint8_t* may;
    unsigned pixel(std::size_t i) const { return pixels[i]; }
    bool either(std::size_t i) const { return may[i] != 0; }
};

// Pixels given as palette index and change flag, looked up on the way.
struct mapped_pixels {
    const std::uint8_t* indices;
    const std::uint8_t* changed;
    const std::uint8_t* code;
    const std::uint8_t* may;
    std::size_t key(std::size_t i) const { return static_cast<std::size_t>(changed[i]) << 8 | indices[i]; }
    unsigned pixel(std::size_t i) const { return code[key(i)]; }
    bool either(std::size_t i) const { return may[key(i)] != 0; }
};

// The same where a pixel's code does not depend on its change flag: one load fewer a pixel.
struct indexed_pixels {
    const std::uint8_t* indices;
    const std::uint8_t* code;
    unsigned pixel(std::size_t i) const { return code[indices[i]]; }
    bool either(std::size_t) const { return false; }
};

}  // namespace

gif_lzw_encoder::gif_lzw_encoder() : table_(table_words, 0) {}

void gif_lzw_encoder::clear_table(unsigned roots) {
    std::memset(table_.data(), 0, roots * sizeof table_[0]);
    std::memset(table_.data() + hash_start, 0, (table_.size() - hash_start) * sizeof table_[0]);
}

// The classic code-width rule: after a code is written, the width grows when
// the next free code no longer fits it; after a clear code it goes back to
// the start. Every GIF decoder follows this, giflib's included.
template <bool with_either, class Source>
std::size_t gif_lzw_encoder::code_all(const Source& source, std::size_t count, unsigned alternative,
                                      bool start_with_alternative, unsigned min_code_size, std::uint8_t* raw) {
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
    std::uint32_t* const table = table_.data();

    // Eight bytes are stored at every code (the buffer has the slack) and the
    // whole bytes among them kept: no branch on how full the bit buffer is.
    auto put = [&](unsigned code) {
        pending |= static_cast<std::uint64_t>(code) << pending_bits;
        pending_bits += bits;
        store_le64(at, pending);
        const unsigned whole = pending_bits >> 3;
        at += whole;
        pending >>= whole * 8;
        pending_bits &= 7;
        if (cleared) {
            bits = first_bits;
            max_code = (1u << bits) - 1;
            cleared = false;
        } else if (free_code > max_code) {
            ++bits;
            max_code = bits == max_bits ? table_limit : (1u << bits) - 1;
        }
    };

    auto start_again = [&] {
        clear_table(clear);
        free_code = clear + 2;
        cleared = true;
        put(clear);
    };

    // A new string after each code written; a full table starts again. (Going
    // on with a full table until it codes worse than in its best stretch of
    // 1024 or 2048 pixels lost 3 to 13 % on most corpus files and the
    // benchmark animation, and won 4 % on two.)
    auto add = [&](unsigned code, unsigned pixel) {
        if (free_code < table_limit) {
            insert(table, code, pixel, free_code++);
        } else {
            start_again();
        }
    };

    clear_table(clear);
    put(clear);
    unsigned current = with_either && start_with_alternative && source.either(0) ? alternative : source.pixel(0);
    for (std::size_t i = 1; i < count; ++i) {
        unsigned pixel = source.pixel(i);
        if constexpr (with_either) {
            if (source.either(i)) {
                const unsigned as_alternative = find(table, current, alternative);
                const unsigned as_own = find(table, current, pixel);
                if (as_alternative != 0 && as_own != 0) {
                    // Both go on: take the one whose string then runs longer.
                    current = reach(table, source, i + 1, count, alternative, as_own) >
                                      reach(table, source, i + 1, count, alternative, as_alternative)
                                  ? as_own
                                  : as_alternative;
                    continue;
                }
                if (as_alternative != 0 || as_own != 0) {
                    current = as_alternative != 0 ? as_alternative : as_own;
                    continue;
                }
                // A new string: runs of the transparent index are what
                // unchanged areas are made of, and strings of it are shared
                // between them; in a texture the pixel's own value may keep
                // patterns that are already in the table.
                if (start_with_alternative) pixel = alternative;
                put(current);
                add(current, pixel);
                current = pixel;
                continue;
            }
        }
        // find() and insert() in one: the probe that misses has found the
        // free slot the new string goes into, and a string with no child yet
        // gets its first.
        const std::uint32_t first = table[current];
        if (first != 0 && first >> 16 == pixel) {
            current = first & 0xFFFF;
            continue;
        }
        if (first == 0) {
            put(current);
            if (free_code < table_limit) {
                table[current] = static_cast<std::uint32_t>(pixel << 16 | free_code);
                table[free_code++] = 0;
            } else {
                start_again();
            }
            current = pixel;
            continue;
        }
        const std::uint32_t key = key_of(current, pixel);
        std::uint32_t* const hash = table + hash_start;
        std::uint32_t slot = hash_of(key);
        std::uint32_t entry = 0;
        while ((entry = hash[slot]) != 0 && entry >> max_bits != key) slot = (slot + 1) & hash_mask;
        if (entry != 0) {
            current = entry & (table_limit - 1);
            continue;
        }
        put(current);
        if (free_code < table_limit) {
            hash[slot] = key << max_bits | free_code;
            table[free_code++] = 0;
        } else {
            start_again();
        }
        current = pixel;
    }
    put(current);
    put(end);
    if (pending_bits > 0) *at++ = static_cast<std::uint8_t>(pending);
    return static_cast<std::size_t>(at - raw);
}

void gif_lzw_encoder::encode(const std::uint8_t* pixels, const std::uint8_t* either, std::size_t count,
                             unsigned alternative, unsigned min_code_size, std::vector<std::uint8_t>& out) {
    std::uint8_t* raw = raw_for(count);
    const std::size_t n =
        either != nullptr
            ? code_all<true>(plain_pixels{pixels, either}, count, alternative, true, min_code_size, raw)
            : code_all<false>(plain_pixels{pixels, nullptr}, count, alternative, true, min_code_size, raw);
    put_blocks(n, min_code_size, out);
}

void gif_lzw_encoder::encode_mapped(const std::uint8_t* indices, const std::uint8_t* changed, const std::uint8_t* code,
                                    const std::uint8_t* either, std::size_t count, unsigned alternative,
                                    bool start_with_alternative, unsigned min_code_size,
                                    std::vector<std::uint8_t>& out) {
    std::uint8_t* raw = raw_for(count);
    const mapped_pixels source{indices, changed, code, either};
    std::size_t n = 0;
    if (either != nullptr)
        n = code_all<true>(source, count, alternative, start_with_alternative, min_code_size, raw);
    else if (std::memcmp(code, code + 256, 256) == 0)
        n = code_all<false>(indexed_pixels{indices, code}, count, alternative, false, min_code_size, raw);
    else
        n = code_all<false>(source, count, alternative, false, min_code_size, raw);
    put_blocks(n, min_code_size, out);
}

std::uint8_t* gif_lzw_encoder::raw_for(std::size_t count) {
    // At most one code per pixel, a clear code per 3838 codes or more, the
    // first clear, the last string and the end: 12 bits each at most, and
    // the 4-byte writes' slack.
    const std::size_t most_codes = count + count / 2000 + 4;
    if (raw_.size() < most_codes * max_bits / 8 + 8) raw_.resize(most_codes * max_bits / 8 + 8);
    return raw_.data();
}

void gif_lzw_encoder::put_blocks(std::size_t n, unsigned min_code_size, std::vector<std::uint8_t>& out) const {
    out.reserve(out.size() + n + n / 255 + 3);
    out.push_back(static_cast<std::uint8_t>(min_code_size));
    for (std::size_t done = 0; done < n;) {
        const std::size_t block = std::min<std::size_t>(255, n - done);
        out.push_back(static_cast<std::uint8_t>(block));
        out.insert(out.end(), raw_.begin() + static_cast<std::ptrdiff_t>(done),
                   raw_.begin() + static_cast<std::ptrdiff_t>(done + block));
        done += block;
    }
    out.push_back(0);
}

}  // namespace korvelin_export
