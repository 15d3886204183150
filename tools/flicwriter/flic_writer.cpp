// FLIC writer: raw file building, chunk encoders and the animation writer.
#include "tools/flicwriter/flic_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace flicwriter {

// --- Raw level --------------------------------------------------------------

void put_u8(bytes& out, std::uint8_t v) { out.push_back(v); }

// Low byte first on every host, since the bytes are split by shifts: 0xF1FA is appended as FA F1.
void put_u16(bytes& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put_u32(bytes& out, std::uint32_t v) {
    put_u16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(v >> 16));
}

void put_bytes(bytes& out, std::span<const std::uint8_t> data) { out.insert(out.end(), data.begin(), data.end()); }

namespace {

// Overwrites two bytes that are already in the vector and doesn't grow it, so at + 1 must lie
// below out.size(). The encoders append a placeholder count first and fill it in here once the
// count is known.
void set_u16(bytes& out, std::size_t at, std::uint16_t v) {
    out[at] = static_cast<std::uint8_t>(v & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

void set_u32(bytes& out, std::size_t at, std::uint32_t v) {
    set_u16(out, at, static_cast<std::uint16_t>(v & 0xFFFF));
    set_u16(out, at + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

// The vector starts as 128 zero bytes, so each field can be set at its fixed offset in any order
// and every offset not set here stays zero.
bytes make_header(const header_fields& h) {
    bytes out(128, 0);
    set_u32(out, 0, h.size.value_or(0));
    set_u16(out, 4, h.magic);
    set_u16(out, 6, h.frames);
    set_u16(out, 8, h.width);
    set_u16(out, 10, h.height);
    set_u16(out, 12, h.depth);
    set_u16(out, 14, h.flags);
    set_u32(out, 16, h.speed);
    // For an FLI header these eight bytes stay zero unless the caller forces them, even when both
    // offsets were computed by build.
    if (h.magic != FLIC_MAGIC_FLI || h.offsets_in_fli) {
        set_u32(out, 80, h.first_frame.value_or(0));
        set_u32(out, 84, h.second_frame.value_or(0));
    }
    return out;
}

// Only the first four bytes depend on declared_size; the payload and its padding are the same
// either way. A 7-byte payload with pad_even gives 6 + 7 + 1 = 14 bytes and a stated size of 14.
bytes make_chunk(std::uint16_t type, std::span<const std::uint8_t> payload, bool pad_even,
                 std::optional<std::uint32_t> declared_size) {
    const bool pad = pad_even && (payload.size() % 2 != 0);
    const std::size_t total = 6 + payload.size() + (pad ? 1 : 0);
    bytes out;
    out.reserve(total);
    put_u32(out, declared_size.value_or(static_cast<std::uint32_t>(total)));
    put_u16(out, type);
    put_bytes(out, payload);
    if (pad) out.push_back(0);
    return out;
}

bytes make_frame(const frame_fields& f, std::span<const std::uint8_t> body) {
    bytes out;
    out.reserve(16 + body.size());
    put_u32(out, f.size.value_or(static_cast<std::uint32_t>(16 + body.size())));
    put_u16(out, f.magic);
    put_u16(out, f.chunk_count);
    // Size, magic and chunk count take 8 bytes, so this adds 8 zero bytes to complete the 16-byte
    // header. It has to come before the body is appended.
    out.resize(16, 0);
    put_bytes(out, body);
    return out;
}

bytes make_frame(const std::vector<bytes>& chunks) {
    bytes body;
    for (const bytes& c : chunks) put_bytes(body, c);
    frame_fields f;
    f.chunk_count = static_cast<std::uint16_t>(chunks.size());
    return make_frame(f, body);
}

// The offset is taken before the append, and body leaves out the header, hence the 128: the first
// frame of an empty file starts at 128. The recorded offsets are what build uses for first_frame
// and second_frame.
std::uint32_t flic_file::add_frame(const std::vector<bytes>& chunks) {
    const auto at = static_cast<std::uint32_t>(128 + body.size());
    put_bytes(body, make_frame(chunks));
    frame_offsets.push_back(at);
    return at;
}

// The offset is recorded whatever the fields say, so a frame with a wrong size or magic still
// counts as the first or second frame in build.
std::uint32_t flic_file::add_frame(const frame_fields& f, std::span<const std::uint8_t> body_bytes) {
    const auto at = static_cast<std::uint32_t>(128 + body.size());
    put_bytes(body, make_frame(f, body_bytes));
    frame_offsets.push_back(at);
    return at;
}

// Unlike add_frame, this leaves frame_offsets alone, so raw data placed before or between frames
// shifts their offsets but is never taken for a frame itself.
std::uint32_t flic_file::add_raw(std::span<const std::uint8_t> raw) {
    const auto at = static_cast<std::uint32_t>(128 + body.size());
    put_bytes(body, raw);
    return at;
}

// Works on a copy of the header, so computed values aren't stored back: more pieces can be added
// after a build, and the next build computes size and offsets afresh.
bytes flic_file::build(std::optional<std::size_t> truncate_to) const {
    header_fields h = header;
    if (!h.size) h.size = static_cast<std::uint32_t>(128 + body.size());
    // Without frames this points just past the header, and second_frame below becomes 0. A ring
    // frame is recorded like the others, so it is the second frame of a one-frame animation.
    if (!h.first_frame) h.first_frame = frame_offsets.empty() ? 128u : frame_offsets[0];
    if (!h.second_frame) h.second_frame = frame_offsets.size() > 1 ? frame_offsets[1] : 0u;
    bytes out = make_header(h);
    put_bytes(out, body);
    // The cut comes after the size was computed, so a truncated file still states its full length.
    // A limit at or above the real length changes nothing.
    if (truncate_to && *truncate_to < out.size()) out.resize(*truncate_to);
    return out;
}

// --- Encoders ---------------------------------------------------------------

namespace {

// The encoders index rows through raw pointers and rely on this check for their bounds. The
// product is taken in size_t because 65535 x 65535 would overflow an int.
void check_image(std::span<const std::uint8_t> image, std::uint16_t width, std::uint16_t height, const char* what) {
    if (image.size() != std::size_t{width} * height)
        throw std::invalid_argument(std::string(what) + ": image size is not width x height");
}

// What a decoder stores for a component of this chunk type.
std::uint8_t stored(std::uint16_t type, std::uint8_t c) {
    return type == FLIC_COLOR_64 ? static_cast<std::uint8_t>((c >> 2) << 2) : c;
}

// The byte that goes into the chunk, as against the value it stands for after decoding: for
// COLOR_64, 255 is written as 63 and stored as 252.
std::uint8_t written(std::uint16_t type, std::uint8_t c) {
    return type == FLIC_COLOR_64 ? static_cast<std::uint8_t>(c >> 2) : c;
}

}  // namespace

// With previous null the result always holds a value, 4 + 768 = 772 bytes, which write_animation
// relies on when it dereferences it unchecked.
std::optional<bytes> encode_colors(std::uint16_t type, const palette& pal, const palette* previous) {
    bytes out;
    if (previous == nullptr) {
        put_u16(out, 1);
        put_u8(out, 0);
        put_u8(out, 0);  // count 0: all 256 entries
        for (std::uint8_t c : pal) put_u8(out, written(type, c));
        return out;
    }
    // Compares what a decoder would end up with, not the raw input: in COLOR_64, 100 and 103 both
    // become 100, so such an entry needs no packet.
    auto changed = [&](int i) {
        for (int k = 0; k < 3; ++k) {
            const std::size_t at = 3 * static_cast<std::size_t>(i) + static_cast<std::size_t>(k);
            if (stored(type, pal[at]) != stored(type, (*previous)[at])) return true;
        }
        return false;
    };
    put_u16(out, 0);  // packet count, set below
    std::uint16_t packets = 0;
    int next = 0;  // entry after the last one stored
    int i = 0;
    while (i < 256) {
        if (!changed(i)) {
            ++i;
            continue;
        }
        // Gathers the whole run of changed entries into one packet. If entries 2, 3, 4 and 10
        // changed, the packets are (skip 2, count 3) and (skip 5, count 1), because the second
        // skip counts from entry 5.
        int end = i + 1;
        while (end < 256 && changed(end)) ++end;
        // Entries lie 0..255 and the skip byte holds up to 255, so the gap
        // from the last stored entry always fits one skip.
        const int skip = i - next;
        const int start = i;
        const int n = end - start;
        put_u8(out, static_cast<std::uint8_t>(skip));
        // A byte can't hold 256, so a full palette change is written as count 0, the same meaning
        // as in the packet without previous.
        put_u8(out, static_cast<std::uint8_t>(n == 256 ? 0 : n));
        for (int e = start; e < end; ++e)
            for (int k = 0; k < 3; ++k)
                put_u8(out, written(type, pal[3 * static_cast<std::size_t>(e) + static_cast<std::size_t>(k)]));
        ++packets;
        next = end;
        i = end;
    }
    if (packets == 0) return std::nullopt;
    set_u16(out, 0, packets);
    return out;
}

// Here a positive count means replicate and a negative one literal, the reverse of the delta
// chunks. The row 5 5 5 5 1 2 3 becomes packet count 2, then 4 5, then FD 1 2 3, where FD is -3 as
// a byte.
bytes encode_byte_run(std::span<const std::uint8_t> image, std::uint16_t width, std::uint16_t height) {
    check_image(image, width, height, "encode_byte_run");
    bytes out;
    out.reserve(image.size() / 2 + height + 16);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* row = image.data() + y * width;
        const std::size_t count_at = out.size();
        put_u8(out, 0);
        unsigned packets = 0;
        std::size_t x = 0;
        while (x < width) {
            // The count is a signed byte, so a replicate stops at 127 while a literal below may
            // reach 128.
            std::size_t run = 1;
            while (x + run < width && run < 127 && row[x + run] == row[x]) ++run;
            // A run of one or two pixels saves nothing inside a row and would split a literal, so
            // it is replicated only when it ends the row.
            if (run >= 3 || x + run == width) {
                put_u8(out, static_cast<std::uint8_t>(run));  // replicate
                put_u8(out, row[x]);
                x += run;
            } else {
                // Literal up to the next run of three equal pixels.
                std::size_t lit = 0;
                while (x + lit < width && lit < 128) {
                    if (x + lit + 2 < width && row[x + lit] == row[x + lit + 1] && row[x + lit] == row[x + lit + 2])
                        break;
                    ++lit;
                }
                // Guarantees that x advances. Three equal pixels at x itself have already gone to
                // the replicate branch.
                if (lit == 0) lit = 1;
                put_u8(out, static_cast<std::uint8_t>(-static_cast<int>(lit)));
                put_bytes(out, std::span<const std::uint8_t>(row + x, lit));
                x += lit;
            }
            ++packets;
        }
        // Only the low 8 bits fit; decoders go by the width.
        out[count_at] = static_cast<std::uint8_t>(packets & 0xFF);
    }
    return out;
}

namespace {

// One row of DELTA_FLI packets. Returns false when more than 255 packets
// would be needed.
bool fli_row(const std::uint8_t* prev, const std::uint8_t* next, std::size_t width, bool empty_packets,
             bool all_literal, bytes& out) {
    // Placeholder for the packet count, filled in at the end. When the function returns false, the
    // placeholder and the packets so far are still in out, and the caller has to remove them.
    const std::size_t count_at = out.size();
    put_u8(out, 0);
    unsigned packets = 0;
    std::size_t x = 0;
    auto packet = [&]() { return ++packets <= 255; };
    while (true) {
        std::size_t s = x;
        while (s < width && prev[s] == next[s]) ++s;
        if (s == width) break;
        // Skip from x to s, 255 at a time.
        while (s - x > 255) {
            // Bridging packets count towards the limit of 255 too. For a change at pixel 600 from
            // x = 0, the one-pixel form moves x to 256 and 512 and leaves a skip of 88; the empty
            // form moves it to 255 and 510 and leaves 90.
            if (!packet()) return false;
            put_u8(out, 255);
            if (empty_packets) {
                put_u8(out, 0);
                x += 255;
            } else {
                put_u8(out, 1);
                // Pixel x + 255 lies before s, so it is unchanged and writing it again leaves the
                // picture as it was.
                put_u8(out, next[x + 255]);
                x += 256;
            }
        }
        const auto skip = static_cast<std::uint8_t>(s - x);
        x = s;
        // The changed stretch from x: up to the next two unchanged pixels, or
        // (all_literal) up to the row's last change, which needs the fewest packets.
        std::size_t e = x;
        // Searching back from the row's end must stop, because pixel s is known to differ.
        // Unchanged pixels in between are rewritten as part of the literals.
        if (all_literal) {
            e = width;
            while (prev[e - 1] == next[e - 1]) --e;
        }
        while (!all_literal && e < width) {
            if (prev[e] != next[e]) {
                ++e;
                continue;
            }
            // A single unchanged pixel between two changed ones is taken into the stretch:
            // rewriting it costs one byte, while a new packet costs a skip and a count byte.
            if (e + 1 < width && prev[e + 1] != next[e + 1]) {
                ++e;
                continue;
            }
            break;
        }
        // Bounded by e, so a replicate never runs past the stretch. Negative counts mean replicate
        // here, which allows 128, while literals stop at 127.
        std::size_t run = 1;
        while (!all_literal && x + run < e && run < 128 && next[x + run] == next[x]) ++run;
        if (!packet()) return false;
        put_u8(out, skip);
        if (run >= 3) {
            put_u8(out, static_cast<std::uint8_t>(-static_cast<int>(run)));  // replicate
            put_u8(out, next[x]);
            x += run;
        } else {
            // A literal ends early where three equal pixels begin, so that the next turn of the
            // outer loop can replicate them. What remains of a stretch is picked up there from the
            // new x, often with a skip of 0.
            std::size_t lit = 0;
            while (x + lit < e && lit < 127) {
                if (!all_literal && x + lit + 2 < e && next[x + lit] == next[x + lit + 1] &&
                    next[x + lit] == next[x + lit + 2])
                    break;
                ++lit;
            }
            if (lit == 0) lit = 1;
            put_u8(out, static_cast<std::uint8_t>(lit));
            put_bytes(out, std::span<const std::uint8_t>(next + x, lit));
            x += lit;
        }
    }
    // At most 255 by now, so the cast loses nothing. An unchanged row inside the band gets just
    // this byte, as 0.
    out[count_at] = static_cast<std::uint8_t>(packets);
    return true;
}

}  // namespace

std::optional<bytes> encode_delta_fli(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next,
                                      std::uint16_t width, std::uint16_t height, bool empty_packets) {
    check_image(previous, width, height, "encode_delta_fli");
    check_image(next, width, height, "encode_delta_fli");
    auto row_changed = [&](std::size_t y) {
        return !std::equal(previous.begin() + static_cast<std::ptrdiff_t>(y * width),
                           previous.begin() + static_cast<std::ptrdiff_t>((y + 1) * width),
                           next.begin() + static_cast<std::ptrdiff_t>(y * width));
    };
    // Trims unchanged rows from the top and then from the bottom. The second search needs no
    // bound, because row first is known to differ. Images with no pixels have no changed row and
    // end in the empty result.
    std::size_t first = 0;
    while (first < height && !row_changed(first)) ++first;
    if (first == height) return std::nullopt;
    std::size_t last = height - 1;
    while (!row_changed(last)) --last;
    bytes out;
    put_u16(out, static_cast<std::uint16_t>(first));
    // The band is stated as first row and row count: changes in rows 10 to 12 give 10 and 3.
    put_u16(out, static_cast<std::uint16_t>(last - first + 1));
    for (std::size_t y = first; y <= last; ++y) {
        // Marks where this row's output starts, so the partial row left by a failed first attempt
        // can be dropped before the second one.
        const std::size_t at = out.size();
        const std::uint8_t* p = previous.data() + y * width;
        const std::uint8_t* n = next.data() + y * width;
        if (fli_row(p, n, width, empty_packets, false, out)) continue;
        // Too many small packets: long literals need the fewest.
        out.resize(at);
        // A full literal covers 127 pixels and a bridging packet more, so 255 packets reach at
        // least 255 x 127 = 32385 pixels. Only wider rows can fail here.
        if (!fli_row(p, n, width, empty_packets, true, out))
            throw std::length_error("encode_delta_fli: a row needs more than 255 packets");
    }
    return out;
}

std::optional<bytes> encode_delta_flc(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> next,
                                      std::uint16_t width, std::uint16_t height) {
    check_image(previous, width, height, "encode_delta_flc");
    check_image(next, width, height, "encode_delta_flc");
    // Rounds an odd width down, 321 to 320; the column left over is handled by the last-byte word.
    // At even widths it equals the width.
    const std::size_t pair_width = width & ~std::size_t{1};  // columns covered by word packets
    bytes out;
    put_u16(out, 0);  // line count, set below
    std::uint32_t lines = 0;
    std::size_t skipped = 0;  // unchanged rows not yet passed by line-skip words
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t* p = previous.data() + y * width;
        const std::uint8_t* n = next.data() + y * width;
        if (std::equal(p, p + width, n)) {
            // Skips are written only once a changed row follows, so unchanged rows at the bottom
            // produce no output: the line count ends the chunk before them.
            ++skipped;
            continue;
        }
        while (skipped > 0) {
            // A skip word is the negative row count, so 5 rows give 0xFFFB. The limit of 16384
            // gives 0xC000, the lowest value with both top bits set, which tell it from the
            // last-byte word. 20000 rows become 0xC000 and 0xF1E0.
            const std::size_t k = std::min<std::size_t>(skipped, 16384);
            put_u16(out, static_cast<std::uint16_t>(0x10000 - k));
            skipped -= k;
        }
        if (width % 2 != 0 && p[width - 1] != n[width - 1])
            put_u16(out, static_cast<std::uint16_t>(0x8000 | n[width - 1]));
        const std::size_t count_at = out.size();
        put_u16(out, 0);
        std::uint32_t packets = 0;
        auto pair_same = [&](std::size_t x) { return p[x] == n[x] && p[x + 1] == n[x + 1]; };
        std::size_t x = 0;
        while (true) {
            std::size_t s = x;
            while (s < pair_width && pair_same(s)) s += 2;
            if (s >= pair_width) break;
            while (s - x > 254) {
                // Bridge a long skip: skip 254, then rewrite one unchanged pair.
                put_u8(out, 254);
                put_u8(out, 1);
                put_u8(out, n[x + 254]);
                put_u8(out, n[x + 255]);
                x += 256;
                ++packets;
            }
            // x and s both move in steps of two, so the skip is even and at most 254 after the
            // bridging. A change at column 300 from x = 0 gives one bridge to 256 and then a skip
            // of 44.
            const auto skip = static_cast<std::uint8_t>(s - x);
            x = s;
            std::size_t e = x;  // end of the changed stretch (pairs)
            while (e < pair_width && (!pair_same(e) || (e + 2 < pair_width && !pair_same(e + 2)))) e += 2;
            // Callers pass an even position below e, so at + 1 is still inside pair_width.
            auto word = [&](std::size_t at) { return n[at] | (n[at + 1] << 8); };
            std::size_t run = 1;
            while (x + 2 * run < e && run < 128 && word(x + 2 * run) == word(x)) ++run;
            put_u8(out, skip);
            // Two equal words already pay off: the replicate holds 2 data bytes where a literal
            // would hold 4. Counts are in words, so x moves by twice the count.
            if (run >= 2) {
                put_u8(out, static_cast<std::uint8_t>(-static_cast<int>(run)));
                put_u8(out, n[x]);
                put_u8(out, n[x + 1]);
                x += 2 * run;
            } else {
                std::size_t lit = 0;
                while (x + 2 * lit < e && lit < 127) {
                    if (x + 2 * lit + 2 < e && word(x + 2 * lit) == word(x + 2 * lit + 2)) break;
                    ++lit;
                }
                if (lit == 0) lit = 1;
                put_u8(out, static_cast<std::uint8_t>(lit));
                put_bytes(out, std::span<const std::uint8_t>(n + x, 2 * lit));
                x += 2 * lit;
            }
            ++packets;
        }
        // This word is needed even when it is 0, as when only the last column of an odd-width row
        // changed.
        set_u16(out, count_at, static_cast<std::uint16_t>(packets));
        ++lines;
    }
    if (lines == 0) return std::nullopt;
    // Counts only rows with a record, not the skip words before them, so it can't exceed the
    // height and fits 16 bits.
    set_u16(out, 0, static_cast<std::uint16_t>(lines));
    return out;
}

bytes encode_fli_copy(std::span<const std::uint8_t> image, std::uint16_t width, std::uint16_t height) {
    check_image(image, width, height, "encode_fli_copy");
    return bytes(image.begin(), image.end());
}

// --- Animation writer -------------------------------------------------------

bytes write_animation(const animation_options& o, const std::vector<animation_frame>& frames) {
    const std::size_t pixels = std::size_t{o.width} * o.height;
    // All images are checked before anything is encoded, so a bad frame late in the list is
    // reported without the work on the earlier ones.
    for (const animation_frame& f : frames)
        if (f.image.size() != pixels)
            throw std::invalid_argument("write_animation: a frame's image is not width x height");
    if (frames.size() > 0xFFFF) throw std::invalid_argument("write_animation: more than 65535 frames");

    const bool fli = o.kind == variant::fli;
    const std::uint16_t color_type = fli ? FLIC_COLOR_64 : FLIC_COLOR_256;
    // An explicit choice is kept whatever the file kind, so an FLI file can be made to carry
    // DELTA_FLC chunks and the reverse.
    delta_kind delta = o.delta;
    if (delta == delta_kind::automatic) delta = fli ? delta_kind::delta_fli : delta_kind::delta_flc;

    flic_file file;
    file.header.magic = fli ? FLIC_MAGIC_FLI : FLIC_MAGIC_FLC;
    file.header.frames = static_cast<std::uint16_t>(frames.size());
    file.header.width = o.width;
    file.header.height = o.height;
    file.header.speed = o.speed;

    // Builds the chunks that turn one frame into another, palette before pixels. The list may be
    // empty; the caller still adds a frame record for it, so the number of records matches the
    // header.
    auto change = [&](const animation_frame& from, const animation_frame& to) {
        std::vector<bytes> chunks;
        if (auto c = encode_colors(color_type, to.colors, &from.colors))
            chunks.push_back(make_chunk(color_type, *c, true));
        std::optional<bytes> d = delta == delta_kind::delta_fli
                                     ? encode_delta_fli(from.image, to.image, o.width, o.height)
                                     : encode_delta_flc(from.image, to.image, o.width, o.height);
        if (d) chunks.push_back(make_chunk(delta == delta_kind::delta_fli ? FLIC_DELTA_FLI : FLIC_DELTA_FLC, *d, true));
        return chunks;
    };

    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (i == 0) {
            std::vector<bytes> chunks;
            chunks.push_back(make_chunk(color_type, *encode_colors(color_type, frames[0].colors), true));
            // With a width or height of 0 there is nothing to encode, and the first frame holds
            // only its palette.
            if (pixels > 0)
                chunks.push_back(make_chunk(FLIC_BYTE_RUN, encode_byte_run(frames[0].image, o.width, o.height), true));
            file.add_frame(chunks);
        } else {
            file.add_frame(change(frames[i - 1], frames[i]));
        }
    }
    // The ring frame isn't included in header.frames, which was set from frames.size() above. With
    // a single frame it compares that frame with itself and is an empty record.
    if (o.ring_frame && !frames.empty()) file.add_frame(change(frames.back(), frames.front()));
    return file.build();
}

bool save_file(const std::string& path, std::span<const std::uint8_t> data) {
    // The temporary name sits beside the target, so the rename stays within one directory. mkstemp
    // needs the six X characters at the end and replaces them in tmp, which then holds the real
    // name.
    std::string tmp = path + ".XXXXXX";
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) return false;
    const std::uint8_t* p = data.data();
    std::size_t left = data.size();
    bool ok = true;
    while (left > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped. An
        // interrupted call is repeated and isn't treated as a failure.
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // mkstemp makes the file 0600; a written animation is an ordinary file.
    if (ok && ::fchmod(fd, 0644) != 0) ok = false;
    // Runs after a failed write as well, to release the descriptor. Its result counts because some
    // file systems report a write error only at close, and the rename must not happen then.
    if (::close(fd) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) {
        // remove can change errno, so the value is kept across the cleanup for the caller.
        const int saved = errno;
        std::remove(tmp.c_str());
        errno = saved;
    }
    return ok;
}

}  // namespace flicwriter
