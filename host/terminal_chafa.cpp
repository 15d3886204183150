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
    // Two threads halve the time a picture takes; more cost more in waking
    // them than they save at terminal sizes.
    chafa_set_n_threads(2);
    symbols_ = chafa_symbol_map_new();
    // Block elements draw pictures well and fast; without UTF-8 only
    // coloured spaces are safe.
    chafa_symbol_map_add_by_tags(
        symbols_, locale_is_utf8() ? static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE)
                                   : CHAFA_SYMBOL_TAG_SPACE);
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
    chafa_canvas_config_set_dither_mode(config_, CHAFA_DITHER_MODE_NONE);
    // Frames come sixty or seventy times a second: speed before finesse.
    chafa_canvas_config_set_work_factor(config_, 0.2f);
    canvas_ = chafa_canvas_new(config_);
}

std::string terminal_chafa::render(const std::uint8_t* rgb, int width, int height, bool clear) {
    chafa_canvas_draw_all_pixels(canvas_, CHAFA_PIXEL_RGB8, rgb, width, height, width * 3);
    GString* printed = chafa_canvas_print(canvas_, info_);
    std::string out;
    out.reserve(printed->len + static_cast<std::size_t>(layout_.rows) * 16 + 32);
    if (clear) out += "\x1b[0m\x1b[2J";
    char move[32];
    if (graphics_ == terminal_graphics::symbols) {
        // One row of cells per line; each placed by itself, so the picture
        // stands centred whatever the terminal does at a line's end.
        std::string_view all(printed->str, printed->len);
        int row = layout_.row;
        while (!all.empty()) {
            const std::size_t nl = all.find('\n');
            const std::string_view line = all.substr(0, nl);
            std::snprintf(move, sizeof move, "\x1b[%d;%dH", row++, layout_.col);
            out += move;
            out += line;
            if (nl == std::string_view::npos) break;
            all.remove_prefix(nl + 1);
        }
        out += "\x1b[0m";
    } else {
        std::snprintf(move, sizeof move, "\x1b[%d;%dH", layout_.row, layout_.col);
        out += move;
        out.append(printed->str, printed->len);
    }
    g_string_free(printed, TRUE);
    return out;
}
