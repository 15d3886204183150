// The terminal host: its key reader, its layout, its pacing, its writer that drops
// redraws instead of waiting for a slow terminal, and, on a pseudo-terminal
// of the test's own, that it gives the terminal back on every way out.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/signals.h"
#include "host/terminal.h"
#include "host/terminal_colours.h"
#include "host/terminal_keys.h"
#include "host/terminal_layout.h"
#include "host/terminal_pacing.h"
#include "host/terminal_writer.h"

namespace {

// Lists key codes for a failure message, so {0, 72} reads as "{0, 72}". The comma depends on the
// length: only the opening brace is there before the first code.
std::string show(const std::deque<std::uint8_t>& codes) {
    std::string s = "{";
    for (std::uint8_t c : codes) s += (s.size() > 1 ? ", " : "") + std::to_string(c);
    return s + "}";
}

TEST(TerminalKeys, BytesAndSequencesBecomePcKeys) {
    struct row {
        const char* what;
        // A std::string and not a pointer, so that a row can hold a zero byte; Ctrl-@ gives its
        // length for that reason.
        std::string bytes;
        // Keys without a character take two codes, 0 and then a second one: Up is 0, 48h. An empty
        // list means that the bytes are swallowed without giving a key.
        std::deque<std::uint8_t> want;
    };
    // Each row is handed over as one read, which is why a lone 1Bh counts as the Esc key and a
    // sequence cut short comes out as its single characters. When adding rows, mind that a hex
    // escape in C++ takes in all hex digits that follow: Alt-a has to be split into "\x1b" "a".
    const row rows[] = {
        {"letters", "aZ", {'a', 'Z'}},
        {"Enter in raw mode", "\r", {13}},
        {"Backspace sends DEL", "\x7f", {8}},
        {"Ctrl-C is a key", "\x03", {3}},
        {"Ctrl-@", std::string("\0", 1), {0, 3}},
        {"Esc alone", "\x1b", {27}},
        {"Esc twice", "\x1b\x1b", {27, 27}},
        {"Up", "\x1b[A", {0, 0x48}},
        {"Down in application mode", "\x1bOB", {0, 0x50}},
        {"Ctrl-Left", "\x1b[1;5D", {0, 0x73}},
        {"Home", "\x1b[H", {0, 0x47}},
        {"End as a tilde key", "\x1b[4~", {0, 0x4F}},
        {"Delete", "\x1b[3~", {0, 0x53}},
        {"Page Down", "\x1b[6~", {0, 0x51}},
        {"F1 (SS3)", "\x1bOP", {0, 0x3B}},
        {"F1 (Linux console)", "\x1b[[A", {0, 0x3B}},
        {"Shift-F1", "\x1b[1;2P", {0, 0x54}},
        {"F5", "\x1b[15~", {0, 0x3F}},
        {"F10", "\x1b[21~", {0, 0x44}},
        {"F12", "\x1b[24~", {0, 0x86}},
        {"Shift-Tab", "\x1b[Z", {0, 0x0F}},
        {"Alt-x", "\x1bx", {0, 0x2D}},
        {"Alt-Shift-x", "\x1bX", {0, 0x2D}},
        {"a character beyond ASCII", "\xc3\xa9", {'?'}},
        {"a sequence PC keyboards lack", "\x1b[200~", {}},
        {"keys in one read", "ab\x1b[Bc", {'a', 'b', 0, 0x50, 'c'}},
        {"a sequence cut short", "\x1b[1", {27, '[', '1'}},
    };
    for (const row& r : rows) {
        std::deque<std::uint8_t> got;
        terminal_read_keys(r.bytes, got);
        EXPECT_EQ(got, r.want) << r.what << ": " << show(got) << ", expected " << show(r.want);
    }
}

TEST(TerminalFit, FourByThreeCentredInCells) {
    struct row {
        const char* what;
        // The terminal's size in cells and the size of one cell in pixels; 0 by 0 stands for a
        // cell size that is not known, which must give the same layout as 8x16.
        int cols, rows, cell_w, cell_h;
        terminal_graphics graphics;
        // Column and row of the top left cell, counted from 1, then the width and height in cells.
        terminal_layout want;
    };
    // In 80x24 with cells of 8x16 the height is 24 * 16 = 384 pixels, 4:3 makes that 512 wide, or
    // 64 columns, and (80 - 64) / 2 + 1 gives column 9. With sixels in 200x50 one row is kept
    // free: 49 * 20 = 980 pixels high, about 1307 wide, 131 columns after rounding, from column
    // 35. Without a column, or without a row left for images, the size is 0 by 0.
    const row rows[] = {
        {"80x24, cell size unknown", 80, 24, 0, 0, terminal_graphics::symbols, {9, 1, 64, 24}},
        {"cells 8x16 as unknown", 80, 24, 8, 16, terminal_graphics::symbols, {9, 1, 64, 24}},
        {"square cells", 100, 30, 10, 10, terminal_graphics::symbols, {31, 1, 40, 30}},
        {"narrow: width-bound", 40, 50, 0, 0, terminal_graphics::symbols, {1, 18, 40, 15}},
        {"sixels keep the last row free", 200, 50, 10, 20, terminal_graphics::sixels, {35, 1, 131, 49}},
        {"kitty keep the last row free", 80, 25, 9, 18, terminal_graphics::kitty, {9, 1, 64, 24}},
        {"no columns", 0, 24, 0, 0, terminal_graphics::symbols, {1, 1, 0, 0}},
        {"one row, images", 80, 1, 8, 16, terminal_graphics::sixels, {1, 1, 0, 0}},
        {"one cell", 1, 1, 0, 0, terminal_graphics::symbols, {1, 1, 1, 1}},
    };
    for (const row& r : rows) {
        const terminal_layout got = terminal_fit(r.cols, r.rows, r.cell_w, r.cell_h, r.graphics);
        EXPECT_EQ(got, r.want) << r.what << ": at column " << got.col << " row " << got.row << ", " << got.cols << "x"
                               << got.rows << " cells; expected column " << r.want.col << " row " << r.want.row << ", "
                               << r.want.cols << "x" << r.want.rows;
    }
}

// Ten seconds of an animation that flips every `retraces_per_flip` refreshes,
// each refresh handing the picture over as the adapter does, drawn as the
// host draws: a picture is handed over when it is new, no conversion is
// still running and the pacing allows. Counts the pictures that reached the
// terminal and the most in any one second.
TEST(TerminalPacing, EveryFrameUpToThirtyASecondIsDrawnAndNeverMoreThanThirty) {
    struct row {
        const char* what;
        double refresh_hz;
        // How many refreshes one picture stays up: 2 at 60 Hz makes 30 pictures a second.
        int retraces_per_flip;
        double convert_ms;
        // Also decides the opposite: a row with false must lose at least one picture, or the test
        // fails.
        bool every_frame;      // every picture must be drawn
        int least_per_second;  // drawn on average, at least
        // Checked over every stretch of one second, while the lower limit is checked over all ten
        // seconds together.
        int most_per_second;   // in any one second, at most
    };
    const row rows[] = {
        {"29.9 frames a second: every other retrace at 59.71 Hz", 59.71, 2, 2, true, 29, 30},
        {"30 frames a second at 60 Hz", 60.0, 2, 2, true, 30, 30},
        {"23.4 frames a second: every third retrace at 70.09 Hz", 70.09, 3, 2, true, 23, 24},
        {"12 frames a second", 60.0, 5, 2, true, 12, 12},
        {"conversions of 20 ms, 29.9 frames a second", 59.71, 2, 20, false, 14, 25},
        {"35 frames a second: every other retrace at 70.09 Hz", 70.09, 2, 2, false, 23, 31},
        {"59.7 frames a second: every retrace", 59.71, 1, 2, false, 29, 31},
        {"70.1 frames a second: every retrace", 70.09, 1, 2, false, 29, 31},
        {"conversions of 40 ms take half the time at most", 59.71, 1, 40, false, 10, 13},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        terminal_pacing pacing;
        constexpr int seconds = 10;
        // Rounded down: 59.71 Hz gives 597 refreshes in ten seconds, and with two refreshes a flip
        // that is 299 flips.
        const auto refreshes = static_cast<int>(r.refresh_hz * seconds);
        // Milliseconds to nanoseconds, the unit of all times here: 2 ms is 2,000,000.
        const auto cost = static_cast<std::int64_t>(r.convert_ms * 1e6);
        std::int64_t busy_until = 0;
        // No picture has this number, so picture 0 counts as new.
        int handed = -1;
        int flips = 0;
        std::vector<std::int64_t> drawn;
        for (int i = 0; i < refreshes; ++i) {
            // Worked out from i each time and not added up, so rounding to whole nanoseconds does
            // not pile up over the run.
            const auto now = static_cast<std::int64_t>(i * 1e9 / r.refresh_hz);
            const int picture = i / r.retraces_per_flip;
            if (i % r.retraces_per_flip == 0) ++flips;
            // A picture that is refused is not lost yet: `handed` keeps its old value, so the next
            // refresh offers the same picture again, until the next flip replaces it.
            if (picture == handed || now < busy_until || !pacing.may_draw(now)) continue;
            pacing.handed_over(now);
            // The end of the conversion is reported ahead of time, as now + cost. That no picture
            // is handed over before then is the work of `busy_until`.
            pacing.converted(now, now + cost);
            busy_until = now + cost;
            handed = picture;
            drawn.push_back(now);
        }
        if (r.every_frame) {
            EXPECT_EQ(drawn.size(), static_cast<std::size_t>(flips)) << "pictures drawn of " << flips;
        } else {
            EXPECT_LT(drawn.size(), static_cast<std::size_t>(flips)) << "pictures drawn of " << flips;
        }
        EXPECT_GE(drawn.size(), static_cast<std::size_t>(r.least_per_second * seconds)) << "pictures drawn";
        std::size_t most = 0;
        // A window slides over the drawing times: `last` takes in one picture, then `first` moves
        // up until the two are less than a second apart. At 60 Hz and two refreshes a flip,
        // pictures 0 and 30 are exactly one second apart, so they do not share a window and the
        // most is 30, not 31.
        for (std::size_t first = 0, last = 0; last < drawn.size(); ++last) {
            while (drawn[last] - drawn[first] >= 1'000'000'000) ++first;
            most = std::max(most, last - first + 1);
        }
        EXPECT_LE(most, static_cast<std::size_t>(r.most_per_second)) << "pictures drawn in one second";
    }
}

// A pipe whose reader reads only when told to: a terminal as slow as we like.
struct slow_pipe {
    // Minus one means not open; the destructor closes only what was opened.
    int read_end = -1;
    int write_end = -1;
    // Both ends are non-blocking: a full pipe gives the writer a short or refused write, and an
    // empty one ends take() instead of hanging it. The capacity asked for is 4096 bytes, so that
    // little output is enough to fill it. If the pipe cannot be made, the ends stay at -1, which
    // the tests check first.
    slow_pipe() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return;
        read_end = fds[0];
        write_end = fds[1];
        ::fcntl(write_end, F_SETPIPE_SZ, 4096);
    }
    ~slow_pipe() {
        if (read_end >= 0) ::close(read_end);
        if (write_end >= 0) ::close(write_end);
    }
    // Empties the pipe and returns what was in it. The loop ends when read gives -1 because
    // nothing is left, or 0 once the writing end is closed.
    std::string take() {
        std::string got;
        char buf[4096];
        for (ssize_t n; (n = ::read(read_end, buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
        return got;
    }
};

TEST(TerminalWriter, DropsRedrawsWhileOneIsStillGoingOut) {
    // Declared before the writer, so it is destroyed after it and its descriptors stay open for as
    // long as the writer exists.
    slow_pipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    // The limit of 1,048,576 bytes is far above the texts used here, so a refused submit can only
    // come from the redraw still going out.
    terminal_writer writer(pipe.write_end, 1 << 20);
    const std::string first(100000, 'A');  // far more than the pipe holds
    const std::string second(100000, 'B');
    const std::string third(100, 'C');

    EXPECT_TRUE(writer.submit(first));
    EXPECT_TRUE(writer.busy()) << "the first redraw cannot all fit at once";
    // Refused as a whole: mixing part of it into the first redraw would leave broken escape
    // sequences on a real terminal.
    EXPECT_FALSE(writer.submit(second)) << "a redraw while one is going out must be dropped";
    EXPECT_FALSE(writer.drain(1)) << "nobody reads: the rest cannot go out";

    std::string seen;
    // Reader and writer take turns: take() makes room, flush() fills it again. With a pipe of 4096
    // bytes the 100,000 need about 25 rounds.
    while (writer.busy()) {
        seen += pipe.take();
        writer.flush();
    }
    EXPECT_TRUE(writer.submit(third)) << "the terminal caught up: the next redraw goes";
    // Nobody reads during this call, so the third redraw has to fit beside the tail of the first.
    // In a pipe of 4096 bytes that tail is 100000 - 24 * 4096 = 1696 bytes, which leaves room for
    // 100 more.
    EXPECT_TRUE(writer.drain(1000));
    seen += pipe.take();
    // A wrong length stops the test here, before the comparison of the contents would print both
    // long texts.
    ASSERT_EQ(seen.size(), first.size() + third.size()) << "bytes that reached the terminal";
    EXPECT_EQ(seen, first + third) << "the terminal must see whole redraws, the dropped one not at all";
}

TEST(TerminalWriter, RefusesARedrawOverItsLimitWhole) {
    slow_pipe pipe;
    ASSERT_GE(pipe.write_end, 0);
    terminal_writer writer(pipe.write_end, 1000);
    // The limit itself is still allowed: 1001 bytes are refused and 1000 accepted. After the
    // refusal the writer must not be busy and the pipe must be empty, so not even a beginning went
    // out.
    EXPECT_FALSE(writer.submit(std::string(1001, 'X')));
    EXPECT_FALSE(writer.busy());
    EXPECT_EQ(pipe.take(), "");
    EXPECT_TRUE(writer.submit(std::string(1000, 'Y')));
    EXPECT_EQ(pipe.take(), std::string(1000, 'Y'));
}

// --- On a pseudo-terminal ----------------------------------------------------------

constexpr char enter_screen[] = "\x1b[?1049h";
// Takes back what enter_screen did: the terminal returns to its normal screen with the contents it
// had before.
constexpr char leave_screen[] = "\x1b[?1049l";
constexpr char show_cursor[] = "\x1b[?25h";

// What a child on a pseudo-terminal left behind. Both sets of modes are read by the parent, before
// the fork and after the child has ended, so they can be compared even when the child died of a
// signal.
struct pty_run {
    std::string output;  // everything the child wrote to the terminal
    int status = 0;      // as waitpid gives it
    termios before{};
    termios after{};
};

vga_frame test_frame() {
    vga_frame f{320, 200, false, std::vector<std::uint8_t>(std::size_t{320} * 200, 1),
                std::vector<std::uint8_t>(std::size_t{320} * 200 * 3)};
    // Byte i is i * 7 modulo 256, so the first pixel is (0, 7, 14) and the next (21, 28, 35):
    // neighbours differ, and the picture is the same on every call.
    for (std::size_t i = 0; i < f.rgb.size(); ++i) f.rgb[i] = static_cast<std::uint8_t>(i * 7);
    return f;
}

// Runs `child` in a child process whose standard input and output are a new
// pseudo-terminal of 80x24 cells; `on_output` sees what has arrived so far
// and may type into the terminal. The child's result is its exit status.
pty_run run_on_pty(const std::function<int()>& child,
                   const std::function<void(const std::string&, int master)>& on_output = {}) {
    pty_run run;
    int master = -1;
    int slave = -1;
    // The size is set when the terminal is opened, so the child finds 80x24 from its first look.
    winsize ws{};
    ws.ws_col = 80;
    ws.ws_row = 24;
    if (::openpty(&master, &slave, nullptr, nullptr, &ws) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return run;
    }
    ::tcgetattr(master, &run.before);
    std::fflush(nullptr);  // or the child writes our buffered output again
    // The child runs the lambda and leaves by _Exit, which skips the exit handlers and static
    // destructors copied from the test program. A terminal_host local to the lambda is still
    // destroyed properly, since the lambda returns first.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master);
        // The terminal becomes the child's own, so that resizing it signals the child.
        ::setsid();
        ::ioctl(slave, TIOCSCTTY, 0);
        ::dup2(slave, STDIN_FILENO);
        ::dup2(slave, STDOUT_FILENO);
        ::close(slave);
        // Some children die of a signal on purpose; without this they could leave core files.
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        // NOLINTBEGIN(concurrency-mt-unsafe): the forked child has this one thread
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("COLORTERM", "truecolor", 1);
        // NOLINTEND(concurrency-mt-unsafe)
        std::_Exit(child());
    }
    ::close(slave);
    bool exited = false;
    // This loop has no time limit of its own: it goes on until the child has ended, so every child
    // has to bound its own waiting.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        // The wait is limited to 50 ms so that the end of a child that writes nothing is noticed
        // too.
        if (::poll(&p, 1, 50) > 0) {
            char buf[4096];
            const ssize_t n = ::read(master, buf, sizeof buf);
            if (n > 0) {
                run.output.append(buf, static_cast<std::size_t>(n));
                // Called after each piece that arrives, with the whole output so far, so a
                // callback finds the same text again every time and must remember that it has
                // acted. Nothing is read from the terminal while it runs.
                if (on_output) on_output(run.output, master);
                continue;
            }
            // A read may also fail before the child's end has been seen; then the loop goes on to
            // waitpid below instead of leaving without a status.
            if (exited) break;  // every writer has gone (EIO)
        }
        // Once waitpid has returned the child it must not be asked again, because the process no
        // longer exists; `exited` sees to that.
        if (!exited && ::waitpid(pid, &run.status, WNOHANG) == pid) exited = true;
        // Output may still be waiting when the child has gone. The loop is left only when a poll
        // without waiting finds nothing more, so the last bytes are not lost.
        if (exited && ::poll(&p, 1, 0) <= 0) break;
    }
    ::tcgetattr(master, &run.after);
    ::close(master);
    return run;
}

void expect_modes_restored(const pty_run& run, const std::string& how) {
    EXPECT_EQ(run.after.c_lflag, run.before.c_lflag) << how << ": local modes (echo, canonical input, signals)";
    EXPECT_EQ(run.after.c_iflag, run.before.c_iflag) << how << ": input modes";
    EXPECT_EQ(run.after.c_oflag, run.before.c_oflag) << how << ": output modes";
    // The array of control characters is not compared as a whole, only the two entries that govern
    // how a read waits.
    EXPECT_EQ(run.after.c_cc[VMIN], run.before.c_cc[VMIN]) << how << ": VMIN";
    EXPECT_EQ(run.after.c_cc[VTIME], run.before.c_cc[VTIME]) << how << ": VTIME";
}

// The searches start where the alternate screen was entered, so a sequence sent earlier does not
// count. The ASSERT leaves only this function; the calling test goes on with its other checks.
void expect_screen_given_back(const pty_run& run, const std::string& how) {
    const auto entered = run.output.find(enter_screen);
    ASSERT_NE(entered, std::string::npos) << how << ": the alternate screen was never entered";
    const auto left = run.output.find(leave_screen, entered);
    EXPECT_NE(left, std::string::npos) << how << ": the alternate screen was not left";
    EXPECT_NE(run.output.find(show_cursor, entered), std::string::npos) << how << ": the cursor was not shown again";
}

// Pseudo-terminals are a kernel service, but a container may come without
// /dev/pts: then these tests have nothing to run on.
class TerminalHost : public ::testing::Test {
protected:
    // Tries to open a pseudo-terminal and closes it again at once. A skip in SetUp keeps the test
    // body from running, whereas run_on_pty reports the same trouble as a failure.
    void SetUp() override {
        int master = -1;
        int slave = -1;
        if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) GTEST_SKIP() << "no pseudo-terminals here";
        ::close(master);
        ::close(slave);
    }
};

TEST_F(TerminalHost, TouchesNothingUntilAGraphicsMode) {
    const pty_run run = run_on_pty([] {
        // No video mode is set in this child, so the host has no reason to change modes or switch
        // screens.
        terminal_host host;
        if (host.key_waiting()) return 2;
        host.write_output("Error opening file.\n");
        host.finish();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
    // The whole output must match, so a single escape sequence would fail the test. The terminal
    // itself makes "\r\n" of the "\n", which happens only while its output modes are the normal
    // ones.
    EXPECT_EQ(run.output, "Error opening file.\r\n") << "a start-up failure prints its message and nothing else";
    expect_modes_restored(run, "start-up failure");
}

TEST_F(TerminalHost, PlaysInRawModeAndGivesTheTerminalBackForTheReport) {
    const pty_run run = run_on_pty([] {
        terminal_host host;
        // Mode 13h is the VGA's 320x200 graphics mode and 03h its text mode. Here the first takes
        // the terminal and the second, below, gives it back.
        host.vga_video_mode(0x13);
        termios raw{};
        ::tcgetattr(STDIN_FILENO, &raw);
        // Looked at from inside the child, since the modes have been restored by the time the
        // parent compares them. The exit status carries the result out.
        if ((raw.c_lflag & (ICANON | ECHO | ISIG)) != 0) return 3;  // not raw while playing
        host.vga_present(test_frame(), {});
        host.vga_video_mode(0x03);
        host.write_output("Flic statistics:\n");
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status)) << "child status " << run.status;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << "exit 3: standard input was not in raw mode during playback";
    expect_screen_given_back(run, "normal end");
    expect_modes_restored(run, "normal end");
    const auto entered = run.output.find(enter_screen);
    // The cursor position sequence gives the row first and then the column. If the screen was
    // never entered, the search starts at npos and finds nothing, so the check below fails as it
    // should.
    const auto picture = run.output.find("\x1b[1;9H", entered);  // 64x24 cells, centred in 80x24
    const auto left = run.output.find(leave_screen);
    EXPECT_TRUE(picture != std::string::npos && picture < left) << "no picture drawn at column 9 of row 1";
    // Its place in the output tells which screen it landed on: text before leave_screen would
    // vanish with the alternate screen.
    const auto report = run.output.find("Flic statistics:");
    EXPECT_TRUE(report != std::string::npos && report > left) << "the report must land on the normal screen";
}

TEST_F(TerminalHost, KeysTypedIntoTheTerminalArriveAsPcCodes) {
    const pty_run run = run_on_pty(
        [] {
            terminal_host host;
            host.vga_video_mode(0x13);
            std::string got;
            // Bounded so that a broken reader fails instead of hanging.
            for (int i = 0; i < 200 && got.size() < 3; ++i) {
                if (host.key_waiting()) {
                    // One call gives one code, so Up takes two calls: first 0, then 48h.
                    got += static_cast<char>(host.read_key());
                } else {
                    ::poll(nullptr, 0, 25);
                }
            }
            host.vga_video_mode(0x03);
            // The length is given because the text holds a zero byte, at which a plain literal
            // would end.
            return got == std::string("q\0\x48", 3) ? 0 : 4;
        },
        [typed = false](const std::string& out, int master) mutable {
            if (!typed && out.find(enter_screen) != std::string::npos) {
                // The flag lives in the copy of the lambda that the std::function holds, so it
                // lasts from one call to the next and the keys are typed only once.
                typed = true;
                [[maybe_unused]] const ssize_t n = ::write(master, "q\x1b[A", 4);  // no Enter: raw mode
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status)) << "child status " << run.status;
    EXPECT_EQ(WEXITSTATUS(run.status), 0) << "exit 4: the keys q and Up did not arrive as 'q', 0, 48h";
    expect_modes_restored(run, "after keys");
}

TEST_F(TerminalHost, ARedrawFollowsTheNewSizeEvenOfAStillPicture) {
    const pty_run run = run_on_pty(
        [] {
            terminal_host host;
            host.vga_video_mode(0x13);
            const vga_frame still = test_frame();
            // The same picture every refresh, as a paused animation gives.
            for (int i = 0; i < 200; ++i) {
                host.vga_present(still, {});
                ::poll(nullptr, 0, 10);
            }
            host.vga_video_mode(0x03);
            return 0;
        },
        [resized = false](const std::string& out, int master) mutable {
            if (!resized && out.find("\x1b[1;9H") != std::string::npos) {
                resized = true;
                // Setting the size on the master makes the kernel send SIGWINCH to the foreground
                // processes of the terminal. The child gets it because run_on_pty has made this
                // its controlling terminal.
                winsize ws{};
                ws.ws_col = 120;
                ws.ws_row = 40;
                ::ioctl(master, TIOCSWINSZ, &ws);
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status)) << "child status " << run.status;
    const auto first = run.output.find("\x1b[1;9H");  // 64x24 cells in 80x24
    ASSERT_NE(first, std::string::npos) << "no picture at the first size";
    // Searched from the first picture on, so that a clear made when the screen was entered does
    // not count.
    const auto cleared = run.output.find("\x1b[2J", first);
    // 40 rows of 16 pixels are 640 high, 4:3 makes that about 853 wide, which is 107 columns of 8
    // after rounding, and (120 - 107) / 2 + 1 gives column 7.
    const auto second = run.output.find("\x1b[1;7H", first);  // 107x40 cells in 120x40
    EXPECT_NE(cleared, std::string::npos) << "the screen was not cleared for the new size";
    EXPECT_NE(second, std::string::npos) << "the picture was not drawn again at the new size";
    EXPECT_LT(cleared, second) << "the clear must come before the new picture";
    expect_modes_restored(run, "after a resize");
}

// A 320x192 picture in horizontal stripes 4 pixels high, `upper` colour
// first: in 64x24 cells (5x8 pixels each) every cell's upper half is one
// stripe and its lower half the next.
vga_frame striped_frame(std::uint32_t upper, std::uint32_t lower) {
    vga_frame f{320, 192, false, std::vector<std::uint8_t>(std::size_t{320} * 192, 1),
                std::vector<std::uint8_t>(std::size_t{320} * 192 * 3)};
    for (std::size_t y = 0; y < 192; ++y) {
        // Rows 0 to 3 take `upper`, 4 to 7 `lower`, and row 8 starts again with `upper`. As a cell
        // is 8 pixels high, all cells look the same.
        const std::uint32_t c = (y / 4) % 2 == 0 ? upper : lower;
        for (std::size_t x = 0; x < 320; ++x) {
            // Three bytes a pixel, red first; the colour is given as 0xRRGGBB, so 0xff0000 becomes
            // 255, 0, 0.
            std::uint8_t* p = &f.rgb[(y * 320 + x) * 3];
            p[0] = static_cast<std::uint8_t>(c >> 16);
            p[1] = static_cast<std::uint8_t>(c >> 8);
            p[2] = static_cast<std::uint8_t>(c);
        }
    }
    return f;
}

// Counts matches that do not overlap, since each search starts behind the last match. `what` must
// not be empty: the search would then find the same place for ever.
std::size_t count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// The child's side of a run that waits for the test: presents `frame` at
// every refresh until a key is typed (bounded, so that a picture that never
// arrives fails instead of hanging).
bool present_until_key(terminal_host& host, const vga_frame& frame) {
    // At most 500 rounds of 10 ms, or 5 seconds; after that the caller gets false and ends with
    // exit status 8.
    for (int i = 0; i < 500; ++i) {
        host.vga_present(frame, {});
        if (host.key_waiting()) {
            // The key is taken out, so that a second call waits for a key of its own. This fits
            // keys of one code, like the letter the tests type.
            host.read_key();
            return true;
        }
        ::poll(nullptr, 0, 10);
    }
    return false;
}

// The block U+2580 in UTF-8. The foreground colour fills its upper half and the background shows
// in the lower, so one cell carries two pixels, one above the other.
constexpr char upper_half_block[] = "\xe2\x96\x80";

TEST_F(TerminalHost, EachCellIsAnUpperHalfBlockInTheColoursOfItsTwoHalves) {
    const pty_run run = run_on_pty([] {
        ::setenv("LC_ALL", "C.UTF-8", 1);  // NOLINT(concurrency-mt-unsafe): the forked child's one thread
        terminal_host host;
        host.vga_video_mode(0x13);
        // Presented only once, and the mode is changed straight after: the picture must still come
        // out whole, all 1536 cells of it.
        host.vga_present(striped_frame(0xff0000, 0x0000ff), {});
        host.vga_video_mode(0x03);
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
    EXPECT_EQ(count(run.output, upper_half_block), std::size_t{64} * 24) << "one upper half block a cell";
    // In this sequence 38;2 sets the foreground and 48;2 the background, each followed by red,
    // green and blue.
    EXPECT_NE(run.output.find("\x1b[38;2;255;0;0;48;2;0;0;255m"), std::string::npos)
        << "no cell in red over blue (the upper half's colour in front, the lower's behind)";
    // Every true-colour foreground must belong to the one expected pair. The two counts are
    // compared with each other and not with 1536, because neighbouring cells may share one colour
    // sequence.
    EXPECT_EQ(count(run.output, "38;2;"), count(run.output, "38;2;255;0;0;48;2;0;0;255m"))
        << "cells of other colours than the stripes'";
}

TEST_F(TerminalHost, EachPictureReachesTheTerminalOnceInTheRowsThatChanged) {
    // The picture is handed over again at every refresh, as the adapter
    // does; then a second one that differs in the lower rows only.
    const pty_run run = run_on_pty(
        [] {
            terminal_host host;
            host.vga_video_mode(0x13);
            const vga_frame first = striped_frame(0xff0000, 0x0000ff);
            vga_frame second = first;
            // Half of 192 pixel rows is 96, and 96 / 8 = 12 cell rows stay as they were, so the
            // first row that changes is terminal row 13.
            std::fill(second.rgb.begin() + static_cast<std::ptrdiff_t>(second.rgb.size() / 2), second.rgb.end(),
                      std::uint8_t{0x80});
            // The second picture is presented only after the key for the first has come, which
            // means that the first was drawn to its last row.
            const bool shown = present_until_key(host, first) && present_until_key(host, second);
            host.vga_video_mode(0x03);
            return shown ? 0 : 8;
        },
        [typed = 0](const std::string& out, int master) mutable {
            // A key once the picture's last row is drawn, then once again.
            if (count(out, "\x1b[24;9H") > static_cast<std::size_t>(typed)) {
                // The last row drawn once lets the first key through, drawn twice the second.
                // Counting against `typed` keeps the callback from typing again for a picture it
                // has already answered.
                ++typed;
                [[maybe_unused]] const ssize_t n = ::write(master, "k", 1);
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status)) << "child status " << run.status;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << "exit 8: a picture never reached the terminal";
    // The child presents each picture many times while it waits for its key, so a host that redrew
    // unchanged pictures would give a higher count here.
    EXPECT_EQ(count(run.output, "\x1b[24;9H"), 2u) << "the last row: drawn for each picture once";
    EXPECT_EQ(count(run.output, "\x1b[1;9H"), 1u) << "the first row, the same in both pictures, was drawn again";
    EXPECT_EQ(count(run.output, "\x1b[13;9H"), 2u) << "the first row that changed";
    EXPECT_EQ(count(run.output, "\x1b[12;9H"), 1u) << "the last row that did not change";
}

TEST_F(TerminalHost, InTwoHundredAndFiftySixColoursAPictureIsDrawnTheSameAgain) {
    // The palette entries chosen for a picture's colours are remembered: a
    // picture drawn again, once other colours came between, must come out
    // as it did the first time.
    const pty_run run = run_on_pty(
        [] {
            ::setenv("KORVELIN_COLORS", "256", 1);  // NOLINT(concurrency-mt-unsafe): the forked child's one thread
            terminal_host host;
            host.vga_video_mode(0x13);
            const vga_frame first = test_frame();
            vga_frame other = first;
            // The exclusive or turns four bits of each byte over, so no colour component keeps its
            // value and the picture between the two equal ones differs everywhere.
            for (std::uint8_t& c : other.rgb) c = static_cast<std::uint8_t>(c ^ 0x55);
            // The first picture, another one, then the first again, each held until the test has
            // typed a key. The parent compares the output of the first and third.
            const bool shown =
                present_until_key(host, first) && present_until_key(host, other) && present_until_key(host, first);
            host.vga_video_mode(0x03);
            return shown ? 0 : 8;
        },
        [typed = 0](const std::string& out, int master) mutable {
            // Goes by the first row, which is drawn anew for each of the three pictures since they
            // differ there.
            if (count(out, "\x1b[1;9H") > static_cast<std::size_t>(typed)) {
                ++typed;
                [[maybe_unused]] const ssize_t n = ::write(master, "k", 1);
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status)) << "child status " << run.status;
    ASSERT_EQ(WEXITSTATUS(run.status), 0) << "exit 8: a picture never reached the terminal";
    const std::string row1 = "\x1b[1;9H";
    const auto a = run.output.find(row1);
    const auto b = run.output.find(row1, a + 1);
    const auto c = run.output.find(row1, b + 1);
    ASSERT_NE(c, std::string::npos) << "three redraws, each from the first row";
    // All that was sent from the start of the first picture to the start of the second. The output
    // from the third picture's start has to repeat it byte for byte.
    const std::string drawn = run.output.substr(a, b - a);
    // Guards the comparison: two equal true-colour pictures would pass it without showing anything
    // about the palette of 256.
    EXPECT_NE(drawn.find("\x1b[38;5;"), std::string::npos) << "not drawn in 256 colours";
    EXPECT_EQ(run.output.substr(c, drawn.size()), drawn) << "the picture came out otherwise the second time";
}

TEST_F(TerminalHost, StopSignalsEndPlaybackAsAKeyAndRestore) {
    // Each signal gets a child of its own, so that no state is left over from the signal before.
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        const pty_run run = run_on_pty([sig] {
            terminal_host host;
            host.vga_video_mode(0x13);
            host.vga_present(test_frame(), {});
            ::kill(::getpid(), sig);
            // The stop has to show in both ways at once, as a waiting key and as a pending
            // interrupt.
            if (!host.key_waiting() || !host.interrupt_pending()) return 5;
            if (host.read_key() != stop_signal_key) return 6;
            // One signal gives one key; after it has been read nothing may be left waiting.
            if (host.key_waiting()) return 7;
            host.vga_video_mode(0x03);
            return 0;
        });
        // NOLINTNEXTLINE(concurrency-mt-unsafe): only the test's own thread names signals
        const std::string how = std::string("signal ") + ::strsignal(sig);
        // Being ended by the signal would mean that the host had not caught it, and then there is
        // no exit status to check.
        ASSERT_TRUE(WIFEXITED(run.status)) << how << ": the process died (status " << run.status << ")";
        EXPECT_EQ(WEXITSTATUS(run.status), 0) << how << ": exit 5 no key, 6 wrong code, 7 key not consumed";
        expect_screen_given_back(run, how);
        expect_modes_restored(run, how);
    }
}

TEST_F(TerminalHost, ATerminalThatStopsReadingStillGetsItsScreenBackBeforeTheReport) {
    // The terminal takes nothing for a while (a stalled link, a busy
    // emulator) while pictures fill its buffer and playback ends; when it
    // reads again, the normal screen must come back before the report.
    bool stalled = false;
    const pty_run run = run_on_pty(
        [] {
            terminal_host host;
            host.vga_video_mode(0x13);
            vga_frame frame = test_frame();
            // 40 pictures at 5 ms apart are presented in little more than 200 ms, well within the
            // 3 seconds in which the test reads nothing.
            for (int i = 0; i < 40; ++i) {
                // The term i * 13 shifts all bytes from picture to picture: byte 1 is 7 in the
                // first and 20 in the second. No picture equals the one before it, so there is
                // always something new to draw.
                for (std::size_t p = 0; p < frame.rgb.size(); ++p)
                    frame.rgb[p] = static_cast<std::uint8_t>(p * 7 + static_cast<std::size_t>(i) * 13);
                host.vga_present(frame, {});
                ::poll(nullptr, 0, 5);
            }
            host.vga_video_mode(0x03);
            host.write_output("Flic statistics:\n");
            return 0;
        },
        [&stalled](const std::string& out, int) {
            if (!stalled && out.find(enter_screen) != std::string::npos) {
                // Sleeping in this callback is what stalls the terminal, because run_on_pty does
                // not read while it runs. The flag is set first and makes it happen once.
                stalled = true;
                ::poll(nullptr, 0, 3000);  // longer than the host waits for a terminal
            }
        });
    ASSERT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == 0) << "child status " << run.status;
    const auto report = run.output.rfind("Flic statistics:");
    ASSERT_NE(report, std::string::npos) << "no report";
    // Searches backwards from the report, so only a switch to the normal screen that came before
    // it counts.
    const auto left = run.output.rfind(leave_screen, report);
    EXPECT_NE(left, std::string::npos) << "the report came on the alternate screen: it was never left";
    // The cursor sequence must stand between entering the screen and the report; one sent before
    // playback is not enough.
    const auto shown = run.output.rfind(show_cursor, report);
    EXPECT_TRUE(shown != std::string::npos && shown > run.output.find(enter_screen))
        << "the cursor was not shown again before the report";
    expect_modes_restored(run, "stalled terminal");
}

TEST_F(TerminalHost, ACrashStillGivesTheTerminalBack) {
    const pty_run run = run_on_pty([] {
        terminal_host host;
        host.vga_video_mode(0x13);
        host.vga_present(test_frame(), {});
        ::raise(SIGABRT);  // as an uncaught exception would
        // Reached only if the signal were swallowed; the child would then exit normally and the
        // check below would fail.
        return 0;
    });
    // Whoever started the program must still see the true cause of death, so restoring the
    // terminal may not turn the crash into an ordinary exit.
    ASSERT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGABRT)
        << "the process must still die of its signal (status " << run.status << ")";
    expect_screen_given_back(run, "abort");
    expect_modes_restored(run, "abort");
}

// The handler a program had for a fatal signal before the terminal was taken
// (a sanitizer's, a crash reporter's) writes this and ends the process, with
// a status that tells whether the terminal was already back in its own modes
// and the handler got the signal's own information.
constexpr char before_marker[] = "[the handler from before ran]";
// Each outcome has an exit status of its own, apart from the 0 and 9 that the child itself
// returns, so the parent can tell what happened in the handler.
constexpr int before_ran = 40;
constexpr int before_ran_in_raw_mode = 41;
constexpr int before_got_other_information = 42;
// Sent along with SIGSEGV and compared in the handler, to see that the signal's information
// arrives unchanged.
constexpr int queued_value = 1234;

int status_of_handler_from_before(bool information_matches) {
    // Runs inside a signal handler, hence the plain write instead of a stream. The size less one
    // leaves out the closing zero.
    [[maybe_unused]] const ssize_t n = ::write(STDOUT_FILENO, before_marker, sizeof before_marker - 1);
    termios now{};
    // Both flags have to be set again. If the modes cannot be read at all, that counts as raw.
    const bool cooked = ::tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & (ICANON | ECHO)) == (ICANON | ECHO);
    // Checked before the information, so 42 is reported only when the terminal was already back.
    if (!cooked) return before_ran_in_raw_mode;
    return information_matches ? before_ran : before_got_other_information;
}

// A handler of this form gets only the signal's number, so there is no information to compare and
// it passes true.
extern "C" void plain_handler_from_before(int) { ::_exit(status_of_handler_from_before(true)); }

extern "C" void siginfo_handler_from_before(int signal, siginfo_t* info, void* context) {
    // SI_QUEUE and the value together show that this is the signal as sigqueue sent it. A signal
    // raised again on the way would carry another code and no value.
    const bool same = context != nullptr && info != nullptr && info->si_signo == signal && info->si_code == SI_QUEUE &&
                      info->si_value.sival_int == queued_value;
    ::_exit(status_of_handler_from_before(same));
}

TEST_F(TerminalHost, AFatalSignalGoesOnToTheHandlerFromBeforeOnceTheTerminalIsBack) {
    enum class before { plain, siginfo, ignored };
    struct row {
        const char* what;
        int signal;
        before handler;
        // A plain function pointer, so the lambdas in the table cannot capture anything; they get
        // the signal as an argument.
        void (*send)(int signal);
        // When the signal does nothing, the child plays on to its end and exits with 0.
        int want_exit;    // -1: the process must die of the signal
        bool want_shown;  // the handler from before writes its marker
    };
    const row rows[] = {
        {"SIGABRT to a plain handler", SIGABRT, before::plain, [](int sig) { ::raise(sig); }, before_ran, true},
        {"SIGSEGV to a handler that takes the signal's information", SIGSEGV, before::siginfo,
         [](int sig) {
             sigval value{};
             // Without sigqueue there would be no value to recognise: raise and kill send only the
             // signal.
             value.sival_int = queued_value;
             ::sigqueue(::getpid(), sig, value);
         },
         before_ran, true},
        // A background job's SIGQUIT: ignored before, so it does nothing now.
        {"an ignored SIGQUIT", SIGQUIT, before::ignored, [](int sig) { ::kill(::getpid(), sig); }, 0, false},
        // abort() ends the process even so: the terminal must still come back.
        {"abort() with SIGABRT ignored", SIGABRT, before::ignored, [](int) { std::abort(); }, -1, false},
    };
    for (const row& r : rows) {
        const pty_run run = run_on_pty([&r] {
            struct sigaction action {};
            sigemptyset(&action.sa_mask);
            switch (r.handler) {
                case before::plain: action.sa_handler = plain_handler_from_before; break;
                case before::siginfo:
                    action.sa_sigaction = siginfo_handler_from_before;
                    // Without this flag the kernel does not promise the handler its second and
                    // third arguments.
                    action.sa_flags = SA_SIGINFO;
                    break;
                case before::ignored: action.sa_handler = SIG_IGN; break;
            }
            ::sigaction(r.signal, &action, nullptr);
            // Made only after the handler is in place: the host has to find it there when it takes
            // the terminal, or there would be nothing to pass the signal on to.
            terminal_host host;
            host.vga_video_mode(0x13);
            host.vga_present(test_frame(), {});
            r.send(r.signal);
            // Still here: the signal was one that does nothing, and the
            // terminal must still be ours, in raw mode.
            termios now{};
            ::tcgetattr(STDIN_FILENO, &now);
            // Only the ignored SIGQUIT is meant to get this far. Had the host given the terminal
            // back for it, playback would go on with the wrong modes; status 9 reports that.
            if ((now.c_lflag & (ICANON | ECHO)) != 0) return 9;
            host.vga_video_mode(0x03);
            return 0;
        });
        const std::string how = r.what;
        // Death by a signal leaves no exit status, so it is checked by the signal's number
        // instead.
        if (r.want_exit < 0) {
            EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == r.signal)
                << how << ": the process must die of its signal (status " << run.status << ")";
        } else {
            EXPECT_TRUE(WIFEXITED(run.status) && WEXITSTATUS(run.status) == r.want_exit)
                << how << ": status " << run.status << ", expected exit " << r.want_exit << " (" << before_ran
                << ": the handler from before ran; " << before_ran_in_raw_mode
                << ": it ran before the modes came back; " << before_got_other_information
                << ": it got other information; 9: the terminal was given back)";
        }
        const auto marker = run.output.find(before_marker);
        EXPECT_EQ(marker != std::string::npos, r.want_shown)
            << how << ": the handler from before " << (r.want_shown ? "did not run" : "ran");
        expect_screen_given_back(run, how);
        expect_modes_restored(run, how);
        if (marker != std::string::npos) {
            // With a handler that runs last, the order in the output shows the order of events:
            // first the screen is given back, then the marker appears on the normal screen.
            const auto left = run.output.find(leave_screen);
            EXPECT_TRUE(left != std::string::npos && left < marker)
                << how << ": the handler from before ran before the screen was given back";
        }
    }
}

// --- Colours ------------------------------------------------------------------------

// What tmux answers in the colour tests, and whether it was asked.
const char* tmux_answer = nullptr;
// fake_tmux takes no arguments, so each row passes its answer in through one global and reads the
// number of calls from the other.
int tmux_asked = 0;
const char* fake_tmux() {
    ++tmux_asked;
    return tmux_answer;
}

TEST(TerminalColours, TheSettingThenColortermThenTmuxDecide) {
    using tc = terminal_colours;
    struct row {
        const char* what;
        const char* korvelin_colors;
        const char* colorterm;
        const char* tmux;           // TMUX
        const char* tmux_features;  // tmux's answer (null: none)
        // An empty value is a result of its own: none of the three sources decided.
        std::optional<tc> colours;  // none: what TERM is known for
        // Asking tmux is a last resort, so the rows in which the setting or COLORTERM has decided
        // expect that it was not asked.
        bool tmux_asked;
        bool warned;
    };
    const char* in_tmux = "/tmp/tmux-0/default,123,0";
    // The order is the setting, then COLORTERM, then tmux. A setting that is not understood only
    // adds a warning and leaves the choice to the others; case matters, so "TrueColor" is one of
    // those. In tmux's list a feature counts only as a whole item between commas: "RGBX,xTc" holds
    // neither RGB nor Tc.
    const row rows[] = {
        {"nothing set", nullptr, nullptr, nullptr, nullptr, std::nullopt, false, false},
        {"COLORTERM truecolor", nullptr, "truecolor", nullptr, nullptr, tc::truecolor, false, false},
        {"COLORTERM 24bit", nullptr, "24bit", nullptr, nullptr, tc::truecolor, false, false},
        {"COLORTERM of no depth", nullptr, "yes", nullptr, nullptr, std::nullopt, false, false},
        {"tmux client with RGB", nullptr, nullptr, in_tmux, "256,RGB,title", tc::truecolor, true, false},
        {"tmux client with Tc", nullptr, nullptr, in_tmux, "Tc", tc::truecolor, true, false},
        {"tmux client without", nullptr, nullptr, in_tmux, "256,title,bpaste", std::nullopt, true, false},
        {"tmux feature names only whole", nullptr, nullptr, in_tmux, "RGBX,xTc", std::nullopt, true, false},
        {"tmux gives no answer", nullptr, nullptr, in_tmux, nullptr, std::nullopt, true, false},
        {"tmux not asked after COLORTERM", nullptr, "truecolor", in_tmux, "256", tc::truecolor, false, false},
        {"empty TMUX is no tmux", nullptr, nullptr, "", "RGB", std::nullopt, false, false},
        {"setting 16 over COLORTERM", "16", "truecolor", nullptr, nullptr, tc::indexed_16, false, false},
        {"setting 256 over tmux", "256", nullptr, in_tmux, "RGB", tc::indexed_256, false, false},
        {"setting truecolor", "truecolor", nullptr, nullptr, nullptr, tc::truecolor, false, false},
        {"bad setting warns, COLORTERM decides", "24", "24bit", nullptr, nullptr, tc::truecolor, false, true},
        {"bad setting warns, TERM decides", "TrueColor", nullptr, nullptr, nullptr, std::nullopt, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        tmux_answer = r.tmux_features;
        // Counted afresh for each row, or one question would show up in all the rows after it.
        tmux_asked = 0;
        terminal_colour_environment env;
        env.korvelin_colors = r.korvelin_colors;
        env.colorterm = r.colorterm;
        env.tmux = r.tmux;
        env.tmux_features = fake_tmux;
        const terminal_colour_choice choice = choose_terminal_colours(env);
        EXPECT_EQ(choice.colours, r.colours);
        EXPECT_EQ(tmux_asked > 0, r.tmux_asked);
        EXPECT_EQ(!choice.warning.empty(), r.warned) << choice.warning;
        if (r.warned) {
            // The warning has to quote the value that was not understood. Rows that expect a
            // warning must therefore have a setting, because a null pointer cannot be searched
            // for.
            EXPECT_NE(choice.warning.find(r.korvelin_colors), std::string::npos) << choice.warning;
        }
    }
}

}  // namespace
