// The terminal host: shows the emulated VGA's monitor in the terminal that
// standard output is, for a machine without a display (over SSH, on a
// console). The picture is drawn by chafa with the best graphics the
// terminal is known to offer: kitty or sixel images, else Unicode symbols in
// 24-bit colour. It fills the terminal at 4:3 and follows its size.
//
// Neither a slow terminal nor the work of turning a picture into text holds
// up the animation's pacing: pictures are converted on a thread of the
// host's own, a redraw that cannot be written at once waits in a bounded
// buffer, and while one is still being converted or going out the next ones
// are dropped, not queued (the picture shown is then the latest one that
// fitted through).
//
// The terminal is touched only from the first graphics mode on (raw mode,
// alternate screen, cursor hidden) and given back as it was on every way
// out: BIOS text mode, the end of the run, a failure while setting up,
// SIGINT, SIGTERM, SIGHUP, and a crash.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/host.h"
#include "host/pc_keys.h"

// --- Pieces that stand on their own ----------------------------------------------

// Writes whole redraws to a file descriptor opened non-blocking, never waiting.
class terminal_writer {
public:
    // `limit`: the largest redraw it takes; a larger one is refused whole.
    terminal_writer(int fd, std::size_t limit);

    // Writes what the descriptor takes now of the redraw in progress; true
    // when nothing is left of it.
    bool flush();
    // Starts writing one redraw. False, and nothing of it written, when the
    // previous redraw is still going out or this one is over the limit: the
    // caller drops it. Control sequences that must not be lost (entering and
    // leaving the alternate screen) go through here too, first.
    bool submit(std::string_view redraw);
    bool busy() const { return done_ < buffer_.size(); }
    std::size_t pending() const { return buffer_.size() - done_; }
    // Waits up to timeout_ms (negative: as long as it takes) for the rest to
    // go out; true when it all did, or the terminal is gone.
    bool drain(int timeout_ms);
    // Forgets what is left (the terminal stopped taking output).
    void abandon();

private:
    int fd_;
    std::size_t limit_;
    std::string buffer_;
    std::size_t done_ = 0;
};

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

// Reads the bytes a terminal sends for key presses as PC keys: printable and
// control characters as themselves (DEL as Backspace), the escape sequences
// of cursor, editing and function keys as their extended codes, ESC with a
// character as Alt with that key, a character beyond ASCII as '?'. A lone ESC
// at the end of the bytes is the Esc key (terminals send a key's sequence in
// one piece). Sequences of keys a PC does not have type nothing.
void terminal_read_keys(std::string_view bytes, std::deque<std::uint8_t>& codes);

// --- The host ---------------------------------------------------------------------

struct terminal_chafa;  // the chafa objects, defined with the code
class stop_signals;

class terminal_host : public korvelin_host {
public:
    terminal_host();  // touches nothing yet
    ~terminal_host() override;
    terminal_host(const terminal_host&) = delete;
    terminal_host& operator=(const terminal_host&) = delete;

    // korvelin_host
    vga_clock_kind clock() const override { return vga_clock_kind::wall_time; }
    void finish() override;
    bool key_waiting() override;
    int read_key() override;
    bool interrupt_pending() override;
    void write_output(std::string_view text) override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;

private:
    void enter();
    void leave();
    void pump();
    void read_input();
    void lay_out();
    void draw_pictures();  // the drawing thread
    std::string render();

    std::unique_ptr<stop_signals> signals_;
    bool active_ = false;  // the terminal is ours: raw mode, alternate screen
    bool raw_ = false;     // standard input's modes were changed (and saved)
    int out_fd_ = -1;      // our own non-blocking descriptor of the terminal
    bool stdin_ended_ = false;
    std::deque<std::uint8_t> keys_;
    int drawn_width_ = 0;  // the picture last handed over to be drawn
    int drawn_height_ = 0;
    std::vector<std::uint8_t> drawn_rgb_;

    // Shared with the drawing thread, under `mutex_`. The playing thread only
    // ever tries the lock: while a picture is being converted it drops what
    // it would have done and tries again at its next chance.
    std::mutex mutex_;
    std::condition_variable wake_;
    std::thread drawer_;
    bool stop_drawing_ = false;
    bool picture_waiting_ = false;  // `picture_` is to be drawn
    int picture_width_ = 0;
    int picture_height_ = 0;
    std::vector<std::uint8_t> picture_;
    std::unique_ptr<terminal_chafa> chafa_;
    std::unique_ptr<terminal_writer> writer_;
    terminal_graphics graphics_ = terminal_graphics::symbols;
    terminal_layout layout_{1, 1, 0, 0};
    bool clear_ = false;  // the next redraw clears the screen first (new size)
    std::chrono::steady_clock::time_point last_render_end_{};
    std::chrono::steady_clock::duration last_render_cost_{};
};
