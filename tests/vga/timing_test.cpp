// The beam on the virtual clock: refresh rates derived from the timing
// registers, Input Status #1 against the beam position, Start Address
// latching at vertical retrace, frames handed to the sink as display begins.
#include <cmath>
#include <vector>

#include "tests/vga/support.h"

using namespace vga_test;

namespace {

// What a frame lasts by the registers: (Horizontal Total + 5) x 8 dots per
// line, Vertical Total + 2 lines, at the dot clock Miscellaneous Output picks.
double frame_ns_from_registers() {
    const double dot_hz = clock_select(vga_misc_output()) == clock_28mhz ? 28'322'000.0 : 25'175'000.0;
    const crtc_registers r = crtc_now();
    const int chars = r[crtc_reg::horizontal_total] + 5;
    const int lines = vertical_total(r) + 2;
    return chars * 8 * lines * 1e9 / dot_hz;
}

TEST_F(Adapter, RefreshRateFollowsTheTimingRegisters) {
    struct mode_case {
        const char* name;
        void (*program)();
        double hz;
    };
    const mode_case cases[] = {
        {"BIOS mode 13h (800 x 449 dots at 25.175 MHz)", [] { bios_set_video_mode(0x13); }, 70.09},
        {"320x240 unchained (800 x 527 dots at 25.175 MHz)", program_320x240, 59.71},
    };
    for (const mode_case& c : cases) {
        vga_reset();
        c.program();
        const double expected_ns = frame_ns_from_registers();
        EXPECT_NEAR(1e9 / expected_ns, c.hz, 0.005) << c.name << ": the registers' own rate";
        const std::int64_t first = wait_retrace_start();
        const std::int64_t second = wait_retrace_start();
        const std::int64_t tenth = [&] {
            std::int64_t t = second;
            for (int k = 0; k < 8; ++k) t = wait_retrace_start();
            return t;
        }();
        // Each retrace start is seen within one port access (1 us) of its edge.
        EXPECT_NEAR(static_cast<double>(second - first), expected_ns, 1000.0) << c.name << ": one frame";
        EXPECT_NEAR(static_cast<double>(tenth - first), 9 * expected_ns, 1000.0) << c.name << ": nine frames";
    }
}

TEST_F(Adapter, StatusBitsFollowTheBeamInMode13h) {
    bios_set_video_mode(0x13);
    // Mode 13h: 31.777 us a line; retrace lines 412-413 (10h = 9Ch, 11h low
    // nibble Eh), vertical blanking lines 406-440 (15h = 96h, 16h = B9h),
    // horizontal blanking from character 80 to 97 of 100 (25.42 to 31.10 us
    // into a line), display from line 0 of the next frame, 37 lines after the
    // retrace begins. Times are from the start of retrace.
    struct sample {
        double after_retrace_us;
        std::uint8_t bits;  // Input Status #1: vertical retrace, display disabled
        const char* where;
    };
    const sample samples[] = {
        {-200.0, 0x00, "line 405, 22.4 us in: border, not blanked"},
        {-196.0, 0x01, "line 405, 26.4 us in: horizontal blanking"},
        {-5.0, 0x01, "line 411: vertical blanking, no retrace yet"},
        {5.0, 0x09, "line 412: retrace"},
        {40.0, 0x09, "line 413: retrace"},
        {70.0, 0x01, "line 414: retrace over, still blanked"},
        {925.0, 0x00, "line 441, 3.5 us in: blanking over"},
        {950.0, 0x01, "line 441, 28.5 us in: horizontal blanking"},
        {1180.0, 0x00, "line 0 of the next frame, 4.2 us in: display"},
    };
    for (const sample& s : samples) {
        // Land at the sample's time after a freshly seen retrace start; the
        // edge lies at most 1 us before the read that saw it.
        const std::int64_t seen = wait_retrace_start();
        std::int64_t offset_ns = std::llround(s.after_retrace_us * 1000);
        if (offset_ns < 0) offset_ns += std::llround(frame_ns_from_registers());  // before the next retrace
        vga_sleep_ns(seen + offset_ns - vga_now_ns());
        EXPECT_EQ(vga_in8(ports::input_status_1) &
                      (input_status_1_bits::vertical_retrace | input_status_1_bits::display_disabled),
                  s.bits)
            << s.after_retrace_us << " us from retrace: " << s.where;
    }
}

TEST_F(Adapter, RetraceAndBlankingLastAsTheRegistersSay) {
    program_320x240();
    // 320x240: retrace from line 490 (10h = EAh with 07h bit 2) until the line
    // whose low nibble is Ch (11h = ACh): lines 490-491. Vertical blanking
    // from line 487 (15h = E7h, 07h bit 3) until low byte 06h (16h): line 518.
    const double line_ns = 800 * 1e9 / 25'175'000.0;
    const std::int64_t start = wait_retrace_start();
    while (in_retrace()) {
    }
    const std::int64_t retrace_end = vga_now_ns();
    while (display_disabled()) {
    }
    const std::int64_t display_back = vga_now_ns();
    EXPECT_NEAR(static_cast<double>(retrace_end - start), 2 * line_ns, 2000.0) << "retrace: lines 490-491";
    EXPECT_NEAR(static_cast<double>(display_back - start), 28 * line_ns, 2000.0) << "blanking ends at line 518";
}

TEST_F(Adapter, StartAddressIsLatchedWhenRetraceBegins) {
    program_320x240();
    map_mask(0x0F);
    for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), o < 0x4B00 ? 1 : 2);
    wait_retrace_end();
    EXPECT_EQ(vga_scanout().index[0], 1) << "page 0 shown";

    set_start(0x4B00);  // during the display
    EXPECT_EQ(vga_scanout().index[0], 1) << "a new Start Address waits for the next retrace";
    wait_retrace_start();
    EXPECT_EQ(vga_scanout().index[0], 2) << "latched as the retrace began";

    set_start(0x0000);  // during the retrace, after the latch
    EXPECT_EQ(vga_scanout().index[0], 2) << "written after the latch: still the old page";
    wait_retrace_end();
    vga_sleep_ns(5'000'000);
    EXPECT_EQ(vga_scanout().index[0], 2) << "through the next display, which begins without a latch";
    wait_retrace_start();
    EXPECT_EQ(vga_scanout().index[0], 1) << "latched at the following retrace";
}

struct recorder : vga_frame_sink {
    struct shown {
        vga_frame frame;
        vga_frame_info info;
        std::int64_t handed_at;
    };
    std::vector<shown> frames;
    void vga_present(const vga_frame& f, const vga_frame_info& i) override { frames.push_back({f, i, vga_now_ns()}); }
};

TEST_F(Adapter, SinkGetsEachFrameAsItsDisplayBegins) {
    recorder sink;
    program_320x240();
    vga_set_frame_sink(&sink);
    const double frame_ns = frame_ns_from_registers();
    vga_sleep_ns(static_cast<std::int64_t>(5.5 * frame_ns));
    ASSERT_GE(sink.frames.size(), 5u);
    for (std::size_t k = 1; k < sink.frames.size(); ++k) {
        const auto& a = sink.frames[k - 1];
        const auto& b = sink.frames[k];
        EXPECT_NEAR(static_cast<double>(b.info.time_ns - a.info.time_ns), frame_ns, 1.0) << "frame " << k;
        EXPECT_EQ(b.info.refresh, a.info.refresh + 1) << "frame " << k;
        EXPECT_EQ(b.frame.width, 320) << "frame " << k;
        EXPECT_EQ(b.frame.height, 240) << "frame " << k;
    }
    // No frames without a sink.
    vga_set_frame_sink(nullptr);
    const std::size_t before = sink.frames.size();
    vga_sleep_ns(static_cast<std::int64_t>(3 * frame_ns));
    EXPECT_EQ(sink.frames.size(), before);
}

TEST_F(Adapter, SinkSeesTheNewPageWhenOnlyTheClockRuns) {
    recorder sink;
    program_320x240();
    map_mask(0x0F);
    for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), o < 0x4B00 ? 1 : 2);
    vga_set_frame_sink(&sink);
    wait_retrace_end();  // still blanked, this frame's Start Address already latched
    set_start(0x4B00);
    sink.frames.clear();
    vga_sleep_ns(static_cast<std::int64_t>(2.5 * frame_ns_from_registers()));
    ASSERT_GE(sink.frames.size(), 3u);
    const std::uint16_t starts[] = {0, 0x4B00, 0x4B00};
    const std::uint8_t colours[] = {1, 2, 2};
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(sink.frames[k].info.start_address, starts[k]) << "frame " << k;
        EXPECT_EQ(sink.frames[k].frame.index[0], colours[k]) << "frame " << k << " pixel (0, 0)";
    }
}

TEST_F(Adapter, PanningIsTakenAsDisplayBeginsAndTheStartAsLatched) {
    recorder sink;
    program_320x240();
    map_mask(0x0F);
    for (std::uint32_t o = 0; o < 65536; ++o) vga_window_write8(static_cast<std::uint16_t>(o), 0);
    for (int p = 0; p < 4; ++p) {
        map_mask(static_cast<std::uint8_t>(1 << p));
        vga_window_write8(0x4B00, static_cast<std::uint8_t>(10 + p));
    }
    vga_set_frame_sink(&sink);
    wait_retrace_end();
    set_start(0x4B00);  // during the display: for the next frame
    wait_retrace_start();
    attr(attr_reg::horizontal_pel_panning, 2);  // during the retrace: one pixel, for the frame that follows
    wait_retrace_end();
    vga_catch_up();
    sink.frames.clear();
    while (sink.frames.empty()) vga_sleep_ns(1000);
    wait_retrace_start();
    attr(attr_reg::horizontal_pel_panning, 0);
    while (sink.frames.size() < 2) vga_sleep_ns(1000);
    EXPECT_EQ(sink.frames[0].info.start_address, 0x4B00);
    EXPECT_EQ(sink.frames[0].frame.index[0], 11) << "panned by one pixel: plane 1 first";
    EXPECT_EQ(sink.frames[1].frame.index[0], 10) << "panning back to 0 for the next frame";
}

TEST_F(Adapter, TimingChangeMidFrameKeepsPollingAlive) {
    // Reprogramming the timing in the middle of a frame must neither hang a
    // wait for retrace nor make one come back at once from an earlier line.
    bios_set_video_mode(0x13);
    wait_retrace_end();
    vga_sleep_ns(5'000'000);  // mid-display
    program_320x240();
    const std::int64_t t0 = vga_now_ns();
    const std::int64_t seen = wait_retrace_start();
    const double frame = frame_ns_from_registers();
    EXPECT_LT(static_cast<double>(seen - t0), 1.01 * frame) << "the next retrace comes within one frame";
    const std::int64_t next = wait_retrace_start();
    EXPECT_NEAR(static_cast<double>(next - seen), frame, 1000.0) << "and then every frame";
}

TEST_F(Adapter, WallClockPollsEndAndFramesArriveAfterTheirDisplayBegins) {
    // Real time runs here, so nothing is asserted about durations: only that
    // the waits end, the clock never runs backwards across the switch, and
    // each frame reaches the sink once its display has begun, in order.
    recorder sink;
    program_320x240();
    vga_sleep_ns(3'000'000);
    const std::int64_t virtual_now = vga_now_ns();
    vga_set_clock(vga_clock_kind::wall_time);
    EXPECT_GE(vga_now_ns(), virtual_now) << "emulated time goes on from where the virtual clock left it";
    vga_set_frame_sink(&sink);
    for (int k = 0; k < 3; ++k) {
        wait_retrace_start();
        wait_retrace_end();
        while (display_disabled()) {
        }
    }
    vga_sleep_ns(40'000'000);
    ASSERT_FALSE(sink.frames.empty());
    for (std::size_t k = 0; k < sink.frames.size(); ++k) {
        EXPECT_LE(sink.frames[k].info.time_ns, sink.frames[k].handed_at) << "frame " << k;
        if (k > 0) {
            EXPECT_GT(sink.frames[k].info.time_ns, sink.frames[k - 1].info.time_ns) << "frame " << k;
        }
    }
}

// Pause on the wall clock: emulated time stands still, so a poll of Input
// Status #1 can never see the retrace it waits for until the clock is let
// go. The poll must sleep through the seam meanwhile (where the host lets
// go), even when the hold began just before the retrace, where a running
// poll spins through the edge instead of sleeping.
TEST_F(Adapter, PollOnAHeldClockSleepsUntilReleased) {
    struct releasing_waiter final : clock_waiter {
        int calls = 0;
        void wait_until(std::int64_t) override {
            if (++calls == 3) clock_release();
        }
    } waiter;
    program_320x240();
    vga_set_clock(vga_clock_kind::wall_time);
    wait_retrace_end();
    // A few hundred microseconds before the next retrace: inside the margin
    // in which a poll spins.
    const double frame_ns = frame_ns_from_registers();
    vga_sleep_ns(static_cast<std::int64_t>(frame_ns) - std::int64_t{2} * 32'000 - 400'000);
    clock_set_waiter(&waiter);
    clock_hold();
    long reads = 0;
    constexpr long give_up = 20'000'000;
    while (!in_retrace() && reads < give_up) ++reads;
    clock_set_waiter(nullptr);
    EXPECT_LT(reads, give_up) << "the poll spun on a clock that stood still";
    EXPECT_GE(waiter.calls, 3) << "the poll never slept through the seam while the clock was held";
    EXPECT_FALSE(clock_held());
}

}  // namespace
