// Sprite sheets: every exported frame in one PNG, in a grid of a given number
// of columns, left to right and top to bottom, and beside it a JSON file in
// the array layout sprite editors export (each frame's name, rectangle and
// duration in milliseconds, and the sheet's size).
//
// The sheet is an indexed PNG when every frame has the same palette, and
// RGBA otherwise; cells left over in the last row are index 0 in an indexed
// sheet, the transparent index when there is one, and alpha 0 in an RGBA one.
#include <png.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

using palette_bytes = std::array<std::uint8_t, 768>;

// Lives in the caller of write_sheet_png, so the text outlasts the jump out of libpng. The default
// stands when libpng gives up without calling on_error, as when a create function returns null.
struct png_message {
    char text[256] = "PNG encoder failed";
};

// libpng requires that its error function does not return, so the message is copied first, cut to
// fit the buffer, and the jump then lands at the setjmp in write_sheet_png.
void on_error(png_structp png, png_const_charp message) {
    auto* m = static_cast<png_message*>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "PNG encoder: %s", message);
    png_longjmp(png, 1);
}

// Replaces libpng's own warning function, which would print to standard error.
void on_warning(png_structp, png_const_charp) {}

// row(y): row y of `width` pixels, of 1 byte (indexed, with `palette`) or 4
// (RGBA). libpng jumps out on errors, so nothing here owns anything a jump
// would skip.
bool write_sheet_png(std::FILE* file, std::uint32_t width, std::uint32_t height,
                     const std::function<const png_byte*(std::uint32_t)>& row, const std::uint8_t* palette,
                     int transparent, png_message& message) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // An error in a later libpng call comes back here with a nonzero value. Both pointers are set
    // before this point and not changed until the final destroy, so they still hold good values
    // after the jump.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, palette != nullptr ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGBA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (palette != nullptr) {
        png_color colors[256];
        for (std::size_t i = 0; i < 256; ++i)
            colors[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
        png_set_PLTE(png, info, colors, 256);
        if (transparent >= 0) {
            png_byte alpha[256];
            std::memset(alpha, 0xFF, sizeof alpha);
            alpha[transparent] = 0;
            // The count is the transparent index plus one: index 5 writes six entries, five of 255
            // and then a 0. Palette entries past the list are opaque by the PNG rules.
            png_set_tRNS(png, info, alpha, transparent + 1, nullptr);
        }
        // Row filters predict by arithmetic on the bytes, which are palette
        // positions here, not intensities.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    }
    png_set_compression_level(png, 6);
    png_write_info(png, info);
    // Rows are asked for once each, from the top down, and libpng is finished with a row when
    // png_write_row returns, so row() may hand back the same buffer each time.
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, row(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

// Keeps the whole sheet in memory as palette indices, with each frame's palette and duration
// beside it. Whether the PNG can be indexed is known only after the last frame, so nothing is
// encoded before finish().
class sheet_sink final : public frame_sink {
public:
    sheet_sink(const std::string& path, int width, int height, const sheet_layout& layout, const sink_options& options)
        : png_(path),
          json_(layout.json_path),
          layout_(layout),
          width_(width),
          height_(height),
          transparent_(options.transparent) {
        // Division rounded up, which needs at least one column: 10 frames in 4 columns give (10 +
        // 4 - 1) / 4 = 3 rows, the last one half empty.
        const std::uint64_t rows = (layout.frames + static_cast<std::uint64_t>(layout.columns) - 1) /
                                   static_cast<std::uint64_t>(layout.columns);
        sheet_width_ = static_cast<std::size_t>(layout.columns) * static_cast<std::size_t>(width);
        sheet_height_ = static_cast<std::size_t>(rows) * static_cast<std::size_t>(height);
        // The fill has to come before the first add(), which writes only its own cell.
        cells_.assign(sheet_width_ * sheet_height_, static_cast<std::uint8_t>(transparent_ >= 0 ? transparent_ : 0));
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) override {
        // The buffer is sized from the layout's frame count, so frames beyond it would in the end
        // be copied past its last row.
        if (added_ >= layout_.frames) throw std::logic_error("sprite sheet: more frames than it was laid out for");
        // The count of frames so far is also the number of the next cell: in 4 columns, frame 6
        // (from 0) goes to column 2 of row 1.
        const std::size_t column = added_ % static_cast<std::uint64_t>(layout_.columns);
        const std::size_t row = added_ / static_cast<std::uint64_t>(layout_.columns);
        const auto w = static_cast<std::size_t>(width_);
        // Each pixel row of the frame lands one sheet width below the last. For 320x200 frames in
        // 4 columns, frame 6 starts at 200 * 1280 + 640 = 256640.
        for (std::size_t y = 0; y < static_cast<std::size_t>(height_); ++y)
            std::memcpy(&cells_[(row * static_cast<std::size_t>(height_) + y) * sheet_width_ + column * w],
                        pixels + y * w, w);
        palette_bytes p;
        std::memcpy(p.data(), palette, p.size());
        palettes_.push_back(p);
        durations_ms_.push_back(carry_.next(delay_ns));
        ++added_;
    }

    // Both temporary files are filled before either is renamed, so an encoding failure leaves no
    // output. If the JSON then cannot be committed, the PNG already in place is taken back, so the
    // sheet does not stay without its description.
    void finish() override {
        write_png();
        write_json();
        png_.commit();
        try {
            json_.commit();
        } catch (...) {
            png_.remove_committed();
            throw;
        }
    }

private:
    // Compares all 768 bytes, so a difference in an entry no pixel uses also makes the sheet RGBA.
    // write_png() and write_json() both ask here, which keeps the format named in the JSON in step
    // with the pixels. With no frames it is true.
    bool one_palette() const {
        for (const auto& p : palettes_)
            if (p != palettes_.front()) return false;
        return true;
    }

    void write_png() {
        png_message message;
        bool written = false;
        const auto w = static_cast<std::uint32_t>(sheet_width_), h = static_cast<std::uint32_t>(sheet_height_);
        if (palettes_.empty() || one_palette()) {
            // A null palette would select RGBA in write_sheet_png, so a black one stands in when
            // no frame was added.
            static const palette_bytes black{};
            written = write_sheet_png(
                png_.stream(), w, h, [this](std::uint32_t y) { return &cells_[y * sheet_width_]; },
                palettes_.empty() ? black.data() : palettes_.front().data(), transparent_, message);
        } else {
            // Each cell in its own frame's colours, one row at a time.
            std::vector<std::uint8_t> rgba(sheet_width_ * 4);
            const auto columns = static_cast<std::size_t>(layout_.columns);
            const auto cell_w = static_cast<std::size_t>(width_), cell_h = static_cast<std::size_t>(height_);
            // The buffer belongs to write_png(), outside the function libpng jumps back into, so
            // it is freed normally after an encoder error too.
            auto row = [&](std::uint32_t y) -> const png_byte* {
                // Cleared for every row because the loop may stop early: without it, leftover
                // cells would show pixels of the row before.
                std::fill(rgba.begin(), rgba.end(), std::uint8_t{0});
                for (std::size_t column = 0; column < columns; ++column) {
                    // The frame that owns this cell: with cells 200 high and 4 columns, y = 450
                    // and column 1 give 450 / 200 * 4 + 1 = 9. Frame numbers rise along the row,
                    // so the first one past the end means the remaining cells are empty too.
                    const std::size_t f = y / cell_h * columns + column;
                    if (f >= palettes_.size()) break;
                    const palette_bytes& p = palettes_[f];
                    for (std::size_t x = column * cell_w; x < (column + 1) * cell_w; ++x) {
                        const std::uint8_t i = cells_[y * sheet_width_ + x];
                        std::memcpy(&rgba[4 * x], &p[3 * std::size_t{i}], 3);
                        // A negative transparent_ equals no index, which leaves every pixel of the
                        // frame opaque.
                        rgba[4 * x + 3] = i == transparent_ ? 0 : 0xFF;
                    }
                }
                return rgba.data();
            };
            written = write_sheet_png(png_.stream(), w, h, row, nullptr, transparent_, message);
        }
        if (!written) {
            png_.check();  // a failed write (a full disk) says why
            throw failure(status_failed, "cannot write '" + png_.path() + "': " + message.text);
        }
    }

    void write_json() {
        // The ordered type writes keys in the order given here, where nlohmann's default one sorts
        // them.
        nlohmann::ordered_json frames = nlohmann::ordered_json::array();
        const auto columns = static_cast<std::uint64_t>(layout_.columns);
        for (std::uint64_t f = 0; f < added_; ++f) {
            // Must place frames just as add() does: frame 6 of 320x200 in 4 columns is at x 640, y
            // 200.
            const nlohmann::ordered_json rect = {{"x", f % columns * static_cast<std::uint64_t>(width_)},
                                                 {"y", f / columns * static_cast<std::uint64_t>(height_)},
                                                 {"w", width_},
                                                 {"h", height_}};
            frames.push_back({{"filename", layout_.label + " " + std::to_string(layout_.first_number + f)},
                              {"frame", rect},
                              {"rotated", false},
                              {"trimmed", false},
                              {"spriteSourceSize", {{"x", 0}, {"y", 0}, {"w", width_}, {"h", height_}}},
                              {"sourceSize", {{"w", width_}, {"h", height_}}},
                              {"duration", durations_ms_[f]}});
        }
        // Only the last part of the path is recorded: "out/sheet.png" becomes "sheet.png".
        const auto slash = png_.path().rfind('/');
        const nlohmann::ordered_json doc = {
            {"frames", frames},
            {"meta",
             {{"app", "korvelin-export"},
              {"image", slash == std::string::npos ? png_.path() : png_.path().substr(slash + 1)},
              {"format", one_palette() ? "I8" : "RGBA8888"},
              {"size", {{"w", sheet_width_}, {"h", sheet_height_}}},
              {"scale", "1"}}}};
        const std::string text = doc.dump(1) + "\n";
        // The result is not looked at here: a failed write stays marked in the stream and is
        // thrown by json_.commit(), which closes the file first.
        std::fwrite(text.data(), 1, text.size(), json_.stream());
    }

    output_file png_, json_;
    sheet_layout layout_;
    int width_, height_;
    int transparent_;
    std::size_t sheet_width_ = 0, sheet_height_ = 0;
    std::vector<std::uint8_t> cells_;
    std::vector<palette_bytes> palettes_;
    std::vector<std::uint32_t> durations_ms_;
    std::uint64_t added_ = 0;
    millisecond_carry carry_;
};

// Nearest neighbour, with the source column of every output column worked
// out once.
class scaled_sink final : public frame_sink {
public:
    scaled_sink(std::unique_ptr<frame_sink> inner, int width, int height, int out_width, int out_height)
        : inner_(std::move(inner)), width_(width), out_width_(out_width), out_height_(out_height), height_(height) {
        // Output column x reads source column x * width / out_width, rounded down, which stays
        // below width. Going from 320 to 640, column 5 reads 2; from 640 to 320, it reads 10.
        columns_.resize(static_cast<std::size_t>(out_width));
        for (std::size_t x = 0; x < columns_.size(); ++x)
            columns_[x] = x * static_cast<std::size_t>(width) / static_cast<std::size_t>(out_width);
        scaled_.resize(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height));
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) override {
        const auto ow = static_cast<std::size_t>(out_width_);
        // No real row has this number, so the first output row is always built from the source and
        // never copied from a row above the buffer.
        std::size_t last_source = SIZE_MAX;
        for (std::size_t y = 0; y < static_cast<std::size_t>(out_height_); ++y) {
            // Source rows never go backwards as y grows, so comparing with the last one finds
            // every repeat.
            const std::size_t source = y * static_cast<std::size_t>(height_) / static_cast<std::size_t>(out_height_);
            std::uint8_t* out = &scaled_[y * ow];
            if (source == last_source) {
                std::memcpy(out, out - ow, ow);  // the same source row as the row above
                continue;
            }
            last_source = source;
            const std::uint8_t* in = pixels + source * static_cast<std::size_t>(width_);
            for (std::size_t x = 0; x < ow; ++x) out[x] = in[columns_[x]];
        }
        // The buffer is overwritten by the next frame, so the inner sink has to copy what it keeps
        // before returning, as sheet_sink does.
        inner_->add(scaled_.data(), palette, delay_ns);
    }

    void finish() override { inner_->finish(); }

private:
    std::unique_ptr<frame_sink> inner_;
    int width_, out_width_, out_height_, height_;
    std::vector<std::size_t> columns_;
    std::vector<std::uint8_t> scaled_;
};

}  // namespace

std::unique_ptr<frame_sink> make_sheet_sink(const std::string& path, int width, int height, const sheet_layout& layout,
                                            const sink_options& options, const file_identity& input) {
    // Both names are checked before the sink is built, since its constructor already creates the
    // temporary files.
    check_output_path(path, input);
    check_output_path(layout.json_path, input);
    return std::make_unique<sheet_sink>(path, width, height, layout, options);
}

std::unique_ptr<frame_sink> make_scaled_sink(std::unique_ptr<frame_sink> inner, int width, int height, int out_width,
                                             int out_height) {
    // At equal size the inner sink is handed back itself, which saves a copy of every frame.
    if (out_width == width && out_height == height) return inner;
    return std::make_unique<scaled_sink>(std::move(inner), width, height, out_width, out_height);
}

}  // namespace korvelin_export
