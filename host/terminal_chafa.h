// The terminal host's chafa wrapper: finds out which graphics the terminal
// offers and turns pictures into the text that draws them there, at the
// place the layout gives. The only part of the terminal host that knows
// chafa.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/terminal_layout.h"

struct ChafaTermInfo;
struct ChafaSymbolMap;
struct ChafaCanvasConfig;
struct ChafaCanvas;

class terminal_chafa {
public:
    // Reads the terminal's kind from the environment (TERM and the rest).
    terminal_chafa();
    ~terminal_chafa();
    terminal_chafa(const terminal_chafa&) = delete;
    terminal_chafa& operator=(const terminal_chafa&) = delete;

    // The best graphics the terminal is known to offer.
    terminal_graphics best() const { return best_; }

    // Prepares for pictures drawn with `graphics` at `layout`, in cells of
    // cell_w x cell_h pixels; nothing is drawn while the layout has no room.
    void make_canvas(terminal_graphics graphics, const terminal_layout& layout, int cell_w, int cell_h);
    bool has_canvas() const { return canvas_ != nullptr; }

    // The redraw that shows a width x height picture (3 bytes a pixel, red
    // first) at the layout's place; `clear`: the screen is cleared first.
    // Symbol rows that show what they showed in the last redraw are left
    // out; empty when nothing changed at all. Only with a canvas.
    std::string render(const std::uint8_t* rgb, int width, int height, bool clear);
    // The last redraw did not reach the terminal: the next one is whole.
    void forget_drawn() { drawn_rows_.clear(); }

private:
    void drop_canvas();
    void fill_half_blocks(const std::uint8_t* rgb, int width, int height);

    ChafaTermInfo* info_ = nullptr;
    ChafaSymbolMap* symbols_ = nullptr;
    ChafaCanvasConfig* config_ = nullptr;
    ChafaCanvas* canvas_ = nullptr;
    int colours_ = 0;  // a ChafaCanvasMode
    terminal_graphics best_ = terminal_graphics::symbols;
    terminal_graphics graphics_ = terminal_graphics::symbols;
    terminal_layout layout_{1, 1, 0, 0};
    bool utf8_ = true;
    bool primed_ = false;                  // chafa has drawn the canvas once (see fill_half_blocks)
    std::vector<std::string> drawn_rows_;  // each symbol row as the terminal last got it
    std::vector<int> spans_;               // fill_half_blocks' column and row boundaries
    std::vector<std::uint32_t> sums_;      // fill_half_blocks' column sums, 3 a pixel column
    // In 256 and 16 colours, the palette entry chafa chose for a colour, in
    // front and behind: a few thousand remembered, by a hash of the colour.
    struct chosen_entry {
        std::int32_t colour = -1;  // none yet
        int entry = 0;
    };
    std::vector<chosen_entry> chosen_fg_;
    std::vector<chosen_entry> chosen_bg_;
    void set_cell_colours(int cx, int cy, std::int32_t fg, std::int32_t bg);
};
