// Animated GIF output.
//
// Frame 1 is stored whole, with the first palette as the global colour
// table. Every later frame is stored as the rectangle around the pixels that
// look different from the frame before, on top of it (disposal: do not
// dispose). A pixel looks different when its index changed or when the
// colour of its index did, so the picture a viewer composes is the decoder's
// picture in every frame, index for index. Inside the rectangle, pixels that
// did not change may be made transparent, with an index that no changed
// pixel uses; both forms are encoded and the smaller one is kept.
//
// A frame whose palette is not the global one carries a local colour table:
// a frame without a table is shown with the global one, so "the table of the
// frame before" is not something a GIF can say. Tables always hold all 256
// entries, so every palette reads back exactly.
//
// The LZW coding of the frames runs on worker threads; the file is written in
// frame order by the caller's thread.
#include <gif_lib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

struct rect {
    int x = 0, y = 0, width = 0, height = 0;
};

using palette_bytes = std::array<std::uint8_t, 768>;

struct gif_job {
    int screen_width = 0, screen_height = 0;
    rect area;
    std::vector<std::uint8_t> next;      // the frame's pixels inside `area`
    std::vector<std::uint8_t> previous;  // the frame before inside `area`; empty: nothing may be transparent
    std::array<bool, 256> entry_changed{};
    bool local_table = false;
    palette_bytes palette{};
    std::uint16_t delay_cs = 0;
};

struct gif_image {
    std::vector<std::uint8_t> bytes;  // image descriptor, local table, LZW data
    int transparent = NO_TRANSPARENT_COLOR;
    std::uint16_t delay_cs = 0;
};

// Where an encoder's bytes go. Past `limit` the write fails, which ends the
// encoding: a second form of an image stops as soon as it is known to lose.
struct output_target {
    std::vector<std::uint8_t>* bytes = nullptr;
    std::size_t limit = SIZE_MAX;
};

int append_output(GifFileType* gif, const GifByteType* data, int length) {
    auto* target = static_cast<output_target*>(gif->UserData);
    if (target->bytes->size() + static_cast<std::size_t>(length) > target->limit) return 0;
    target->bytes->insert(target->bytes->end(), data, data + length);
    return length;
}

struct map_deleter {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};
using color_map = std::unique_ptr<ColorMapObject, map_deleter>;

color_map make_map(const palette_bytes& palette) {
    std::array<GifColorType, 256> colors{};
    for (int i = 0; i < 256; ++i)
        colors[static_cast<std::size_t>(i)] = GifColorType{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    color_map map(GifMakeMapObject(256, colors.data()));
    if (!map) throw std::bad_alloc();
    return map;
}

[[noreturn]] void throw_gif_error(int code) {
    const char* text = GifErrorString(code);
    throw std::runtime_error(std::string("GIF encoder: ") + (text != nullptr ? text : "unknown error"));
}

// An encoder of one job's images. The screen descriptor it writes first (a
// colour table is needed to set the code size) is thrown away; only the
// images are kept.
class image_encoder {
public:
    image_encoder(int width, int height) {
        int error = 0;
        target_.bytes = &scratch_;
        gif_ = EGifOpen(&target_, append_output, &error);
        if (gif_ == nullptr) throw_gif_error(error);
        const color_map screen_map = make_map(palette_bytes{});
        if (EGifPutScreenDesc(gif_, width, height, 8, 0, screen_map.get()) == GIF_ERROR) fail();
    }
    ~image_encoder() {
        target_ = output_target{&scratch_};
        int error = 0;
        EGifCloseFile(gif_, &error);
    }
    image_encoder(const image_encoder&) = delete;
    image_encoder& operator=(const image_encoder&) = delete;

    // The image's bytes; empty when they would exceed `limit`, after which
    // this encoder cannot be used again.
    std::vector<std::uint8_t> encode(const rect& area, const std::uint8_t* pixels, ColorMapObject* local,
                                     std::size_t limit = SIZE_MAX) {
        std::vector<std::uint8_t> out;
        out.reserve(
            std::min(limit, static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height) / 2 + 1024));
        target_ = output_target{&out, limit};
        const bool written =
            EGifPutImageDesc(gif_, area.x, area.y, area.width, area.height, false, local) != GIF_ERROR &&
            // One call for the whole rectangle: its rows follow each other without gaps.
            EGifPutLine(gif_, const_cast<GifPixelType*>(pixels), area.width * area.height) != GIF_ERROR;
        target_ = output_target{&scratch_};
        if (written) return out;
        // giflib calls a short write a full disk in the image data.
        const bool cut_off = gif_->Error == E_GIF_ERR_WRITE_FAILED || gif_->Error == E_GIF_ERR_DISK_IS_FULL;
        if (cut_off && limit != SIZE_MAX) return {};
        fail();
    }

private:
    [[noreturn]] void fail() { throw_gif_error(gif_->Error); }

    std::vector<std::uint8_t> scratch_;
    output_target target_;
    GifFileType* gif_ = nullptr;
};

gif_image encode_job(const gif_job& job) {
    gif_image result;
    result.delay_cs = job.delay_cs;
    image_encoder encoder(job.screen_width, job.screen_height);
    color_map local;
    if (job.local_table) local = make_map(job.palette);

    // Transparency is only possible with an index that no changed pixel uses.
    std::array<bool, 256> used{};
    std::size_t unchanged = 0;
    if (!job.previous.empty())
        for (std::size_t i = 0; i < job.next.size(); ++i) {
            const std::uint8_t v = job.next[i];
            if (v == job.previous[i] && !job.entry_changed[v])
                ++unchanged;
            else
                used[v] = true;
        }
    int transparent = -1;
    for (int i = 0; unchanged > 0 && i < 256 && transparent < 0; ++i)
        if (!used[static_cast<std::size_t>(i)]) transparent = i;
    if (transparent < 0) {
        result.bytes = encoder.encode(job.area, job.next.data(), local.get());
        return result;
    }

    // Both forms, the one likely to be smaller first (transparency, when most
    // of the rectangle is unchanged); the other is cut off once it is no smaller.
    std::vector<std::uint8_t> holes(job.next);
    for (std::size_t i = 0; i < holes.size(); ++i)
        if (holes[i] == job.previous[i] && !job.entry_changed[holes[i]])
            holes[i] = static_cast<std::uint8_t>(transparent);
    const bool holes_first = unchanged * 2 >= job.next.size();
    const std::uint8_t* first = holes_first ? holes.data() : job.next.data();
    const std::uint8_t* second = holes_first ? job.next.data() : holes.data();
    result.bytes = encoder.encode(job.area, first, local.get());
    std::vector<std::uint8_t> other = encoder.encode(job.area, second, local.get(), result.bytes.size() - 1);
    const bool second_wins = !other.empty();
    if (second_wins) result.bytes = std::move(other);
    if (holes_first != second_wins) result.transparent = transparent;
    return result;
}

// The rectangle around every pixel that looks different; width 0 when none does.
rect changed_area(const std::uint8_t* before, const std::uint8_t* after, int width, int height,
                  const std::array<bool, 256>& entry_changed, bool any_entry_changed) {
    const auto w = static_cast<std::size_t>(width);
    auto differs = [&](std::size_t i) { return before[i] != after[i] || entry_changed[after[i]]; };
    auto row_differs = [&](int y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        if (!any_entry_changed) return std::memcmp(before + base, after + base, w) != 0;
        for (std::size_t x = 0; x < w; ++x)
            if (differs(base + x)) return true;
        return false;
    };
    int top = 0;
    while (top < height && !row_differs(top)) ++top;
    if (top == height) return {};
    int bottom = height - 1;
    while (bottom > top && !row_differs(bottom)) --bottom;

    int left = width, right = -1;
    for (int y = top; y <= bottom; ++y) {
        const std::size_t base = static_cast<std::size_t>(y) * w;
        for (int x = 0; x < left; ++x)
            if (differs(base + static_cast<std::size_t>(x))) {
                left = x;
                break;
            }
        for (int x = width - 1; x > right; --x)
            if (differs(base + static_cast<std::size_t>(x))) {
                right = x;
                break;
            }
    }
    return rect{left, top, right - left + 1, bottom - top + 1};
}

void copy_area(std::vector<std::uint8_t>& out, const std::uint8_t* picture, int width, const rect& area) {
    out.resize(static_cast<std::size_t>(area.width) * static_cast<std::size_t>(area.height));
    for (int y = 0; y < area.height; ++y)
        std::memcpy(out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(area.width),
                    picture + static_cast<std::size_t>(area.y + y) * static_cast<std::size_t>(width) +
                        static_cast<std::size_t>(area.x),
                    static_cast<std::size_t>(area.width));
}

class gif_sink final : public frame_sink {
public:
    gif_sink(const std::string& path, int width, int height, bool loops, unsigned threads)
        : file_(path), width_(width), height_(height), loops_(loops), jobs_(threads) {
        if (width < 1 || height < 1 || width > 65535 || height > 65535)
            throw failure(status_failed, "a GIF picture is 1 to 65535 pixels wide and high, not " +
                                             std::to_string(width) + "x" + std::to_string(height));
        previous_.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) override {
        palette_bytes pal;
        std::memcpy(pal.data(), palette, pal.size());
        gif_job job;
        job.screen_width = width_;
        job.screen_height = height_;
        job.delay_cs = carry_.next(delay_ns);
        if (first_) {
            global_ = pal;
            write_header();
            job.area = rect{0, 0, width_, height_};
        } else {
            bool any_entry_changed = false;
            for (std::size_t i = 0; i < 256; ++i) {
                job.entry_changed[i] = std::memcmp(&pal[3 * i], &previous_palette_[3 * i], 3) != 0;
                any_entry_changed = any_entry_changed || job.entry_changed[i];
            }
            job.area = changed_area(previous_.data(), pixels, width_, height_, job.entry_changed, any_entry_changed);
            // Nothing looks different: the frame still has to be there, for its
            // time; one pixel that stays as it is.
            if (job.area.width == 0)
                job.area = rect{0, 0, 1, 1};
            else
                copy_area(job.previous, previous_.data(), width_, job.area);
            job.local_table = pal != global_;
            job.palette = pal;
        }
        copy_area(job.next, pixels, width_, job.area);
        std::memcpy(previous_.data(), pixels, previous_.size());
        previous_palette_ = pal;
        first_ = false;
        jobs_.submit([j = std::move(job)] { return encode_job(j); }, [this](gif_image image) { write_image(image); });
    }

    void finish() override {
        jobs_.drain([this](gif_image image) { write_image(image); });
        put_byte(GIF_TRAILER);
        file_.commit();
    }

private:
    static constexpr std::uint8_t GIF_TRAILER = 0x3B;
    static constexpr std::uint8_t EXTENSION_INTRODUCER = 0x21;

    void put(const void* data, std::size_t n) { std::fwrite(data, 1, n, file_.stream()); }
    void put_byte(std::uint8_t b) { std::fputc(b, file_.stream()); }
    void put_word(int v) {
        put_byte(static_cast<std::uint8_t>(v & 0xFF));
        put_byte(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }

    void write_header() {
        put("GIF89a", 6);
        put_word(width_);
        put_word(height_);
        put_byte(0xF7);  // global colour table of 256 entries, 8 bits of colour resolution
        put_byte(0);     // background colour
        put_byte(0);     // no aspect ratio
        put(global_.data(), global_.size());
        if (loops_) {
            // The application extension browsers read as "repeat": a count of 0 is for ever.
            put_byte(EXTENSION_INTRODUCER);
            put_byte(APPLICATION_EXT_FUNC_CODE);
            put_byte(11);
            put("NETSCAPE2.0", 11);
            const std::uint8_t repeat[] = {3, 1, 0, 0, 0};
            put(repeat, sizeof repeat);
        }
    }

    void write_image(const gif_image& image) {
        GraphicsControlBlock gcb{};
        gcb.DisposalMode = DISPOSE_DO_NOT;
        gcb.UserInputFlag = false;
        gcb.DelayTime = image.delay_cs;
        gcb.TransparentColor = image.transparent;
        GifByteType extension[4];
        const std::size_t n = EGifGCBToExtension(&gcb, extension);
        put_byte(EXTENSION_INTRODUCER);
        put_byte(GRAPHICS_EXT_FUNC_CODE);
        put_byte(static_cast<std::uint8_t>(n));
        put(extension, n);
        put_byte(0);
        put(image.bytes.data(), image.bytes.size());
    }

    // Declared before the jobs, so that the jobs still running are waited
    // for before the temporary file goes.
    output_file file_;
    int width_, height_;
    bool loops_;
    bool first_ = true;
    palette_bytes global_{};
    palette_bytes previous_palette_{};
    std::vector<std::uint8_t> previous_;
    delay_carry carry_;
    ordered_jobs<gif_image> jobs_;
};

}  // namespace

std::unique_ptr<frame_sink> make_gif_sink(const std::string& path, int width, int height, bool loops, unsigned threads,
                                          const file_identity& input) {
    check_output_path(path, input);
    return std::make_unique<gif_sink>(path, width, height, loops, threads);
}

}  // namespace korvelin_export
