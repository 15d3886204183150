// libFuzzer harness for the emulated adapter: any input is a sequence of
// port, window, interrupt-mask and BIOS operations (fuzz/vga_ops.h), run on
// the virtual clock with a sink installed, then a scanout and a sleep.
//
// What must hold for every input:
// - no crash and no hang: every operation and every sleep ends;
// - every frame, scanned out or handed to the sink, is as large as the
//   registers allow at most: (Horizontal Display End + 1) characters of at
//   most 9 dots, and Vertical Display End + 1 lines (10 bits), never empty,
//   with one index per pixel and, when it has colours, three per pixel; a
//   frame built now from the registers as they stand fits them exactly;
// - time only moves forward: the clock never goes back, a frame's display
//   never begins after the time it is handed over nor before the frame
//   before it, and the refresh count only grows (from each mode set on).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz/vga_ops.h"
#include "vga/vga.h"

namespace {

// Operations per input at most: enough for several mode sets and a picture,
// few enough that an input of repeated sleeps stays quick.
constexpr std::size_t max_ops = 4096;
// The final sleep: long enough to hand over a few frames at any geometry.
constexpr std::int64_t final_sleep_ns = 40'000'000;
// The sleeps of the sequence together, at most: a frame can be as short as
// 80 dots (3 us), and the virtual clock hands the sink every one of them.
constexpr std::int64_t sleep_budget_ns = 100'000'000;
// Scanouts the sequence asks for, at most: each builds a whole picture (a
// text frame is 720 x 400), the cost of hundreds of port operations.
constexpr int max_scanouts = 4;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_vga: %s\n", what);
    __builtin_trap();
}

struct input {
    const std::uint8_t* p;
    const std::uint8_t* end;
    bool empty() const { return p == end; }
    std::uint8_t byte() { return p < end ? *p++ : 0; }
    std::uint16_t word() {
        const std::uint8_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
    std::uint16_t port() {
        const std::uint8_t b = byte();
        if (b == vga_ops::port_escape) return word();
        return static_cast<std::uint16_t>(vga_ops::port_base + b % vga_ops::port_span);
    }
};

int vertical_display_end() {
    const int overflow = vga_crtc_reg(0x07);
    return vga_crtc_reg(0x12) | ((overflow & 0x02) << 7) | ((overflow & 0x40) << 3);
}

// The bounds every frame keeps.
void check_shape(const vga_frame& f) {
    if (f.width < 1 || f.height < 1) fail("an empty frame");
    if (f.width > 256 * 9 || f.height > 1024) fail("a frame larger than any registers allow");
    const std::size_t pixels = static_cast<std::size_t>(f.width) * static_cast<std::size_t>(f.height);
    if (f.index.size() != pixels) fail("a frame without one index per pixel");
    if (!f.rgb.empty() && f.rgb.size() != 3 * pixels) fail("a frame without three colours per pixel");
}

// A frame built from the registers as they stand.
void check_against_registers(const vga_frame& f) {
    check_shape(f);
    if (f.width > (vga_crtc_reg(0x01) + 1) * 9) fail("a frame wider than Horizontal Display End allows");
    if (f.height > vertical_display_end() + 1) fail("a frame taller than Vertical Display End allows");
}

struct checking_sink : vga_frame_sink {
    std::int64_t last_time = -1;
    std::uint64_t last_refresh = 0;

    // The count starts again at each mode set.
    void vga_video_mode(std::uint8_t) override { last_refresh = 0; }

    void vga_present(const vga_frame& frame, const vga_frame_info& info) override {
        check_shape(frame);
        if (info.time_ns < last_time) fail("a frame began before the one before it");
        if (info.time_ns > vga_now_ns()) fail("a frame was handed over before it began");
        if (info.refresh <= last_refresh) fail("the refresh count did not grow");
        last_time = info.time_ns;
        last_refresh = info.refresh;
    }
};

std::int64_t checked_now(std::int64_t& last) {
    const std::int64_t now = vga_now_ns();
    if (now < last) fail("the clock went back");
    last = now;
    return now;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vga_reset();
    vga_set_clock(vga_clock_kind::virtual_time);
    checking_sink sink;
    vga_set_frame_sink(&sink);

    input in{data, data + size};
    std::int64_t last = 0;
    std::int64_t slept = 0;
    int scanouts = 0;
    for (std::size_t n = 0; n < max_ops && !in.empty(); ++n) {
        const std::uint8_t op = in.byte() % vga_ops::opcode_count;
        switch (op) {
            case vga_ops::out8: {
                const std::uint16_t port = in.port();
                vga_out8(port, in.byte());
                break;
            }
            case vga_ops::out16: {
                const std::uint16_t port = in.port();
                vga_out16(port, in.word());
                break;
            }
            case vga_ops::in8: (void)vga_in8(in.port()); break;
            case vga_ops::window_write8: {
                const std::uint16_t offset = in.word();
                vga_window_write8(offset, in.byte());
                break;
            }
            case vga_ops::window_write16: {
                const std::uint16_t offset = in.word();
                vga_window_write16(offset, in.word());
                break;
            }
            case vga_ops::window_read8: (void)vga_window_read8(in.word()); break;
            case vga_ops::window_read16: (void)vga_window_read16(in.word()); break;
            case vga_ops::bios_mode: bios_set_video_mode(in.byte()); break;
            case vga_ops::sleep_us: {
                const std::int64_t ns = std::min<std::int64_t>(std::int64_t{in.word()} * 1000, sleep_budget_ns - slept);
                slept += ns;
                vga_sleep_ns(ns);
                break;
            }
            case vga_ops::irq_off: interrupts_off(); break;
            case vga_ops::irq_on: interrupts_on(); break;
            case vga_ops::scanout:
                if (++scanouts <= max_scanouts) check_against_registers(vga_scanout());
                break;
            case vga_ops::catch_up: vga_catch_up(); break;
            default: break;
        }
        checked_now(last);
    }

    check_against_registers(vga_scanout());
    const std::int64_t before = checked_now(last);
    vga_sleep_ns(final_sleep_ns);
    if (checked_now(last) < before + final_sleep_ns) fail("a sleep took less time than asked");

    vga_set_frame_sink(nullptr);
    interrupts_on();
    return 0;
}
