// The terminal host's layout: where the 4:3 picture goes in a terminal of any
// size, in character cells, for each kind of graphics a terminal may offer.
#pragma once

enum class terminal_graphics { symbols, sixels, kitty };

// Where the picture goes, in character cells: 1-based column and row of its
// top-left cell, and its size. cols or rows 0: there is no room.
struct terminal_layout {
    int col, row, cols, rows;
    friend bool operator==(const terminal_layout&, const terminal_layout&) = default;
};

// The largest 4:3 picture that fits a terminal of term_cols x term_rows cells
// of cell_w x cell_h pixels each (0: unknown, cells taken as twice as high as
// wide), centred. Image graphics leave the last row free, so that the cursor
// moving below the image never scrolls the screen.
terminal_layout terminal_fit(int term_cols, int term_rows, int cell_w, int cell_h, terminal_graphics graphics);
