// Pictures as terminal text with chafa (see terminal_chafa.h).

#include "host/terminal_chafa.h"

#include <chafa.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "host/terminal_colours.h"

namespace {

// Unicode symbols need a UTF-8 terminal. Without the locale naming another
// character set, it is taken to be one, as nearly every terminal now is.
bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);  // NOLINT(concurrency-mt-unsafe): read while setting up, before any thread
        if (v == nullptr || v[0] == '\0') continue;
        const char* dot = std::strchr(v, '.');
        if (dot == nullptr) return true;  // "C", "POSIX", "en_US": no character set named
        std::string set;
        for (const char* p = dot + 1; *p != '\0' && *p != '@'; ++p) {
            if (*p != '-' && *p != '_') set += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
        }
        return set == "utf8";
    }
    return true;
}

}  // namespace

terminal_chafa::terminal_chafa() {
    extern char** environ;
    info_ = chafa_term_db_detect(chafa_term_db_get_default(), environ);
    if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
        best_ = terminal_graphics::kitty;
    } else if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
        best_ = terminal_graphics::sixels;
    }
    if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
        colours_ = CHAFA_CANVAS_MODE_TRUECOLOR;
    } else if (chafa_term_info_have_seq(info_, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
        colours_ = CHAFA_CANVAS_MODE_INDEXED_256;
    } else {
        colours_ = CHAFA_CANVAS_MODE_INDEXED_16;
    }
    // What the environment says goes over what TERM is known for (inside
    // tmux, TERM names tmux, not the terminal the client runs in).
    const terminal_colour_choice choice = choose_terminal_colours(terminal_colour_environment_from_process());
    if (!choice.warning.empty()) std::fputs(choice.warning.c_str(), stderr);
    if (choice.colours) {
        switch (*choice.colours) {
            case terminal_colours::indexed_16: colours_ = CHAFA_CANVAS_MODE_INDEXED_16; break;
            case terminal_colours::indexed_256: colours_ = CHAFA_CANVAS_MODE_INDEXED_256; break;
            case terminal_colours::truecolor: colours_ = CHAFA_CANVAS_MODE_TRUECOLOR; break;
        }
        // The database may lack the sequences for what was chosen (it gives
        // tmux no 24-bit colour): the fallback's standard ones fill them in.
        ChafaTermInfo* fallback = chafa_term_db_get_fallback_info(chafa_term_db_get_default());
        if (fallback != nullptr) {
            chafa_term_info_supplement(info_, fallback);
            chafa_term_info_unref(fallback);
        }
    }
    // Images (kitty, sixels) are chafa's own work: two threads halve the
    // time one takes; more cost more in waking them than they save at
    // terminal sizes. Symbols do not use them (see fill_half_blocks).
    chafa_set_n_threads(2);
    symbols_ = chafa_symbol_map_new();
    // Symbols are upper half blocks (fill_half_blocks); without UTF-8 only
    // coloured spaces are safe.
    utf8_ = locale_is_utf8();
    chafa_symbol_map_add_by_tags(
        symbols_,
        utf8_ ? static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_VHALF | CHAFA_SYMBOL_TAG_SPACE) : CHAFA_SYMBOL_TAG_SPACE);
}

terminal_chafa::~terminal_chafa() {
    drop_canvas();
    if (symbols_ != nullptr) chafa_symbol_map_unref(symbols_);
    if (info_ != nullptr) chafa_term_info_unref(info_);
}

void terminal_chafa::drop_canvas() {
    if (canvas_ != nullptr) chafa_canvas_unref(canvas_);
    if (config_ != nullptr) chafa_canvas_config_unref(config_);
    canvas_ = nullptr;
    config_ = nullptr;
    primed_ = false;
    drawn_rows_.clear();
}

void terminal_chafa::make_canvas(terminal_graphics graphics, const terminal_layout& layout, int cell_w, int cell_h) {
    drop_canvas();
    graphics_ = graphics;
    layout_ = layout;
    if (layout.cols <= 0 || layout.rows <= 0) return;
    config_ = chafa_canvas_config_new();
    chafa_canvas_config_set_geometry(config_, layout.cols, layout.rows);
    switch (graphics) {
        case terminal_graphics::kitty: chafa_canvas_config_set_pixel_mode(config_, CHAFA_PIXEL_MODE_KITTY); break;
        case terminal_graphics::sixels: chafa_canvas_config_set_pixel_mode(config_, CHAFA_PIXEL_MODE_SIXELS); break;
        case terminal_graphics::symbols: chafa_canvas_config_set_pixel_mode(config_, CHAFA_PIXEL_MODE_SYMBOLS); break;
    }
    if (graphics == terminal_graphics::kitty) {
        // kitty scales an image to the cells it is given, so sending it
        // near the monitor's own 320x240 costs a fraction of the bytes of
        // one at the terminal's full pixel size.
        cell_w = std::clamp((320 + layout.cols - 1) / layout.cols, 1, cell_w);
        cell_h = std::clamp((240 + layout.rows - 1) / layout.rows, 1, cell_h);
    }
    if (graphics != terminal_graphics::symbols) chafa_canvas_config_set_cell_geometry(config_, cell_w, cell_h);
    chafa_canvas_config_set_canvas_mode(config_, static_cast<ChafaCanvasMode>(colours_));
    chafa_canvas_config_set_symbol_map(config_, symbols_);
    // For images: frames come sixty or seventy times a second, speed
    // before finesse.
    chafa_canvas_config_set_dither_mode(config_, CHAFA_DITHER_MODE_NONE);
    chafa_canvas_config_set_work_factor(config_, 0.2f);
    // chafa's default optimisations stay on: of them, colours carried over
    // from the cell before make a 200x60 redraw in true colour 311 KB
    // instead of 438 KB.
    canvas_ = chafa_canvas_new(config_);
}

// Symbols: chafa's own choice of symbol and colours takes 48-73 ms of CPU
// per picture on a 200x60 canvas (320x240 pictures, measured with one
// thread on this project's benchmark machine), whatever the settings:
// spaces only 51 ms, half blocks 50, blocks and spaces 56 (62 with two
// threads), work factor 0 or 0.2, dithering and preprocessing off, pictures
// scaled to 200x120 or 1600x480 first, 73 ms in 256 colours. Its analysis of
// every cell costs that much by itself. At 30 pictures a second it would
// take one and a half cores. An upper half block per cell instead, its
// foreground the average colour of the upper half of the cell's pixels and
// its background that of the lower half, shows the picture at twice the
// rows of cells; filled in by hand, with chafa turning the cells into
// sequences for the terminal's colours, it takes 1.5 ms in true colour and
// 4 ms in 256 colours, 0.7 ms once the palette entries chafa finds are
// remembered (set_cell_colours).
// Without UTF-8 a cell is a space in its average colour.
void terminal_chafa::fill_half_blocks(const std::uint8_t* rgb, int width, int height) {
    // chafa prints a canvas only once it has drawn pixels on it: one black
    // pixel, once per canvas (13 ms at 160x60 cells).
    // The symbols never change, so they are set then too (chafa looks up
    // each symbol's width as it is set: a third of the time otherwise).
    const int cols = layout_.cols;
    const int halves = utf8_ ? 2 : 1;
    if (!primed_) {
        const std::uint8_t black[3] = {0, 0, 0};
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, black, 1, 1, 3);
        for (int cy = 0; cy < layout_.rows; ++cy) {
            for (int cx = 0; cx < cols; ++cx)
                chafa_canvas_set_char_at(canvas_, cx, cy, halves == 2 ? 0x2580 : ' ');  // UPPER HALF BLOCK
        }
        primed_ = true;
    }
    const int bands = layout_.rows * halves;
    // Each cell (band of a cell) takes the pixels from its boundary up to the
    // next one, and at least one pixel when the picture has fewer pixels
    // than the canvas has cells. 64-bit: no product overflows.
    spans_.resize(static_cast<std::size_t>(cols) + 1 + static_cast<std::size_t>(bands) + 1);
    int* const xs = spans_.data();
    int* const ys = xs + cols + 1;
    for (int i = 0; i <= cols; ++i) xs[i] = static_cast<int>(static_cast<long long>(i) * width / cols);
    for (int i = 0; i <= bands; ++i) ys[i] = static_cast<int>(static_cast<long long>(i) * height / bands);
    // 32-bit sums: a cell would need 16 million pixels to overflow one.
    sums_.resize(static_cast<std::size_t>(width) * 3);
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    std::int32_t upper = 0;
    for (int band = 0; band < bands; ++band) {
        const int y0 = ys[band];
        const int y1 = std::max(ys[band + 1], y0 + 1);
        std::fill(sums_.begin(), sums_.end(), 0u);
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* row = rgb + static_cast<std::size_t>(y) * stride;
            for (std::size_t i = 0; i < stride; ++i) sums_[i] += row[i];
        }
        const int cy = band / halves;
        const bool lower = band % halves == halves - 1;
        for (int cx = 0; cx < cols; ++cx) {
            const int x0 = xs[cx];
            const int x1 = std::max(xs[cx + 1], x0 + 1);
            std::uint32_t r = 0;
            std::uint32_t g = 0;
            std::uint32_t b = 0;
            for (int x = x0; x < x1; ++x) {
                r += sums_[static_cast<std::size_t>(x) * 3];
                g += sums_[static_cast<std::size_t>(x) * 3 + 1];
                b += sums_[static_cast<std::size_t>(x) * 3 + 2];
            }
            const std::uint32_t n = static_cast<std::uint32_t>(x1 - x0) * static_cast<std::uint32_t>(y1 - y0);
            const auto mean = [n](std::uint32_t sum) { return (sum + n / 2) / n; };
            // chafa's packed colours: 0xRRGGBB.
            const auto colour = static_cast<std::int32_t>(mean(r) << 16 | mean(g) << 8 | mean(b));
            if (!lower) {
                upper = colour;
                continue;
            }
            set_cell_colours(cx, cy, halves == 2 ? upper : colour, colour);
        }
    }
}

// In true colour a colour is set as it is. In 256 and 16 colours chafa
// looks for the nearest entry of its palette, which made three quarters of
// the time a picture took (2.6 ms of 3.2 at 200x60 cells); the demo's
// pictures find 97 % of their colours among those already looked up.
void terminal_chafa::set_cell_colours(int cx, int cy, std::int32_t fg, std::int32_t bg) {
    if (colours_ == CHAFA_CANVAS_MODE_TRUECOLOR) {
        chafa_canvas_set_colors_at(canvas_, cx, cy, fg, bg);
        return;
    }
    constexpr std::size_t remembered = 4096;
    if (chosen_fg_.empty()) {
        chosen_fg_.resize(remembered);
        chosen_bg_.resize(remembered);
    }
    const auto slot = [](std::int32_t colour) {
        return (static_cast<std::uint32_t>(colour) * 2654435761u >> 20) % remembered;  // Knuth's multiplicative hash
    };
    chosen_entry& f = chosen_fg_[slot(fg)];
    chosen_entry& b = chosen_bg_[slot(bg)];
    if (f.colour == fg && b.colour == bg) {
        chafa_canvas_set_raw_colors_at(canvas_, cx, cy, f.entry, b.entry);
        return;
    }
    chafa_canvas_set_colors_at(canvas_, cx, cy, fg, bg);
    int fg_entry = 0;
    int bg_entry = 0;
    chafa_canvas_get_raw_colors_at(canvas_, cx, cy, &fg_entry, &bg_entry);
    f = {fg, fg_entry};
    b = {bg, bg_entry};
}

std::string terminal_chafa::render(const std::uint8_t* rgb, int width, int height, bool clear) {
    if (graphics_ == terminal_graphics::symbols) {
        fill_half_blocks(rgb, width, height);
    } else {
        chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, rgb, width, height, width * 3);
    }
    GString* printed = chafa_canvas_print(canvas_, info_);
    std::string out;
    out.reserve(printed->len + static_cast<std::size_t>(layout_.rows) * 16 + 32);
    if (clear) {
        out += "\x1b[0m\x1b[2J";
        drawn_rows_.clear();
    }
    char move[32];
    if (graphics_ == terminal_graphics::symbols) {
        // One row of cells per line; each placed by itself, so the picture
        // stands centred whatever the terminal does at a line's end. chafa
        // ends every line with its colours reset, so a row the terminal
        // already shows is left out: a picture that changed in a few rows
        // costs the terminal those rows only.
        const bool whole = drawn_rows_.size() != static_cast<std::size_t>(layout_.rows);
        if (whole) drawn_rows_.assign(static_cast<std::size_t>(layout_.rows), std::string());
        std::string_view all(printed->str, printed->len);
        bool any = false;
        for (std::size_t row = 0; row < drawn_rows_.size() && !all.empty(); ++row) {
            const std::size_t nl = all.find('\n');
            const std::string_view line = all.substr(0, nl);
            all.remove_prefix(nl == std::string_view::npos ? all.size() : nl + 1);
            if (!whole && line == drawn_rows_[row]) continue;
            drawn_rows_[row].assign(line);
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", layout_.row + static_cast<int>(row), layout_.col);
            out += move;
            out += line;
            any = true;
        }
        if (any) out += "\x1b[0m";
    } else {
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", layout_.row, layout_.col);
        out += move;
        out.append(printed->str, printed->len);
    }
    g_string_free(printed, TRUE);
    return out;
}
