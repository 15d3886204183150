// The beam and the clock it runs on.
//
// The frame geometry follows the timing registers (vga/registers.h): the dot
// clock from the Miscellaneous Output's Clock Select (25.175 or 28.322 MHz;
// the two external selections run at 25.175), halved by the Clocking Mode's
// dot clock bit; 8 or 9 dots per character clock (Clocking Mode bit 0);
// Horizontal Total + 5 character clocks per line and Vertical Total + 2 lines
// per frame, with horizontal blanking from its start and end registers and
// vertical blanking and retrace from theirs, with the bits the Overflow and
// Maximum Scan Line registers add. The scan-line divider (Mode Control bit 2)
// is not modelled. Display begins at scan line 0 of every frame.
//
// Events: when vertical retrace begins, the Start Address is latched; when a
// frame's active display begins, that frame is built and handed to the sink.
// They are processed whenever the adapter is touched and time has passed one.

#include <algorithm>
#include <limits>
#include <utility>

#include "vga/machine.h"

namespace vga_internal {

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

// How far before the start of vertical retrace a poll's sleep ends (see
// wall_poll_sleep): where it starts and the bounds it moves within.
constexpr std::int64_t start_poll_margin_ns = 200'000;
constexpr std::int64_t min_poll_margin_ns = 20'000;
constexpr std::int64_t max_poll_margin_ns = 3'000'000;

std::int64_t dots_at(std::int64_t t) { return vga.base_dot + (t - vga.base_ns) * vga.geom.dot_hz / ns_per_s; }

// The first emulated time at which the beam has reached dot d of the current frame.
std::int64_t time_of_dot(std::int64_t d) {
    const std::int64_t ahead = d - vga.base_dot;
    if (ahead <= 0) return vga.base_ns;
    return vga.base_ns + (ahead * ns_per_s + vga.geom.dot_hz - 1) / vga.geom.dot_hz;
}

std::int64_t retrace_dot() { return static_cast<std::int64_t>(vga.geom.retrace_line) * vga.geom.line_dots; }

void schedule() {
    const bool retrace_pending = !vga.retrace_done && vga.geom.retrace_line >= 0;
    vga.next_event_ns = time_of_dot(retrace_pending ? retrace_dot() : vga.geom.frame_dots);
}

// Keeps the products in dots_at small: whole seconds move from the time base
// into the dot count exactly.
void rebase(std::int64_t t) {
    if (t - vga.base_ns < ns_per_s) return;
    const std::int64_t seconds = (t - vga.base_ns) / ns_per_s;
    vga.base_ns += seconds * ns_per_s;
    vga.base_dot += seconds * vga.geom.dot_hz;
}

// A per-line (or per-character) signal that switches on at `start` and off at
// the first later count whose low bits equal `end`, as the CRTC's comparators
// do; run twice round the counter so a signal that runs past the total into
// the next frame is seen from count 0.
template <std::size_t N>
void mark_interval(std::array<std::uint8_t, N>& flags, int total, int start, int end, int end_mask, std::uint8_t bit) {
    bool on = false;
    for (int pass = 0; pass < 2; ++pass) {
        for (int c = 0; c < total; ++c) {
            if (on && (c & end_mask) == end) on = false;
            if (c == start) on = true;
            if (pass == 1) {
                if (on)
                    flags[c] |= bit;
                else
                    flags[c] &= static_cast<std::uint8_t>(~bit);
            }
        }
    }
}

beam_geometry compute_geometry() {
    beam_geometry g;
    const crtc_registers& r = vga.crtc.reg;
    const std::uint8_t clocking = vga.seq.reg[seq_reg::clocking_mode];
    g.dot_hz = clock_select(vga.misc) == clock_28mhz ? 28'322'000 : 25'175'000;
    if (clocking & clocking_mode_bits::dot_clock_halved) g.dot_hz /= 2;
    g.char_dots = (clocking & clocking_mode_bits::eight_dot_chars) ? 8 : 9;
    g.h_total = r[crtc_reg::horizontal_total] + 5;
    g.v_total = vertical_total(r) + 2;
    g.line_dots = static_cast<std::int64_t>(g.h_total) * g.char_dots;
    g.frame_dots = g.line_dots * g.v_total;

    const int hblank_start = r[crtc_reg::start_horizontal_blanking];
    const int hblank_end = end_horizontal_blanking(r);
    mark_interval(g.hblank, g.h_total, hblank_start, hblank_end, end_horizontal_blanking_mask, 1);

    const int vblank_start = start_vertical_blanking(r);
    const int vblank_end = end_vertical_blanking(r);
    const int vretrace_start = vertical_retrace_start(r);
    const int vretrace_end = vertical_retrace_end(r);
    mark_interval(g.line, g.v_total, vblank_start, vblank_end, end_vertical_blanking_mask, vblank_flag);
    mark_interval(g.line, g.v_total, vretrace_start, vretrace_end, vertical_retrace_end_mask, vretrace_flag);
    g.retrace_line = vretrace_start < g.v_total ? vretrace_start : -1;
    return g;
}

void present_frame(std::int64_t began_ns) {
    ++vga.refresh;
    if (vga.sink == nullptr) return;
    const bool with_rgb = vga.sink->wants_rgb();
    if (!vga.frame_valid || (with_rgb && !vga.frame_has_rgb)) {
        // The picture is built into the spare frame (the buffers of the one
        // before) and compared with the frame last handed over. Built again,
        // it is often that same picture (the program drew into a page off
        // screen, or set a register to the value it had): then its colours
        // need no converting and the sink is told nothing changed.
        vga_frame& built = vga.spare;
        build_frame(built, false);
        const vga_frame& last = vga.frame;
        const bool off = screen_is_off();
        const bool same = vga.picture != 0 && built.width == last.width && built.height == last.height &&
                          built.text_mode == last.text_mode && built.index == last.index &&
                          vga.dac.rgb == vga.shown_dac && off == vga.shown_screen_off;
        if (same)
            built.rgb.swap(vga.frame.rgb);
        else
            ++vga.picture;
        std::swap(vga.frame, built);
        vga_frame& f = vga.frame;
        if (with_rgb && f.rgb.empty() && !f.index.empty()) build_rgb(f);
        f.picture = vga.picture;
        vga.shown_dac = vga.dac.rgb;
        vga.shown_screen_off = off;
        vga.frame_valid = true;
        vga.frame_has_rgb = !f.rgb.empty() || f.index.empty();
    }
    const vga_frame_info info{began_ns, vga.refresh, vga.latched_start};
    // The sink may touch the adapter (read the clock, scan out); it must not
    // see events processed again from inside its own call.
    struct presenting_scope {
        presenting_scope() { vga.presenting = true; }
        ~presenting_scope() { vga.presenting = false; }
        presenting_scope(const presenting_scope&) = delete;
        presenting_scope& operator=(const presenting_scope&) = delete;
    } scope;
    vga.sink->vga_present(vga.frame, info);
}

void latch_start() {
    const std::uint16_t start = start_address(vga.crtc.reg);
    if (start != vga.latched_start) vga.frame_valid = false;
    vga.latched_start = start;
}

}  // namespace

void timing_reset() {
    clock_reset();
    vga.base_ns = 0;
    vga.base_dot = 0;
    vga.retrace_done = false;
    vga.next_event_ns = 0;
    vga.poll_margin_ns = start_poll_margin_ns;
    vga.poll_spin_until = 0;
}

void process_events(std::int64_t t) {
    if (vga.presenting) return;
    rebase(t);
    for (;;) {
        const std::int64_t pos = dots_at(t);
        if (!vga.retrace_done && vga.geom.retrace_line >= 0 && pos >= retrace_dot()) {
            latch_start();
            vga.retrace_done = true;
        }
        if (pos < vga.geom.frame_dots) break;
        // Far behind (a long sleep, or a stalled process on wall time): the
        // frames in between are alike, since nothing touched the adapter
        // meanwhile. Count them and go on with the last. Only the virtual
        // clock with a sink hands over every one.
        const std::int64_t whole = pos / vga.geom.frame_dots;
        if (whole > 1 && (vga.sink == nullptr || clk.kind == clock_kind::wall_time)) {
            vga.refresh += static_cast<std::uint64_t>(whole - 1);
            vga.base_dot -= (whole - 1) * vga.geom.frame_dots;
            if (vga.geom.retrace_line >= 0) latch_start();
        }
        const std::int64_t began = time_of_dot(vga.geom.frame_dots);
        vga.base_dot -= vga.geom.frame_dots;
        vga.retrace_done = false;
        present_frame(began);
    }
    schedule();
}

void retime() {
    const std::int64_t t = clk.now_ns;
    process_events(t);
    const std::int64_t pos = std::clamp<std::int64_t>(dots_at(t), 0, vga.geom.frame_dots - 1);
    const std::int64_t line = pos / vga.geom.line_dots;
    const std::int64_t dot = pos % vga.geom.line_dots;
    vga.geom = compute_geometry();
    // The beam keeps its line and its place in the line, as far as the new
    // geometry has them, so polling never sees it run backwards within a frame.
    const std::int64_t new_line = std::min<std::int64_t>(line, vga.geom.v_total - 1);
    const std::int64_t new_dot = std::min<std::int64_t>(dot, vga.geom.line_dots - 1);
    vga.base_ns = t;
    vga.base_dot = new_line * vga.geom.line_dots + new_dot;
    vga.poll_spin_until = 0;
    vga.retrace_done = vga.geom.retrace_line >= 0 && vga.base_dot >= retrace_dot();
    schedule();
}

std::uint8_t input_status() {
    const beam_geometry& g = vga.geom;
    std::int64_t pos = dots_at(clk.now_ns);
    if (pos >= g.frame_dots || pos < 0) pos = ((pos % g.frame_dots) + g.frame_dots) % g.frame_dots;
    const std::int64_t line = pos / g.line_dots;
    const std::int64_t ch = (pos - line * g.line_dots) / g.char_dots;
    const std::uint8_t flags = g.line[static_cast<std::size_t>(line)];
    std::uint8_t v = 0;
    if (flags & vretrace_flag) v |= input_status_1_bits::vertical_retrace;
    if ((flags & vblank_flag) || g.hblank[static_cast<std::size_t>(ch)]) v |= input_status_1_bits::display_disabled;
    return v;
}

namespace {

// The first scan line after `line`, counted on into the next frame, at which
// the vertical signal `bit` turns `on` (or off); -1 if it never does.
int next_edge(const beam_geometry& g, int line, std::uint8_t bit, bool on) {
    bool was = (g.line[static_cast<std::size_t>(line)] & bit) != 0;
    for (int k = 1; k <= g.v_total; ++k) {
        const bool is = (g.line[static_cast<std::size_t>((line + k) % g.v_total)] & bit) != 0;
        if (is != was && is == on) return line + k;
        was = is;
    }
    return -1;
}

}  // namespace

// A poll of Input Status #1 on wall time that repeats the last answer sleeps
// until shortly before the answer can matter. A poller waits for the start of
// vertical retrace (a flip, a wait for retrace), for its end, or for the
// display to come back after vertical blanking. Only the start of retrace
// must be met closely, since it lasts two scan lines and the module writes
// the panning within it: the sleep ends a margin before it and the poll spins
// through the edge. The end of retrace or of blanking may be seen late
// without harm (the next retrace is a whole display away), so those sleeps
// end at the edge itself. Horizontal blanking in the display ends within
// microseconds and is spun through.
void wall_poll_sleep() {
    // A held clock (Pause) stands still, so no edge comes, however near it
    // was: a spin would never end. The poll gives the thread away through
    // the clock's waits instead, where the host finds the key that resumes.
    if (clock_held()) {
        clock_wait_until(clk.now_ns);
        return;
    }
    // Spinning towards an edge already found near: no need to look again.
    if (clk.now_ns < vga.poll_spin_until) return;
    const std::int64_t margin_ns = vga.poll_margin_ns;
    const beam_geometry& g = vga.geom;
    const std::int64_t pos = std::clamp<std::int64_t>(dots_at(clk.now_ns), 0, g.frame_dots - 1);
    const int line = static_cast<int>(pos / g.line_dots);
    const int ch = static_cast<int>((pos - std::int64_t{line} * g.line_dots) / g.char_dots);
    const std::uint8_t here = g.line[static_cast<std::size_t>(line)];
    if (!(here & vblank_flag) && g.hblank[static_cast<std::size_t>(ch)]) return;

    const auto line_time = [&](int l) { return time_of_dot(std::int64_t{l} * g.line_dots); };
    // wake: when to stop sleeping; edge: the edge that wake leads up to.
    std::int64_t wake = std::numeric_limits<std::int64_t>::max();
    std::int64_t edge = wake;
    const auto consider = [&](int l, std::int64_t margin) {
        if (l < 0) return;
        const std::int64_t at = line_time(l);
        if (at - margin < wake) {
            wake = at - margin;
            edge = at;
        }
    };
    consider(next_edge(g, line, vretrace_flag, true), margin_ns);
    if (here & vretrace_flag) consider(next_edge(g, line, vretrace_flag, false), 0);
    if (here & vblank_flag) consider(next_edge(g, line, vblank_flag, false), 0);
    if (edge == std::numeric_limits<std::int64_t>::max()) {
        // Timing registers under which no vertical signal ever changes: the
        // answer is final, so a poller waits for ever as on the real card,
        // but need not burn a core doing it.
        clock_wait_until(clk.now_ns + 1'000'000);
        if (clk.now_ns >= vga.next_event_ns) process_events(clk.now_ns);
        return;
    }
    if (wake - clk.now_ns < margin_ns / 4) {
        vga.poll_spin_until = std::min(edge, vga.next_event_ns);
        return;
    }
    const std::int64_t target = std::min(wake, vga.next_event_ns);
    clock_wait_until(target);
    // The margin follows how late the host's sleeps come back: it tracks
    // the lateness that one wake in twenty exceeds, stepping up 19 times as
    // far after a wake later than the margin as it steps down after one
    // earlier. The spin then costs about the gap between that lateness and
    // the median one, and a wake a little later still sees the retrace,
    // which lasts two scan lines (64 us) in the 320x240 mode. Measured in
    // the player on the 15-core EPYC under KVM this was made on, with
    // compilers running on most cores: the median wake came back 37 us late,
    // the 90th percentile 57 us, the 95th 64 us, the 99th 92 us, and a few
    // in a thousand some milliseconds late. Those come late whatever the
    // margin (a spinning thread loses the CPU just the same), so a margin
    // fed by the worst wakes mostly spins for nothing. On those wakes, one
    // that doubled the last lateness and faded over dozens of frames would
    // have spun 0.23 ms a frame and missed 5 retraces in 2400 frames; this
    // one spins 0.04 ms and misses 12.
    const std::int64_t late = clk.now_ns - target;
    constexpr std::int64_t step_ns = 2'000;
    vga.poll_margin_ns += late > vga.poll_margin_ns ? 19 * step_ns : -step_ns;
    vga.poll_margin_ns = std::clamp<std::int64_t>(vga.poll_margin_ns, min_poll_margin_ns, max_poll_margin_ns);
    if (clk.now_ns >= vga.next_event_ns) process_events(clk.now_ns);
}

}  // namespace vga_internal

using namespace vga_internal;

namespace {

// The adapter is the one device on the emulated clock: its events are the
// start of vertical retrace and the start of each frame's active display.
struct adapter_on_clock final : clock_device {
    adapter_on_clock() { clock_set_device(this); }
    std::int64_t next_event_ns() const override { return vga.next_event_ns; }
    void run_until(std::int64_t t) override { process_events(t); }
    void sleep_begins() override { vga.last_was_status_read = false; }
};

adapter_on_clock adapter_device;

}  // namespace

void vga_set_clock(vga_clock_kind kind) { clock_set_kind(kind); }
std::int64_t vga_now_ns() { return clock_now_ns(); }
void vga_catch_up() { clock_catch_up(); }
void vga_sleep_ns(std::int64_t ns) { clock_sleep_ns(ns); }

void vga_set_frame_sink(vga_frame_sink* sink) { vga.sink = sink; }
