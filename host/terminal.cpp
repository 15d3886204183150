// The terminal host (see terminal.h).

#include "host/terminal.h"

#include <chafa.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/signals.h"

// --- Writing without waiting -------------------------------------------------------

terminal_writer::terminal_writer(int fd, std::size_t limit) : fd_(fd), limit_(limit) {}

bool terminal_writer::flush() {
    while (busy()) {
        const ssize_t n = ::write(fd_, buffer_.data() + done_, pending());
        if (n > 0) {
            done_ += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return false;
        } else {
            abandon();  // the terminal is gone (hung up): nothing more will go out
        }
    }
    buffer_.clear();  // keeps its capacity for the next redraw
    done_ = 0;
    return true;
}

bool terminal_writer::submit(std::string_view redraw) {
    if (!flush() || redraw.size() > limit_) return false;
    buffer_.assign(redraw);
    done_ = 0;
    flush();
    return true;
}

bool terminal_writer::drain(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (!flush()) {
        int wait_ms = -1;
        if (timeout_ms >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            wait_ms = static_cast<int>(left.count());
        }
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, wait_ms);
    }
    return true;
}

void terminal_writer::abandon() {
    buffer_.clear();
    done_ = 0;
}

// --- Layout ---------------------------------------------------------------------------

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

// --- Keys -------------------------------------------------------------------------------

namespace {

void push_key(std::deque<std::uint8_t>& codes, pc_key key) {
    for (int i = 0; i < key.count; ++i) codes.push_back(key.code[static_cast<std::size_t>(i)]);
}

// xterm's modifier parameter: 1 + (Shift 1, Alt 2, Ctrl 4).
pc_mods xterm_mods(int param) {
    pc_mods mods;
    const int bits = param > 1 ? param - 1 : 0;
    mods.shift = (bits & 1) != 0;
    mods.alt = (bits & 2) != 0;
    mods.ctrl = (bits & 4) != 0;
    return mods;
}

// The final letter of a cursor-key or SS3 sequence.
pc_key letter_key(char final, pc_mods mods) {
    switch (final) {
        case 'A': return pc_editing_key(pc_scan::up, mods);
        case 'B': return pc_editing_key(pc_scan::down, mods);
        case 'C': return pc_editing_key(pc_scan::right, mods);
        case 'D': return pc_editing_key(pc_scan::left, mods);
        case 'H': return pc_editing_key(pc_scan::home, mods);
        case 'F': return pc_editing_key(pc_scan::end, mods);
        case 'P': return pc_function_key(1, mods);
        case 'Q': return pc_function_key(2, mods);
        case 'R': return pc_function_key(3, mods);
        case 'S': return pc_function_key(4, mods);
        case 'Z': return pc_key::extended(0x0F);  // Shift-Tab
        case 'M': return pc_key::ascii(13);       // keypad Enter
        default: return pc_key::none();
    }
}

// The number of a "CSI n ~" sequence.
pc_key tilde_key(int n, pc_mods mods) {
    switch (n) {
        case 1:
        case 7: return pc_editing_key(pc_scan::home, mods);
        case 2: return pc_key::extended(pc_scan::insert);
        case 3: return pc_key::extended(pc_scan::del);
        case 4:
        case 8: return pc_editing_key(pc_scan::end, mods);
        case 5: return pc_editing_key(pc_scan::page_up, mods);
        case 6: return pc_editing_key(pc_scan::page_down, mods);
        default: break;
    }
    if (n >= 11 && n <= 15) return pc_function_key(n - 10, mods);  // F1..F5
    if (n >= 17 && n <= 21) return pc_function_key(n - 11, mods);  // F6..F10
    if (n == 23 || n == 24) return pc_function_key(n - 12, mods);  // F11, F12
    return pc_key::none();
}

}  // namespace

void terminal_read_keys(std::string_view bytes, std::deque<std::uint8_t>& codes) {
    const std::size_t size = bytes.size();
    std::size_t i = 0;
    while (i < size) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c == 0x1B) {
            if (i + 1 >= size || bytes[i + 1] == 0x1B) {  // Esc alone, or Esc then more
                push_key(codes, pc_key::ascii(27));
                ++i;
                continue;
            }
            const char next = bytes[i + 1];
            if (next == '[') {
                // CSI: parameters, intermediates, one final byte.
                std::size_t j = i + 2;
                if (j < size && bytes[j] == '[') {  // the Linux console's F1..F5: ESC [ [ A..E
                    if (j + 1 < size && bytes[j + 1] >= 'A' && bytes[j + 1] <= 'E') {
                        push_key(codes, pc_function_key(bytes[j + 1] - 'A' + 1, {}));
                    }
                    i = std::min(size, j + 2);
                    continue;
                }
                int params[2] = {0, 0};
                int count = 0;
                while (j < size && static_cast<unsigned char>(bytes[j]) >= 0x20 &&
                       static_cast<unsigned char>(bytes[j]) <= 0x3F) {
                    const char p = bytes[j];
                    if (p >= '0' && p <= '9') {
                        if (count < 2) params[count] = std::min(params[count] * 10 + (p - '0'), 9999);
                    } else if (p == ';') {
                        ++count;
                    }
                    ++j;
                }
                if (j >= size) {  // cut short: the Esc key and what followed it
                    push_key(codes, pc_key::ascii(27));
                    ++i;
                    continue;
                }
                const char final = bytes[j];
                const pc_mods mods = xterm_mods(params[1]);
                push_key(codes, final == '~' ? tilde_key(params[0], mods) : letter_key(final, mods));
                i = j + 1;
                continue;
            }
            if (next == 'O' && i + 2 < size) {  // SS3: keypad and F1..F4
                push_key(codes, letter_key(bytes[i + 2], {}));
                i += 3;
                continue;
            }
            if (static_cast<unsigned char>(next) >= ' ' && static_cast<unsigned char>(next) <= '~') {
                // Alt with a key: terminals send ESC before the character.
                pc_mods mods;
                mods.alt = true;
                const char lower = next >= 'A' && next <= 'Z' ? static_cast<char>(next - 'A' + 'a') : next;
                push_key(codes, pc_character_key(lower, mods));
                i += 2;
                continue;
            }
            push_key(codes, pc_key::ascii(27));
            ++i;
            continue;
        }
        if (c == 0x7F) {
            push_key(codes, pc_key::ascii(8));  // the Backspace key sends DEL
        } else if (c == 0) {
            push_key(codes, pc_key::extended(3));  // Ctrl-@
        } else if (c < 0x80) {
            push_key(codes, pc_key::ascii(c));
        } else {
            // A UTF-8 character: its lead byte, then continuation bytes. The
            // PC's code page is not Unicode, so it types '?'.
            std::size_t j = i + 1;
            while (j < size && (static_cast<unsigned char>(bytes[j]) & 0xC0) == 0x80) ++j;
            push_key(codes, pc_key::ascii('?'));
            i = j;
            continue;
        }
        ++i;
    }
}

// --- What a crash must still give back ----------------------------------------------

namespace {

// A signal handler can reach nothing but statics: the terminal's saved modes
// and our descriptor of it, while the terminal is ours. One terminal per
// process, so one record.
struct terminal_emergency {
    volatile std::sig_atomic_t armed = 0;
    int fd = -1;
    bool have_modes = false;
    termios modes{};
};
terminal_emergency emergency;

volatile std::sig_atomic_t resized = 0;

// Ends any image or control string cut short, then gives the screen back.
constexpr char restore_sequence[] = "\x1b\\\x1b[0m\x1b[?7h\x1b[?25h\x1b[?1049l";

extern "C" void on_fatal_signal(int signal) {
    if (emergency.armed != 0) {
        emergency.armed = 0;
        // The descriptor is non-blocking and a redraw may fill the terminal's
        // buffer: wait for room, a second at most (poll and write are safe here).
        std::size_t done = 0;
        for (int tries = 0; emergency.fd >= 0 && done < sizeof restore_sequence - 1 && tries < 20; ++tries) {
            const ssize_t n = ::write(emergency.fd, restore_sequence + done, sizeof restore_sequence - 1 - done);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
            pollfd p{emergency.fd, POLLOUT, 0};
            ::poll(&p, 1, 50);
        }
        if (emergency.have_modes) ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
    }
    // The handler was reset to the default by SA_RESETHAND: die as we would have.
    ::raise(signal);
}

extern "C" void on_resize(int) { resized = 1; }

constexpr int fatal_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
constexpr std::size_t fatal_count = sizeof fatal_signals / sizeof fatal_signals[0];
// The handlers that were there before ours, given back when we leave.
struct sigaction saved_fatal[fatal_count];
struct sigaction saved_winch;

// Unicode symbols need a UTF-8 terminal. Without the locale naming another
// character set, it is taken to be one, as nearly every terminal now is.
bool locale_is_utf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* v = std::getenv(name);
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

// A redraw larger than this is not sent at all (a sixel image of a very large
// terminal); the terminal then keeps its last picture.
constexpr std::size_t redraw_limit = 16u << 20;

}  // namespace

// --- chafa ------------------------------------------------------------------------------

struct terminal_chafa {
    ChafaTermInfo* info = nullptr;
    ChafaSymbolMap* symbols = nullptr;
    ChafaCanvasConfig* config = nullptr;
    ChafaCanvas* canvas = nullptr;
    ChafaCanvasMode colours = CHAFA_CANVAS_MODE_TRUECOLOR;
    terminal_graphics best = terminal_graphics::symbols;

    terminal_chafa() {
        extern char** environ;
        info = chafa_term_db_detect(chafa_term_db_get_default(), environ);
        if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_KITTY_IMMEDIATE_IMAGE_V1)) {
            best = terminal_graphics::kitty;
        } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_BEGIN_SIXELS)) {
            best = terminal_graphics::sixels;
        }
        if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_DIRECT)) {
            colours = CHAFA_CANVAS_MODE_TRUECOLOR;
        } else if (chafa_term_info_have_seq(info, CHAFA_TERM_SEQ_SET_COLOR_FGBG_256)) {
            colours = CHAFA_CANVAS_MODE_INDEXED_256;
        } else {
            colours = CHAFA_CANVAS_MODE_INDEXED_16;
        }
        // Two threads halve the time a picture takes; more cost more in waking
        // them than they save at terminal sizes.
        chafa_set_n_threads(2);
        symbols = chafa_symbol_map_new();
        // Block elements draw pictures well and fast; without UTF-8 only
        // coloured spaces are safe.
        chafa_symbol_map_add_by_tags(
            symbols, locale_is_utf8() ? static_cast<ChafaSymbolTags>(CHAFA_SYMBOL_TAG_BLOCK | CHAFA_SYMBOL_TAG_SPACE)
                                      : CHAFA_SYMBOL_TAG_SPACE);
    }
    ~terminal_chafa() {
        drop_canvas();
        if (symbols != nullptr) chafa_symbol_map_unref(symbols);
        if (info != nullptr) chafa_term_info_unref(info);
    }
    terminal_chafa(const terminal_chafa&) = delete;
    terminal_chafa& operator=(const terminal_chafa&) = delete;

    void drop_canvas() {
        if (canvas != nullptr) chafa_canvas_unref(canvas);
        if (config != nullptr) chafa_canvas_config_unref(config);
        canvas = nullptr;
        config = nullptr;
    }

    void make_canvas(terminal_graphics graphics, const terminal_layout& layout, int cell_w, int cell_h) {
        drop_canvas();
        if (layout.cols <= 0 || layout.rows <= 0) return;
        config = chafa_canvas_config_new();
        chafa_canvas_config_set_geometry(config, layout.cols, layout.rows);
        switch (graphics) {
            case terminal_graphics::kitty: chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_KITTY); break;
            case terminal_graphics::sixels: chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SIXELS); break;
            case terminal_graphics::symbols:
                chafa_canvas_config_set_pixel_mode(config, CHAFA_PIXEL_MODE_SYMBOLS);
                break;
        }
        if (graphics == terminal_graphics::kitty) {
            // kitty scales an image to the cells it is given, so sending it
            // near the monitor's own 320x240 costs a fraction of the bytes of
            // one at the terminal's full pixel size.
            cell_w = std::clamp((320 + layout.cols - 1) / layout.cols, 1, cell_w);
            cell_h = std::clamp((240 + layout.rows - 1) / layout.rows, 1, cell_h);
        }
        if (graphics != terminal_graphics::symbols) chafa_canvas_config_set_cell_geometry(config, cell_w, cell_h);
        chafa_canvas_config_set_canvas_mode(config, colours);
        chafa_canvas_config_set_symbol_map(config, symbols);
        chafa_canvas_config_set_dither_mode(config, CHAFA_DITHER_MODE_NONE);
        // Frames come sixty or seventy times a second: speed before finesse.
        chafa_canvas_config_set_work_factor(config, 0.2f);
        canvas = chafa_canvas_new(config);
    }
};

// --- The host ---------------------------------------------------------------------------

terminal_host::terminal_host()
    : signals_(std::make_unique<stop_signals>(std::initializer_list<int>{SIGINT, SIGTERM, SIGHUP})) {}

terminal_host::~terminal_host() { leave(); }

void terminal_host::finish() { leave(); }

void terminal_host::enter() {
    if (active_) return;
    try {
        chafa_ = std::make_unique<terminal_chafa>();
        // Our own description of the terminal, opened non-blocking: the one
        // behind standard output is shared with the shell, which must get it
        // back as it was.
        const char* name = ::ttyname(STDOUT_FILENO);
        out_fd_ = name != nullptr ? ::open(name, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC) : -1;
        if (out_fd_ < 0) {
            std::fprintf(stderr, "korvelin: cannot draw in this terminal: %s\n", std::strerror(errno));
            chafa_.reset();
            return;
        }
        writer_ = std::make_unique<terminal_writer>(out_fd_, redraw_limit);

        // From here on the terminal changes, so every way out must restore it.
        emergency.fd = out_fd_;
        emergency.have_modes = false;
        if (::isatty(STDIN_FILENO) == 1 && ::tcgetattr(STDIN_FILENO, &emergency.modes) == 0) {
            termios raw = emergency.modes;
            // Every key a byte at once, unechoed; Ctrl-C, Ctrl-Z and Ctrl-S are
            // keys like the others. Output processing stays as it was.
            raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
            raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
            raw.c_cc[VMIN] = 0;
            raw.c_cc[VTIME] = 0;
            emergency.have_modes = true;
            emergency.armed = 1;
            raw_ = ::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
        }
        struct sigaction fatal {};
        fatal.sa_handler = on_fatal_signal;
        sigemptyset(&fatal.sa_mask);
        fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
        for (std::size_t k = 0; k < fatal_count; ++k) ::sigaction(fatal_signals[k], &fatal, &saved_fatal[k]);
        struct sigaction winch {};
        winch.sa_handler = on_resize;
        sigemptyset(&winch.sa_mask);
        winch.sa_flags = SA_RESTART;
        ::sigaction(SIGWINCH, &winch, &saved_winch);
        emergency.armed = 1;
        active_ = true;

        writer_->submit("\x1b[?1049h\x1b[?25l\x1b[?7l\x1b[0m\x1b[2J");
        resized = 0;
        lay_out();

        // The drawing thread takes no signal: the handlers' flags are read
        // by the playing thread, whose sleeps a signal should cut short.
        stop_drawing_ = false;
        picture_waiting_ = false;
        sigset_t all;
        sigset_t before;
        sigfillset(&all);
        for (int keep : fatal_signals) sigdelset(&all, keep);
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

void terminal_host::leave() {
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
        for (std::size_t k = 0; k < fatal_count; ++k) ::sigaction(fatal_signals[k], &saved_fatal[k], nullptr);
        ::sigaction(SIGWINCH, &saved_winch, nullptr);
        active_ = false;
    }
    if (raw_) ::tcsetattr(STDIN_FILENO, TCSANOW, &emergency.modes);
    raw_ = false;
    emergency.armed = 0;
    emergency.fd = -1;
    drawn_rgb_.clear();
    drawn_width_ = drawn_height_ = 0;
    chafa_.reset();
    writer_.reset();
    if (out_fd_ >= 0) ::close(out_fd_);
    out_fd_ = -1;
}

void terminal_host::lay_out() {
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
    graphics_ = cell_w > 0 && cell_h > 0 ? chafa_->best : terminal_graphics::symbols;
    layout_ = terminal_fit(cols, rows, cell_w, cell_h, graphics_);
    chafa_->make_canvas(graphics_, layout_, cell_w, cell_h);
    clear_ = true;
}

void terminal_host::read_input() {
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

void terminal_host::pump() {
    if (!active_) return;
    read_input();
    // While a picture is being converted, the new size and the writing wait
    // for the next chance.
    const std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return;
    if (resized != 0) {
        resized = 0;
        lay_out();
    }
    writer_->flush();
}

bool terminal_host::key_waiting() {
    pump();
    return stop_signal_pending() || !keys_.empty();
}

int terminal_host::read_key() {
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

bool terminal_host::interrupt_pending() { return stop_signal_pending(); }

void terminal_host::write_output(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void terminal_host::vga_video_mode(std::uint8_t bios_mode) {
    if (bios_mode == 0x03) {
        leave();  // the report goes to the normal screen
    } else {
        enter();
    }
}

void terminal_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    (void)info;
    if (!active_) return;
    pump();
    if (frame.text_mode || frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() != static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height) * 3)
        return;
    // The drawing thread is converting a picture: this one is dropped.
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || chafa_->canvas == nullptr) return;
    const bool same = frame.width == drawn_width_ && frame.height == drawn_height_ && frame.rgb == drawn_rgb_;
    if (same && !clear_) return;
    // The terminal is still taking the last redraw, or the last picture is
    // not converted yet: this one is dropped too. The picture is compared
    // with what was handed over, so the newest one goes as soon as there is
    // room.
    if (writer_->busy() || picture_waiting_) return;
    // Turning a picture into text takes milliseconds of a core; at most half
    // of the time goes to it. A picture skipped here is drawn at the next chance.
    if (std::chrono::steady_clock::now() - last_render_end_ < last_render_cost_) return;
    picture_width_ = frame.width;
    picture_height_ = frame.height;
    picture_ = frame.rgb;
    picture_waiting_ = true;
    drawn_width_ = frame.width;
    drawn_height_ = frame.height;
    drawn_rgb_ = frame.rgb;
    lock.unlock();
    wake_.notify_one();
}

void terminal_host::draw_pictures() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return picture_waiting_ || stop_drawing_; });
        if (!picture_waiting_) return;
        if (chafa_->canvas == nullptr) {  // resized since to no room at all
            picture_waiting_ = false;
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::string redraw = render();
        last_render_end_ = std::chrono::steady_clock::now();
        last_render_cost_ = last_render_end_ - start;
        // The writer is idle (checked at the hand-over), so only a redraw
        // over the limit is refused; the terminal then keeps its picture.
        writer_->submit(redraw);
        clear_ = false;
        picture_waiting_ = false;
    }
}

std::string terminal_host::render() {
    chafa_canvas_draw_all_pixels(chafa_->canvas, CHAFA_PIXEL_RGB8, picture_.data(), picture_width_, picture_height_,
                                 picture_width_ * 3);
    GString* printed = chafa_canvas_print(chafa_->canvas, chafa_->info);
    std::string out;
    out.reserve(printed->len + static_cast<std::size_t>(layout_.rows) * 16 + 32);
    if (clear_) out += "\x1b[0m\x1b[2J";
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
