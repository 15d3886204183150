// Fitting the picture into the terminal's cells (see terminal_layout.h).

#include "host/terminal_layout.h"

#include <algorithm>

terminal_layout terminal_fit(int term_cols, int term_rows, int cell_w, int cell_h, terminal_graphics graphics) {
    const int avail_rows = graphics == terminal_graphics::symbols ? term_rows : term_rows - 1;
    if (term_cols <= 0 || avail_rows <= 0) return {1, 1, 0, 0};
    if (cell_w <= 0 || cell_h <= 0) {
        cell_w = 1;  // a terminal cell is about twice as high as it is wide
        cell_h = 2;
    }
    // The picture's physical width over height is 4:3: cols * cell_w * 3 ==
    // rows * cell_h * 4, rounded to whole cells. 64-bit: no size overflows.
    const long long cw = cell_w;
    const long long ch = cell_h;
    long long rows = avail_rows;
    long long cols = (rows * ch * 4 + cw * 3 / 2) / (cw * 3);
    if (cols > term_cols) {
        cols = term_cols;
        rows = (cols * cw * 3 + ch * 2) / (ch * 4);
        rows = std::min<long long>(rows, avail_rows);
    }
    cols = std::max<long long>(cols, 1);
    rows = std::max<long long>(rows, 1);
    return {static_cast<int>((term_cols - cols) / 2 + 1), static_cast<int>((avail_rows - rows) / 2 + 1),
            static_cast<int>(cols), static_cast<int>(rows)};
}
