// Animated GIF output.
//
// The GIF shows the decoder's colours in every frame, pixel for pixel; its
// palette indices are its own. Colours get GIF indices in the order they
// first appear, in one global table for the whole animation, so a palette
// change (a colour cycle, a fade) costs only the pixels whose colour
// changed, and a file using 16 colours gets a table of 16 and 5-bit codes.
// Only a frame whose new colours no longer fit the 256 entries carries a
// local table, of the colours it draws. The global table is known only at
// the end, so the images are kept in a spool file and the GIF is written out
// when the last frame is in.
//
// Frame 1 is stored whole. Every later frame is the rectangle around the
// pixels that look different from what the viewer shows (disposal: do not
// dispose). Inside it, a pixel that did not change may take the frame's
// transparent index, an index no changed pixel uses; the LZW coder decides
// pixel by pixel which of the two continues its string (gif_lzw.h).
//
// With a transparent palette index (sink_options), pixels of that index show
// nothing: GIF index 0 is kept for them in every table, and it is then also
// the index unchanged pixels take, which means the same "draw nothing here".
// A pixel that turns transparent after showing a colour needs the viewer's
// screen cleared there: the frame before it is disposed of to the
// background, over a rectangle grown to cover every such pixel, and the next
// frame redraws what of it still shows.
//
// The LZW coding runs on worker threads; the spool is written in frame order
// by the caller's thread.
#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "player/diagnostics.h"
#include "tools/export/frame_sink.h"
#include "tools/export/gif_lzw.h"

namespace korvelin_export {

namespace {

struct rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width == 0; }
};

rect unite(const rect& a, const rect& b) {
    if (a.empty()) return b;
    if (b.empty()) return a;
    const int x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
    const int x1 = std::max(a.x + a.width, b.x + b.width), y1 = std::max(a.y + a.height, b.y + b.height);
    return rect{x0, y0, x1 - x0, y1 - y0};
}

// What a viewer shows at a pixel: 0xRRGGBB, or one of these.
constexpr std::uint32_t shows_nothing = 1u << 24;  // transparent
constexpr std::uint32_t not_drawn = 2u << 24;      // before frame 1, without transparency

// The rectangle around the pixels where `want(i)` holds; empty when none does.
template <class Want>
rect area_where(int width, int height, Want want) {
    const auto w = static_cast<std::size_t>(width);
    int left = width, right = -1, top = -1, bottom = -1;
    for (int y = 0; y < height; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        int first = -1, last = -1;
        for (int x = 0; x < width; ++x)
            if (want(base + static_cast<std::size_t>(x))) {
                first = x;
                break;
            }
        if (first < 0) continue;
        for (int x = width - 1; x >= first; --x)
            if (want(base + static_cast<std::size_t>(x))) {
                last = x;
                break;
            }
        if (top < 0) top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) return {};
    return rect{left, top, right - left + 1, bottom - top + 1};
}

// Sets seen[changed[i] * 256 + indices[i]] for n pixels (changed: 0 or 1;
// null: all 0).
void mark_seen(std::array<std::uint8_t, 512>& seen, const std::uint8_t* indices, const std::uint8_t* changed,
               std::size_t n) {
    if (changed == nullptr)
        for (std::size_t i = 0; i < n; ++i) seen[indices[i]] = 1;
    else
        for (std::size_t i = 0; i < n; ++i) seen[static_cast<std::size_t>(changed[i]) << 8 | indices[i]] = 1;
}

// One image, ready for a worker: its pixels in GIF indices, which of them
// may take the transparent index instead, and what goes around the data.
struct gif_job {
    rect area;
    // Pixel i is code[changed[i] * 256 + indices[i]]; where either[] of the
    // same says so, it may also be the transparent index.
    const std::uint8_t* indices = nullptr;
    const std::uint8_t* changed = nullptr;
    std::size_t count = 0;
    std::array<std::uint8_t, 512> code{}, either{};
    bool any_either = false;
    // The same with a smaller code size: unchanged pixels whose own index
    // does not fit it always take the transparent one. Not tried where
    // narrow_code_size is 0.
    std::array<std::uint8_t, 512> narrow_code{}, narrow_either{};
    bool narrow_any_either = false;
    unsigned narrow_code_size = 0;
    int transparent = -1;
    bool dispose_to_background = false;
    std::uint16_t delay_cs = 0;
    std::vector<std::uint8_t> local_table;  // RGB, a power of two entries; empty: the global table
    unsigned min_code_size = 2;
};

void put_word(std::vector<std::uint8_t>& out, int v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

// log2 of the smallest table of at least `entries` (>= 2) entries.
unsigned table_bits(unsigned entries) { return std::max(1u, static_cast<unsigned>(std::bit_width(entries - 1))); }

// The frame's bytes: graphic control extension, image descriptor, local
// table and image data. One encoder per worker thread, kept for its table.
std::vector<std::uint8_t> encode_job(const gif_job& job) {
    thread_local std::unique_ptr<gif_lzw_encoder> encoder;
    if (!encoder) encoder = std::make_unique<gif_lzw_encoder>();
    std::vector<std::uint8_t> out;
    out.reserve(job.count / 2 + job.local_table.size() + 64);
    const std::uint8_t control[] = {
        0x21,
        0xF9,
        4,
        static_cast<std::uint8_t>((job.dispose_to_background ? 2 : 1) << 2 | (job.transparent >= 0 ? 1 : 0)),
        static_cast<std::uint8_t>(job.delay_cs & 0xFF),
        static_cast<std::uint8_t>(job.delay_cs >> 8),
        static_cast<std::uint8_t>(job.transparent >= 0 ? job.transparent : 0),
        0};
    out.insert(out.end(), control, control + sizeof control);
    out.push_back(0x2C);
    put_word(out, job.area.x);
    put_word(out, job.area.y);
    put_word(out, job.area.width);
    put_word(out, job.area.height);
    if (job.local_table.empty()) {
        out.push_back(0);
    } else {
        out.push_back(
            static_cast<std::uint8_t>(0x80 | (table_bits(static_cast<unsigned>(job.local_table.size() / 3)) - 1)));
        out.insert(out.end(), job.local_table.begin(), job.local_table.end());
    }
    const unsigned transparent = job.transparent >= 0 ? static_cast<unsigned>(job.transparent) : 0;
    if (!job.any_either && job.narrow_code_size == 0) {
        encoder->encode_mapped(job.indices, job.changed, job.code.data(), nullptr, job.count, transparent, false,
                               job.min_code_size, out);
        return out;
    }
    // Where unchanged pixels may take either index, which choice codes
    // smallest depends on the picture: both ways of starting new strings,
    // and every unchanged pixel in its own colour, are coded; so is the
    // smaller code size where it can be had. The smallest is kept.
    std::vector<std::uint8_t> best, other;
    bool first = true;
    auto keep_smaller = [&] {
        if (first || other.size() < best.size()) best.swap(other);
        first = false;
        other.clear();
    };
    for (int form = job.any_either ? 0 : 2; form < 3; ++form) {
        encoder->encode_mapped(job.indices, job.changed, job.code.data(), form < 2 ? job.either.data() : nullptr,
                               job.count, transparent, form == 0, job.min_code_size, other);
        keep_smaller();
    }
    if (job.narrow_code_size != 0)
        for (int form = job.narrow_any_either ? 0 : 2; form < (job.narrow_any_either ? 2 : 3); ++form) {
            encoder->encode_mapped(job.indices, job.changed, job.narrow_code.data(),
                                   form < 2 ? job.narrow_either.data() : nullptr, job.count, transparent, form == 0,
                                   job.narrow_code_size, other);
            keep_smaller();
        }
    out.insert(out.end(), best.begin(), best.end());
    return out;
}

void put_colors(std::vector<std::uint8_t>& table, const std::vector<std::uint32_t>& colors) {
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const std::uint32_t c = colors[i] >= shows_nothing ? 0 : colors[i];
        table[3 * i] = static_cast<std::uint8_t>(c >> 16);
        table[3 * i + 1] = static_cast<std::uint8_t>(c >> 8);
        table[3 * i + 2] = static_cast<std::uint8_t>(c);
    }
}

// A frame as the caller's thread leaves it for a worker: the rectangle's
// palette indices and which of them changed, and the GIF index of each
// palette index's colour in the global table (-1: none there).
struct frame_input {
    rect area;
    bool dispose = false;
    std::uint16_t delay_cs = 0;
    bool keeps_index_0 = false;  // a transparent palette index: GIF index 0 shows nothing in every table
    bool local = false;          // the new colours do not fit the global table
    std::array<std::uint32_t, 256> colour{};
    std::array<int, 256> slot{};
    std::vector<std::uint8_t> indices, changed;
    // The rectangle's pixels: in the vectors above, or where the caller's
    // thread keeps them while the job runs at once on it.
    const std::uint8_t* indices_at = nullptr;
    const std::uint8_t* changed_at = nullptr;
    std::size_t count = 0;
    // 1 by [changed * 256 + index] where a pixel of the rectangle has it,
    // when the caller's thread already knows (a rectangle of whole rows).
    std::array<std::uint8_t, 512> seen{};
    bool seen_known = false;
};

struct gif_image {
    std::vector<std::uint8_t> bytes;
    unsigned highest_global = 0;  // the highest global index the image uses
};

// The transparent index: 0 when it is kept for that, or the lowest index
// below `limit` that no changed pixel draws; -1 when there is none or no use for one.
int pick_transparent(bool keeps_index_0, const std::array<bool, 256>& drawn, const std::array<int, 256>& slot,
                     bool any_unchanged, std::size_t limit) {
    if (keeps_index_0) return 0;
    if (!any_unchanged) return -1;
    std::array<bool, 256> taken{};
    for (std::size_t i = 0; i < 256; ++i)
        if (drawn[i]) taken[static_cast<std::size_t>(slot[i])] = true;
    for (std::size_t s = 0; s < limit; ++s)
        if (!taken[s]) return static_cast<int>(s);
    return -1;
}

// Runs on a worker: picks the transparent index and, where needed, a local
// table, maps the pixels to GIF indices and codes them.
gif_image make_image(const frame_input& f) {
    const std::size_t count = f.count;
    // Which palette indices the changed pixels draw and the unchanged ones keep.
    std::array<std::uint8_t, 512> seen = f.seen;  // [changed * 256 + index]
    if (!f.seen_known) mark_seen(seen, f.indices_at, f.changed_at, count);
    std::array<bool, 256> drawn{}, kept{};
    bool any_unchanged = false;
    for (std::size_t i = 0; i < 256; ++i) {
        kept[i] = seen[i] != 0;
        drawn[i] = seen[256 + i] != 0;
        any_unchanged = any_unchanged || kept[i];
    }

    std::array<int, 256> slot = f.slot;
    std::vector<std::uint32_t> local_colors;
    int transparent = -1;
    bool local = f.local;
    if (!local) {
        transparent = pick_transparent(f.keeps_index_0, drawn, slot, any_unchanged, 256);
        // Without a transparent index every unchanged pixel is drawn
        // again, so its colour needs an index too.
        if (transparent < 0)
            for (std::size_t i = 0; i < 256; ++i) local = local || (kept[i] && slot[i] < 0);
    }
    if (local) {
        // The frame's own table: every colour of its rectangle.
        slot.fill(-1);
        std::unordered_map<std::uint32_t, int> mine;
        if (f.keeps_index_0) {
            mine[shows_nothing] = 0;
            local_colors.push_back(0);
        }
        for (std::size_t i = 0; i < 256; ++i) {
            if (!drawn[i] && !kept[i]) continue;
            auto [it, added] = mine.try_emplace(f.colour[i], static_cast<int>(local_colors.size()));
            if (added) local_colors.push_back(f.colour[i]);
            slot[i] = it->second;
        }
        transparent = pick_transparent(f.keeps_index_0, drawn, slot, any_unchanged,
                                       std::min<std::size_t>(256, local_colors.size() + 1));
    }

    // By [changed * 256 + index]: the GIF index, and whether it may be the
    // transparent one instead; then one pass over the pixels.
    std::array<std::uint8_t, 512> code{}, either{};
    unsigned highest = transparent >= 0 ? static_cast<unsigned>(transparent) : 0;
    unsigned highest_drawn = highest;
    bool any_either = false;
    for (std::size_t i = 0; i < 256; ++i) {
        const int own = slot[i];
        const auto value = static_cast<std::uint8_t>(own < 0 ? 0 : own);
        const bool may_either = transparent >= 0 && own >= 0 && own != transparent;
        // Without a transparent index an unchanged pixel's colour is in the table.
        const auto kept_value = transparent < 0 || may_either ? value : static_cast<std::uint8_t>(transparent);
        code[256 + i] = value;
        code[i] = kept_value;
        either[i] = may_either;
        if (drawn[i])
            highest = std::max<unsigned>(highest, value), highest_drawn = std::max<unsigned>(highest_drawn, value);
        if (kept[i]) highest = std::max<unsigned>(highest, kept_value);
        any_either = any_either || (kept[i] && may_either);
    }
    const unsigned min_code_size = std::max(2u, static_cast<unsigned>(std::bit_width(highest)));
    const unsigned narrow_code_size = std::max(2u, static_cast<unsigned>(std::bit_width(highest_drawn)));
    gif_job job;
    job.area = f.area;
    job.dispose_to_background = f.dispose;
    job.delay_cs = f.delay_cs;
    job.indices = f.indices_at;
    job.changed = f.changed_at;
    job.count = count;
    job.code = code;
    job.either = either;
    job.any_either = any_either;
    job.transparent = transparent;
    job.min_code_size = min_code_size;
    if (transparent >= 0 && narrow_code_size < min_code_size) {
        // Unchanged pixels' own indices pushed the code size up: coded with
        // the size the changed ones need, those that do not fit it are
        // always the transparent index.
        job.narrow_code_size = narrow_code_size;
        job.narrow_code = code;
        job.narrow_either = either;
        for (std::size_t i = 0; i < 256; ++i) {
            if (code[i] >> narrow_code_size == 0) continue;
            job.narrow_code[i] = static_cast<std::uint8_t>(transparent);
            job.narrow_either[i] = 0;
        }
        for (std::size_t i = 0; i < 256; ++i)
            job.narrow_any_either = job.narrow_any_either || (kept[i] && job.narrow_either[i] != 0);
    }
    gif_image image;
    if (local) {
        const unsigned entries =
            1u << table_bits(std::max({2u, highest + 1, static_cast<unsigned>(local_colors.size())}));
        job.local_table.assign(3 * static_cast<std::size_t>(entries), 0);
        put_colors(job.local_table, local_colors);
    } else {
        image.highest_global = highest;
    }
    image.bytes = encode_job(job);
    return image;
}

struct spool_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

class gif_sink final : public frame_sink {
public:
    gif_sink(const std::string& path, int width, int height, bool loops, const sink_options& options)
        : file_(path),
          width_(width),
          height_(height),
          loops_(loops),
          transparent_index_(options.transparent),
          threads_(options.threads < 1 ? 1 : options.threads),
          jobs_(options.threads) {
        if (width < 1 || height < 1 || width > 65535 || height > 65535)
            throw failure(status_failed, "a GIF picture is 1 to 65535 pixels wide and high, not " +
                                             std::to_string(width) + "x" + std::to_string(height));
        if (transparent_index_ > 255) throw failure(status_usage, "a transparent index is 0 to 255");
        const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        // The viewer starts from a clear screen; without transparency frame 1 draws it all.
        shown_.assign(n, transparent_index_ >= 0 ? shows_nothing : not_drawn);
        pending_.changed.resize(n);
        pending_.indices.resize(n);
        spool_.reset(std::tmpfile());
        if (!spool_) throw failure(status_failed, std::string("cannot make a spool file: ") + error_text(errno));
        if (transparent_index_ >= 0) {
            global_slot_[shows_nothing] = 0;
            global_colors_.push_back(0);
        }
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) override {
        const std::size_t n = shown_.size();
        std::array<std::uint32_t, 256> colour{};
        for (std::size_t i = 0; i < 256; ++i)
            colour[i] = static_cast<std::uint32_t>(palette[3 * i]) << 16 |
                        static_cast<std::uint32_t>(palette[3 * i + 1]) << 8 | palette[3 * i + 2];
        if (transparent_index_ >= 0) colour[static_cast<std::size_t>(transparent_index_)] = shows_nothing;
        if (has_pending_) {
            // Pixels that turn transparent need the screen cleared under them
            // by the frame before.
            if (transparent_index_ >= 0) {
                const auto clear = static_cast<std::uint8_t>(transparent_index_);
                const rect holes = area_where(
                    width_, height_, [&](std::size_t i) { return pixels[i] == clear && shown_[i] != shows_nothing; });
                if (!holes.empty()) {
                    pending_.area = unite(pending_.area, holes);
                    pending_.dispose = true;
                }
            }
            submit_pending();
            if (pending_.dispose) clear_area(pending_.area);
        }

        // The new pending frame: what changes from what the viewer shows now.
        // With the palette of the frame before, and no two entries alike, a
        // pixel changes exactly where its index does: the indices are
        // compared, and the viewer's screen in colours is brought up to date
        // only when a frame needs it.
        if (!(colour == last_colour_)) {
            last_colour_ = colour;
            std::array<std::uint32_t, 256> sorted = colour;
            std::sort(sorted.begin(), sorted.end());
            colours_distinct_ = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
        }
        const bool by_index = has_pending_ && transparent_index_ < 0 && colours_distinct_ && colour == pending_.colour;
        if (!by_index && shown_stale_) {
            for (std::size_t i = 0; i < n; ++i) shown_[i] = pending_.colour[pending_.indices[i]];
            shown_stale_ = false;
        }
        const auto w = static_cast<std::size_t>(width_);
        int left = width_, right = -1, top = -1, bottom = -1;
        std::array<std::uint8_t, 512> seen{};  // 1 by [changed * 256 + index] where a pixel has it
        for (int y = 0; y < height_; ++y) {
            const std::size_t base = static_cast<std::size_t>(y) * w;
            const std::uint8_t* in = pixels + base;
            std::uint8_t* changed = pending_.changed.data() + base;
            std::uint8_t any = 0;
            if (by_index) {
                const std::uint8_t* before = pending_.indices.data() + base;
                std::size_t x = 0;
                // Eight pixels at a time: a byte of the difference is non-zero
                // where an index changed, which turns into 1 in that byte.
                constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7Full, ones = 0x0101010101010101ull;
                std::uint64_t any8 = 0;
                for (; x + 8 <= w; x += 8) {
                    std::uint64_t a, b;
                    std::memcpy(&a, in + x, 8);
                    std::memcpy(&b, before + x, 8);
                    const std::uint64_t d = a ^ b;
                    const std::uint64_t flags = ((((d & low7) + low7) | d) >> 7) & ones;
                    std::memcpy(changed + x, &flags, 8);
                    any8 |= flags;
                }
                any = static_cast<std::uint8_t>(any8 != 0);
                for (; x < w; ++x) {
                    const auto differs = static_cast<std::uint8_t>(in[x] != before[x]);
                    changed[x] = differs;
                    any |= differs;
                }
            } else {
                std::uint32_t* shown = shown_.data() + base;
                for (std::size_t x = 0; x < w; ++x) {
                    const std::uint32_t c = colour[in[x]];
                    const auto differs = static_cast<std::uint8_t>(c != shown[x]);
                    changed[x] = differs;
                    any |= differs;
                    shown[x] = c;
                }
            }
            if (any == 0) {
                // Only the changed pixels' indices are of use here; a row
                // inside the rectangle is added below.
                quiet_rows_.push_back(y);
                continue;
            }
            mark_seen(seen, in, changed, w);
            int first = 0, last = width_ - 1;
            while (changed[first] == 0) ++first;
            while (changed[last] == 0) --last;
            if (top < 0) top = y;
            bottom = y;
            left = std::min(left, first);
            right = std::max(right, last);
        }
        shown_stale_ = by_index;
        // A rectangle of whole rows is known pixel by pixel now, with the
        // unchanged rows between the changed ones: the worker need not look
        // at its pixels again to see which indices it has.
        pending_.seen_area = {};
        if (top >= 0 && left == 0 && right == width_ - 1) {
            for (const int y : quiet_rows_) {
                if (y < top || y > bottom) continue;
                const std::uint8_t* in = pixels + static_cast<std::size_t>(y) * w;
                mark_seen(seen, in, nullptr, w);
            }
            pending_.seen_area = rect{0, top, width_, bottom - top + 1};
        }
        quiet_rows_.clear();
        // Nothing looks different: the frame still has to be there, for its
        // time; one pixel that stays as it is.
        pending_.area = top < 0 ? rect{0, 0, 1, 1} : rect{left, top, right - left + 1, bottom - top + 1};
        pending_.dispose = false;
        pending_.delay_cs = carry_.next(delay_ns);
        pending_.colour = colour;
        pending_.seen = seen;
        std::memcpy(pending_.indices.data(), pixels, n);
        has_pending_ = true;
    }

    void finish() override {
        if (has_pending_) submit_pending();
        has_pending_ = false;
        release_held();
        jobs_.drain([this](const gif_image& image) { take(image); });
        write_file();
        file_.commit();
    }

private:
    struct frame_record {
        rect area;
        bool dispose = false;
        std::uint16_t delay_cs = 0;
        std::array<std::uint32_t, 256> colour{};  // palette index -> what it shows
        std::vector<std::uint8_t> changed;        // 1 where the frame shows another colour than the screen before it
        std::vector<std::uint8_t> indices;        // the frame's palette indices
        std::array<std::uint8_t, 512> seen{};     // 1 by [changed * 256 + index] where a pixel has it (see seen_area)
        rect seen_area;                           // where seen is exact: the rectangle, or empty
    };

    void clear_area(const rect& area) {
        for (int y = area.y; y < area.y + area.height; ++y)
            std::fill_n(shown_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width_ + area.x),
                        area.width, shows_nothing);
    }

    // Gives the pending frame's new colours their global indices and hands it to a worker.
    void submit_pending() {
        const frame_record& f = pending_;
        frame_input in;
        in.area = f.area;
        in.dispose = f.dispose;
        in.delay_cs = f.delay_cs;
        in.keeps_index_0 = transparent_index_ >= 0;
        in.colour = f.colour;
        const std::size_t count = static_cast<std::size_t>(f.area.width) * static_cast<std::size_t>(f.area.height);
        in.count = count;
        // The frames held so far go first, and may move the global indices
        // about: this frame's are looked up after that.
        const bool hold = holding_ && held_pixels_ + count <= hold_limit;
        if (!hold && holding_) release_held();
        std::array<bool, 256> drawn{};
        for (std::size_t i = 0; i < 256; ++i) drawn[i] = f.seen[256 + i] != 0;
        in.local = !map_to_global(f, drawn, in.slot);
        in.seen_known = !f.seen_area.empty() && f.seen_area.x == f.area.x && f.seen_area.y == f.area.y &&
                        f.seen_area.width == f.area.width && f.seen_area.height == f.area.height;
        if (in.seen_known) in.seen = f.seen;
        const std::size_t start = static_cast<std::size_t>(f.area.y) * static_cast<std::size_t>(width_);
        if (!hold && threads_ == 1 && f.area.x == 0 && f.area.width == width_) {
            // The job runs now, on this thread, and whole rows lie in one
            // stretch of the frame: it reads them where they are.
            in.indices_at = f.indices.data() + start;
            in.changed_at = f.changed.data() + start;
        } else {
            // The vectors' buffers stay where they are as the job takes them.
            in.indices.resize(count);
            in.changed.resize(count);
            for (int y = 0; y < f.area.height; ++y) {
                const std::size_t from = start + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                                         static_cast<std::size_t>(f.area.x);
                const std::size_t to = static_cast<std::size_t>(y) * static_cast<std::size_t>(f.area.width);
                std::memcpy(in.indices.data() + to, f.indices.data() + from, static_cast<std::size_t>(f.area.width));
                std::memcpy(in.changed.data() + to, f.changed.data() + from, static_cast<std::size_t>(f.area.width));
            }
            in.indices_at = in.indices.data();
            in.changed_at = in.changed.data();
        }
        if (hold) {
            held_pixels_ += count;
            held_.push_back(std::move(in));
            return;
        }
        jobs_.submit([j = std::move(in)] { return make_image(j); }, [this](const gif_image& image) { take(image); });
    }

    // The first frames wait (up to hold_limit pixels, which is every frame of
    // most animations) so that the global table can be put in the order that
    // codes them shortest before any is coded. A frame's code size follows
    // the highest index it uses: in first-use order the few colours of a
    // caption may sit high in the table, and the colours most frames use,
    // put first, give those frames small codes. Both orders are costed and
    // the cheaper kept (most frames first lost 1.6 % on a corpus file).
    void release_held() {
        holding_ = false;
        if (held_.empty()) return;
        const std::size_t colours = global_colors_.size();
        // What each frame uses: the global indices of its pixels, and of those
        // the changed ones draw (the transparent index is one they do not).
        struct use {
            std::vector<std::size_t> all, drawn;
            std::size_t pixels;
        };
        std::vector<use> uses;
        std::vector<std::uint32_t> frames_drawing(colours, 0), frames_having(colours, 0);
        for (frame_input& in : held_) {
            if (!in.seen_known) {
                mark_seen(in.seen, in.indices_at, in.changed_at, in.count);
                in.seen_known = true;
            }
            if (in.local) continue;
            use u{{}, {}, in.count};
            std::vector<bool> in_all(colours, false), in_drawn(colours, false);
            for (std::size_t i = 0; i < 256; ++i) {
                if (in.slot[i] < 0) continue;
                const auto at = static_cast<std::size_t>(in.slot[i]);
                in_all[at] = in_all[at] || in.seen[i] != 0 || in.seen[256 + i] != 0;
                in_drawn[at] = in_drawn[at] || in.seen[256 + i] != 0;
            }
            for (std::size_t c = 0; c < colours; ++c) {
                if (in_all[c]) u.all.push_back(c), ++frames_having[c];
                if (in_drawn[c]) u.drawn.push_back(c), ++frames_drawing[c];
            }
            uses.push_back(std::move(u));
        }
        // The bits an order is expected to cost: each frame's codes start
        // one wider than its highest index (or the lowest free one for the
        // transparent index) needs, for as many codes as it has pixels.
        auto cost = [&](const std::vector<int>& position) {
            std::uint64_t bits = 0;
            std::vector<bool> taken(std::max<std::size_t>(colours, 256) + 1);
            for (const use& u : uses) {
                std::size_t highest = 0;
                // Unchanged pixels can take the transparent index where their
                // own would raise the code size (make_image), so only the
                // changed ones count, unless no index is free for that.
                for (const std::size_t c : u.drawn) highest = std::max(highest, std::size_t(position[c]));
                std::fill(taken.begin(), taken.end(), false);
                for (const std::size_t c : u.drawn) taken[static_cast<std::size_t>(position[c])] = true;
                std::size_t free = 0;
                while (taken[free]) ++free;
                highest = std::max(highest, free);
                if (free >= 256)
                    for (const std::size_t c : u.all) highest = std::max(highest, std::size_t(position[c]));
                highest = std::min<std::size_t>(highest, 255);
                const unsigned size = std::max(2u, static_cast<unsigned>(std::bit_width(highest)));
                // Codes from 2^size + 2 on, 12 bits wide at most; a code per
                // pixel, up to a table's worth, is enough to tell the orders apart.
                const std::size_t codes = std::min<std::size_t>(u.pixels, 4096);
                for (std::size_t j = 0, code = (std::size_t{1} << size) + 2; j < codes; ++j, ++code)
                    bits += std::min(12u, static_cast<unsigned>(std::bit_width(code)));
            }
            return bits;
        };
        // The orders tried, as the position of each global index: first use;
        // the colours most frames draw first; the colours most frames have,
        // drawn or kept, first. Index 0 stays where it is when it is kept
        // for "shows nothing".
        std::vector<std::vector<int>> orders;
        std::vector<int> first_use(colours);
        for (std::size_t c = 0; c < colours; ++c) first_use[c] = static_cast<int>(c);
        orders.push_back(first_use);
        const std::size_t fixed = std::min<std::size_t>(transparent_index_ >= 0 ? 1 : 0, colours);
        for (const auto* frames : {&frames_drawing, &frames_having}) {
            std::vector<std::size_t> order(colours);
            for (std::size_t c = 0; c < colours; ++c) order[c] = c;
            std::stable_sort(order.begin() + static_cast<std::ptrdiff_t>(fixed), order.end(),
                             [&](std::size_t a, std::size_t b) { return (*frames)[a] > (*frames)[b]; });
            std::vector<int> position(colours);
            for (std::size_t n = 0; n < colours; ++n) position[order[n]] = static_cast<int>(n);
            if (std::find(orders.begin(), orders.end(), position) == orders.end()) orders.push_back(position);
        }
        std::vector<frame_input> held = std::move(held_);
        held_.clear();
        // A held frame with its global indices moved to `position`; its
        // pixels stay where they are, in `held`.
        auto moved = [](const frame_input& in, const std::vector<int>& position) {
            frame_input m;
            m.area = in.area;
            m.dispose = in.dispose;
            m.delay_cs = in.delay_cs;
            m.keeps_index_0 = in.keeps_index_0;
            m.local = in.local;
            m.colour = in.colour;
            m.slot = in.slot;
            if (!m.local)
                for (int& at : m.slot)
                    if (at >= 0) at = position[static_cast<std::size_t>(at)];
            m.indices_at = in.indices_at;
            m.changed_at = in.changed_at;
            m.count = in.count;
            m.seen = in.seen;
            m.seen_known = in.seen_known;
            return m;
        };
        auto reorder_global = [&](const std::vector<int>& position) {
            std::vector<std::uint32_t> reordered(colours);
            for (std::size_t c = 0; c < colours; ++c)
                reordered[static_cast<std::size_t>(position[c])] = global_colors_[c];
            global_colors_ = reordered;
            for (auto& [colour, at] : global_slot_) at = position[static_cast<std::size_t>(at)];
        };
        const std::uint64_t first_use_cost = cost(first_use);
        bool all_alike = true;
        for (std::size_t k = 1; k < orders.size() && all_alike; ++k) all_alike = cost(orders[k]) == first_use_cost;
        if (all_alike) {
            // Nothing to choose: the frames go to the workers as they are.
            for (frame_input& in : held)
                jobs_.submit([j = std::move(in)] { return make_image(j); },
                             [this](const gif_image& image) { take(image); });
            return;
        }
        // The estimate tells the orders apart but not always rightly (it
        // picked the worse on two of ten corpus files): each is coded, and
        // the smallest kept.
        auto code_held = [&](const std::vector<int>& position) {
            std::vector<gif_image> images;
            images.reserve(held.size());
            ordered_jobs<gif_image> trial(threads_);
            auto keep = [&](const gif_image& image) { images.push_back(image); };
            for (const frame_input& in : held) trial.submit([j = moved(in, position)] { return make_image(j); }, keep);
            trial.drain(keep);
            return images;
        };
        auto bytes_of = [](const std::vector<gif_image>& images) {
            std::size_t n = 0;
            for (const gif_image& image : images) n += image.bytes.size();
            return n;
        };
        std::vector<gif_image> best = code_held(first_use);
        std::size_t best_order = 0;
        for (std::size_t k = 1; k < orders.size(); ++k) {
            std::vector<gif_image> images = code_held(orders[k]);
            if (bytes_of(images) < bytes_of(best)) best.swap(images), best_order = k;
        }
        if (best_order != 0) reorder_global(orders[best_order]);
        for (const gif_image& image : best) take(image);
    }

    void take(const gif_image& image) {
        highest_global_ = std::max(highest_global_, image.highest_global);
        spool(image.bytes);
    }

    // Gives every colour the changed pixels draw a place in the global
    // table, unless they no longer fit; then nothing changes and the frame
    // takes a table of its own. slot: the GIF index of each palette index's
    // colour, -1 where the table has none.
    bool map_to_global(const frame_record& f, const std::array<bool, 256>& drawn, std::array<int, 256>& slot) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> fresh;  // colour, pixels
        for (std::size_t i = 0; i < 256; ++i) {
            if (!drawn[i] || global_slot_.count(f.colour[i]) != 0) continue;
            if (std::find_if(fresh.begin(), fresh.end(), [&](const auto& e) { return e.first == f.colour[i]; }) ==
                fresh.end())
                fresh.emplace_back(f.colour[i], 0);
        }
        // Colours that do not fit are not counted: the frame takes a table of its own.
        if (global_colors_.size() + fresh.size() > 256) return false;
        if (!fresh.empty()) {
            // How many changed pixels show each new colour.
            std::array<std::uint32_t, 256> count{};
            for (int y = f.area.y; y < f.area.y + f.area.height; ++y) {
                const std::size_t row = static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
                for (int x = f.area.x; x < f.area.x + f.area.width; ++x)
                    count[f.indices[row + static_cast<std::size_t>(x)]] += f.changed[row + static_cast<std::size_t>(x)];
            }
            for (std::size_t i = 0; i < 256; ++i)
                for (auto& e : fresh)
                    if (drawn[i] && e.first == f.colour[i]) e.second += count[i];
        }
        // The most used colours first: small indices make short codes in
        // frames that draw only those.
        std::stable_sort(fresh.begin(), fresh.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
        for (const auto& [c, pixels] : fresh) {
            global_slot_[c] = static_cast<int>(global_colors_.size());
            global_colors_.push_back(c);
        }
        for (std::size_t i = 0; i < 256; ++i) {
            const auto found = global_slot_.find(f.colour[i]);
            slot[i] = found != global_slot_.end() ? found->second : -1;
        }
        return true;
    }

    void spool(const std::vector<std::uint8_t>& image) {
        if (std::fwrite(image.data(), 1, image.size(), spool_.get()) != image.size())
            throw failure(status_failed, std::string("cannot write the spool file: ") + error_text(errno));
    }

    void write_file() {
        std::vector<std::uint8_t> head;
        head.insert(head.end(), {'G', 'I', 'F', '8', '9', 'a'});
        put_word(head, width_);
        put_word(head, height_);
        const unsigned entries =
            std::max<unsigned>({2u, static_cast<unsigned>(global_colors_.size()), highest_global_ + 1});
        const unsigned bits = table_bits(entries);
        head.push_back(static_cast<std::uint8_t>(0xF0 | (bits - 1)));  // global table, 8 bits of colour resolution
        head.push_back(0);                                             // background colour
        head.push_back(0);                                             // no aspect ratio
        std::vector<std::uint8_t> table(3 * (std::size_t{1} << bits), 0);
        put_colors(table, global_colors_);
        head.insert(head.end(), table.begin(), table.end());
        if (loops_) {
            // The application extension browsers read as "repeat": a count of 0 is for ever.
            head.insert(head.end(),
                        {0x21, 0xFF, 11, 'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0', 3, 1, 0, 0, 0});
        }
        std::FILE* out = file_.stream();
        std::fwrite(head.data(), 1, head.size(), out);
        if (std::fflush(spool_.get()) != 0 || std::fseek(spool_.get(), 0, SEEK_SET) != 0)
            throw failure(status_failed, std::string("cannot read the spool file back: ") + error_text(errno));
        std::vector<std::uint8_t> chunk(1 << 20);
        for (;;) {
            const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), spool_.get());
            if (got == 0) break;
            std::fwrite(chunk.data(), 1, got, out);
        }
        if (std::ferror(spool_.get()))
            throw failure(status_failed, std::string("cannot read the spool file back: ") + error_text(errno));
        std::fputc(0x3B, out);  // trailer
    }

    // Declared before the jobs, so that the jobs still running are waited
    // for before the temporary file goes.
    output_file file_;
    std::unique_ptr<std::FILE, spool_closer> spool_;
    int width_, height_;
    bool loops_;
    int transparent_index_;
    unsigned threads_;                  // 1: every job runs at once on the caller's thread
    std::vector<std::uint32_t> shown_;  // what the viewer shows once the pending frame is drawn (and disposed of)
    bool shown_stale_ = false;          // shown_ lags behind: it is the pending frame's indices in its colours
    std::array<std::uint32_t, 256> last_colour_{};
    bool colours_distinct_ = false;
    std::vector<int> quiet_rows_;  // rows of the frame being added where nothing changed
    frame_record pending_;
    bool has_pending_ = false;
    static constexpr std::size_t hold_limit = std::size_t{4} << 20;  // pixels; see release_held()
    bool holding_ = true;
    std::size_t held_pixels_ = 0;
    std::vector<frame_input> held_;
    std::unordered_map<std::uint32_t, int> global_slot_;
    std::vector<std::uint32_t> global_colors_;
    unsigned highest_global_ = 0;
    delay_carry carry_;
    ordered_jobs<gif_image> jobs_;
};

}  // namespace

std::unique_ptr<frame_sink> make_gif_sink(const std::string& path, int width, int height, bool loops,
                                          const sink_options& options, const file_identity& input) {
    check_output_path(path, input);
    return std::make_unique<gif_sink>(path, width, height, loops, options);
}

}  // namespace korvelin_export
