// The terminal host (see terminal.h): entering and leaving the terminal, keys
// from standard input, following the terminal's size, and the drawing thread
// that turns pictures into redraws while the playing thread keeps time.

#include "host/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "clock/clock.h"
#include "host/signals.h"
#include "host/terminal_chafa.h"
#include "host/terminal_keys.h"
#include "host/terminal_layout.h"
#include "host/terminal_pacing.h"
#include "host/terminal_restore.h"
#include "host/terminal_writer.h"

namespace {

// Set by SIGWINCH, taken by the playing thread. The handler may run on
// another thread than the one that reads it, so a lock-free atomic rather
// than a volatile.
static_assert(std::atomic<int>::is_always_lock_free);
std::atomic<int> resized{0};

extern "C" void on_resize(int) { resized = 1; }

using clock_internal::monotonic_ns;

// A redraw larger than this is not sent at all (a sixel image of a very large
// terminal); the terminal then keeps its last picture.
constexpr std::size_t redraw_limit = 16u << 20;

}  // namespace

struct terminal_host::state {
    state() : signals_(std::make_unique<stop_signals>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP})) {}
    ~state() { leave(); }
    state(const state&) = delete;
    state& operator=(const state&) = delete;

    void enter();
    void leave();
    void pump();
    void read_input();
    void lay_out();
    bool key_waiting();
    int read_key();
    void vga_present(const vga_frame& frame);
    void draw_pictures();  // the drawing thread

    std::unique_ptr<stop_signals> signals_;
    bool active_ = false;  // the terminal is ours: raw mode, alternate screen
    bool raw_ = false;     // standard input's modes were changed (and saved)
    termios saved_modes_{};
    struct sigaction saved_winch_ {};
    int out_fd_ = -1;  // our own non-blocking descriptor of the terminal
    bool stdin_ended_ = false;
    std::deque<std::uint8_t> keys_;
    bool drawn_any_ = false;  // a picture was handed over to be drawn
    int drawn_width_ = 0;     // the picture last handed over
    int drawn_height_ = 0;
    std::vector<std::uint8_t> drawn_rgb_;  // its pixels, kept only for pictures without a number
    std::uint64_t drawn_picture_ = 0;      // the adapter's number for it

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
    bool clear_ = false;    // the next redraw clears the screen first (new size)
    bool pushing_ = false;  // the drawing thread is writing a redraw out
    terminal_pacing pacing_;
};

// --- The host's calls ------------------------------------------------------------------

terminal_host::terminal_host() : s_(std::make_unique<state>()) {}

terminal_host::~terminal_host() = default;

void terminal_host::finish() { s_->leave(); }

bool terminal_host::key_waiting() { return s_->key_waiting(); }

int terminal_host::read_key() { return s_->read_key(); }

bool terminal_host::interrupt_pending() { return stop_signal_pending(); }

void terminal_host::write_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void terminal_host::vga_video_mode(std::uint8_t bios_mode) {
    if (bios_mode == 0x03) {
        s_->leave();  // the report goes to the normal screen
    } else {
        s_->enter();
    }
}

void terminal_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    (void)info;
    s_->vga_present(frame);
}

// --- Taking the terminal and giving it back ----------------------------------------------

void terminal_host::state::enter() {
    if (active_) return;
    try {
        chafa_ = std::make_unique<terminal_chafa>();
        // Our own description of the terminal, opened non-blocking: the one
        // behind standard output is shared with the shell, which must get it
        // back as it was.
        const char* name = ::ttyname(STDOUT_FILENO);  // NOLINT(concurrency-mt-unsafe): before the drawing thread starts
        out_fd_ = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (out_fd_ < 0) {
            std::fprintf(stderr, "korvelin: cannot draw in this terminal: %s\n",
                         std::generic_category().message(errno).c_str());
            chafa_.reset();
            return;
        }
        writer_ = std::make_unique<terminal_writer>(out_fd_, redraw_limit);

        // From here on the terminal changes, so every way out must restore it.
        const bool have_modes = ::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &saved_modes_) == 0;
        terminal_crash_restore_arm(out_fd_, have_modes ? &saved_modes_ : nullptr);
        active_ = true;
        if (have_modes) {
            termios raw = saved_modes_;
            // Every key a byte at once, unechoed; Ctrl-C, Ctrl-Z and Ctrl-S are
            // keys like the others. No output processing: redraws hold no
            // newline for it to turn, and the kernel's scan of every byte for
            // one took a third of the CPU the terminal spent on writing them
            // (redraws of 145 KB 30 times a second into a pseudo-terminal:
            // 2.5 % of a core with it, 0.85 % without).
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        struct sigaction winch {};
        winch.sa_handler = on_resize;
        sigemptyset(&winch.sa_mask);
        winch.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &winch, &saved_winch_);

        writer_->submit("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J");
        resized = 0;
        lay_out();

        // The drawing thread takes no signal but the fatal ones: the stop
        // handlers' flags are read by the playing thread, whose sleeps a
        // signal should cut short.
        stop_drawing_ = false;
        picture_waiting_ = false;
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        for (int keep : terminal_fatal_signals) sigdelset(&all, keep);
        pthread_sigmask(SIG_BLOCK, &all, &before);
        try {
            drawer_ = std::thread([this] { draw_pictures(); });
        } catch (...) {
            pthread_sigmask(SIG_SETMASK, &before, nullptr);
            throw;
        }
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
    } catch (...) {
        leave();
        std::fprintf(stderr, "korvelin: cannot set up the terminal\n");
    }
}

void terminal_host::state::leave() {
    if (drawer_.joinable()) {
        // A picture already handed over is still drawn, then the thread ends.
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            stop_drawing_ = true;
        }
        wake_.notify_one();
        drawer_.join();
    }
    if (active_) {
        // What is on its way goes out first (a second at most, then the rest
        // of that picture is dropped), then the sequences that give the screen
        // back. Those are waited for however long the terminal takes: the
        // report is written next, blocking, and must not land on the
        // alternate screen. A terminal that has gone fails the write at once.
        std::string seq;
        if (!writer_->drain(1000)) {
            writer_->abandon();
            seq += "\x1b\\";  // ends an image cut short
        }
        if (graphics_ == terminal_graphics::kitty) seq += "\x1b_Ga=d\x1b\\";  // forget our images
        seq += "\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";
        if (!writer_->submit(seq) || !writer_->drain(-1)) writer_->abandon();
        ::sigaction(SIGWINCH, &saved_winch_, nullptr);
    }
    if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_modes_);
    raw_ = false;
    if (active_) terminal_crash_restore_disarm();
    active_ = false;
    drawn_any_ = false;
    drawn_rgb_.clear();
    drawn_width_ = drawn_height_ = 0;
    pacing_ = {};
    chafa_.reset();
    writer_.reset();
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
}

// --- Size and keys -------------------------------------------------------------------

void terminal_host::state::lay_out() {
    winsize ws{};
    int cols = 80;
    int rows = 24;
    int cell_w = 0;
    int cell_h = 0;
    if (::ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
        if (ws.ws_xpixel > 0 && ws.ws_ypixel > 0) {
            cell_w = ws.ws_xpixel / ws.ws_col;
            cell_h = ws.ws_ypixel / ws.ws_row;
        }
    }
    // Images need the cell's size in pixels; a terminal that does not tell it
    // gets symbols, which fit any cell.
    graphics_ = cell_w > 0 && cell_h > 0 ? chafa_->best() : terminal_graphics::symbols;
    chafa_->make_canvas(graphics_, terminal_fit(cols, rows, cell_w, cell_h, graphics_), cell_w, cell_h);
    clear_ = true;
}

void terminal_host::state::read_input() {
    if (!active_ || stdin_ended_) return;
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        if (::poll(&p, 1, 0) <= 0) return;
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n > 0) {
            terminal_read_keys(std::string_view(buf, static_cast<std::size_t>(n)), keys_);
            if (static_cast<std::size_t>(n) < sizeof buf) return;
        } else if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            return;
        } else {
            stdin_ended_ = true;  // end of input, or the terminal hung up
            return;
        }
    }
}

void terminal_host::state::pump() {
    if (!active_) return;
    read_input();
    // While a picture is being converted, the new size and the writing wait
    // for the next chance.
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (resized.exchange(0) != 0) lay_out();
    // The drawing thread writes its redraws out itself, when there is room;
    // a write here would mostly find none.
    if (!pushing_) writer_->flush();
}

bool terminal_host::state::key_waiting() {
    pump();
    return stop_signal_pending() || !keys_.empty();
}

int terminal_host::state::read_key() {
    for (;;) {
        if (stop_signal_take()) return stop_signal_key;
        pump();
        if (!keys_.empty()) {
            const int code = keys_.front();
            keys_.pop_front();
            return code;
        }
        if (!active_ || stdin_ended_) return -1;  // no key can come from anywhere
        pollfd p{STDIN_FILENO, POLLIN, 0};
        ::poll(&p, 1, 50);
    }
}

// --- Pictures --------------------------------------------------------------------------

void terminal_host::state::vga_present(const vga_frame& frame) {
    if (!active_) return;
    pump();
    if (frame.text_mode || frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3)
        return;
    // The drawing thread is converting a picture: this one is dropped.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || !chafa_->has_canvas()) return;
    const bool same = drawn_any_ && (frame.picture != 0 ? frame.picture == drawn_picture_
                                                        : frame.width == drawn_width_ &&
                                                              frame.height == drawn_height_ && frame.rgb == drawn_rgb_);
    if (same && !clear_) return;
    // The terminal is still taking the last redraw, or the last picture is
    // not converted yet, or the pacing (host/terminal_pacing.h) says wait:
    // this one is not drawn now. A picture is compared with what was handed
    // over, so it is drawn at the next chance unless a newer one came.
    if (writer_->busy() || picture_waiting_) return;
    const std::int64_t now = monotonic_ns();
    if (!pacing_.may_draw(now)) return;
    pacing_.handed_over(now);
    picture_width_ = frame.width;
    picture_height_ = frame.height;
    picture_.assign(frame.rgb.begin(), frame.rgb.end());
    picture_waiting_ = true;
    drawn_any_ = true;
    drawn_width_ = frame.width;
    drawn_height_ = frame.height;
    drawn_picture_ = frame.picture;
    if (frame.picture == 0) {
        drawn_rgb_.assign(frame.rgb.begin(), frame.rgb.end());
    } else {
        drawn_rgb_.clear();
    }
    lock.unlock();
    wake_.notify_one();
}

void terminal_host::state::draw_pictures() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return picture_waiting_ || stop_drawing_; });
        if (!picture_waiting_) return;
        if (!chafa_->has_canvas()) {  // resized since to no room at all
            picture_waiting_ = false;
            continue;
        }
        const std::int64_t start = monotonic_ns();
        const std::string redraw = chafa_->render(picture_.data(), picture_width_, picture_height_, clear_);
        pacing_.converted(start, monotonic_ns());
        // The writer is idle (checked at the hand-over), so only a redraw
        // over the limit is refused; the terminal then keeps its picture,
        // and the next redraw is whole. Empty: the terminal shows it already.
        if (!redraw.empty() && !writer_->submit(redraw)) chafa_->forget_drawn();
        clear_ = false;
        picture_waiting_ = false;
        // The rest goes out as fast as the terminal takes it: this thread
        // waits for room without the lock, so the playing thread's chances
        // (one a refresh) do not bound what reaches the terminal.
        pushing_ = true;
        while (writer_->busy() && !stop_drawing_) {
            lock.unlock();
            pollfd room{out_fd_, POLLOUT, 0};
            ::poll(&room, 1, 20);
            lock.lock();
            writer_->flush();
        }
        pushing_ = false;
    }
}
