// The one emulated VGA behind vga.h, as the files of vga/ share it: the
// register blocks, the four planes, the DAC, the beam and the clock it runs
// on. Nothing outside vga/ includes this header.
//
// Memory is kept as one 32-bit word per window offset, plane p in bits
// 8p..8p+7, so a store through the Map Mask is one masked word write and
// the display fetches the four planes of an address in one load.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "clock/clock.h"
#include "vga/registers.h"
#include "vga/vga.h"

namespace vga_internal {

using namespace vga_regs;

// --- Register blocks ---------------------------------------------------------

struct sequencer_block {
    std::uint8_t index = 0;
    std::array<std::uint8_t, sequencer_count> reg{};  // indexed by seq_reg
};

struct graphics_block {
    std::uint8_t index = 0;
    std::array<std::uint8_t, graphics_count> reg{};  // indexed by gc_reg
    std::uint32_t latch = 0;                         // the four planes' bytes from the last load
};

struct crtc_block {
    std::uint8_t index = 0;
    crtc_registers reg{};  // indexed by crtc_reg
};

struct attribute_block {
    std::uint8_t index = attribute_address_bits::palette_address_source;  // register and display on
    bool expect_data = false;                                             // the index/data flip-flop
    std::array<std::uint8_t, attribute_count> reg{};                      // indexed by attr_reg
};

struct dac_block {
    std::uint8_t write_index = 0;
    std::uint8_t write_step = 0;  // components of the pending entry received so far
    std::array<std::uint8_t, 3> pending{};
    std::uint8_t read_index = 0;
    std::uint8_t read_step = 0;
    std::uint8_t state = dac_state_writing;  // what the DAC State port reads
    std::uint8_t mask = 0xFF;
    std::array<std::uint8_t, 768> rgb{};  // six-bit components
};

// --- Beam timing -------------------------------------------------------------

enum line_flag : std::uint8_t { vblank_flag = 1, vretrace_flag = 2 };

// The frame geometry as the timing registers describe it, rebuilt whenever
// one of them changes.
struct beam_geometry {
    std::int64_t dot_hz = 25'175'000;
    int char_dots = 8;
    int h_total = 100;  // character clocks per scan line
    int v_total = 449;  // scan lines per frame
    std::int64_t line_dots = 800;
    std::int64_t frame_dots = 800 * 449;
    int retrace_line = -1;                   // scan line at which vertical retrace begins, -1 if it never does
    std::array<std::uint8_t, 1026> line{};   // line_flag bits per scan line
    std::array<std::uint8_t, 261> hblank{};  // 1 per character clock in horizontal blanking
};

// --- The machine -------------------------------------------------------------

struct machine {
    std::uint8_t misc = 0;
    sequencer_block seq;
    graphics_block gc;
    crtc_block crtc;
    attribute_block attr;
    dac_block dac;
    std::vector<std::uint32_t> vram = std::vector<std::uint32_t>(65536);

    // Window path: true while a store is a plain masked write (planar
    // addressing, write mode 0 with its defaults, the window decoded).
    bool plain_window = false;
    bool window_decoded = true;
    std::uint32_t write_mask32 = 0;  // the Map Mask spread over the planes' bytes

    bool interrupts = true;

    // Beam: at emulated time base_ns the beam stood base_dot dots after the
    // start of the current frame.
    beam_geometry geom;
    std::int64_t base_ns = 0;
    std::int64_t base_dot = 0;
    bool retrace_done = false;  // this frame's vertical retrace has begun (Start Address latched)
    std::int64_t next_event_ns = 0;
    std::uint16_t latched_start = 0;
    std::uint64_t refresh = 0;

    // Polling of Input Status #1 on wall time.
    bool last_was_status_read = false;
    std::uint8_t last_status = 0;
    std::int64_t poll_margin_ns = 200'000;  // how far before the start of retrace a poll wakes
    std::int64_t poll_spin_until = 0;       // polls spin without looking for edges until then

    // Observation.
    bool tracing = false;
    std::vector<vga_port_op> trace;
    vga_frame_sink* sink = nullptr;
    bool presenting = false;

    // The last frame built, kept while nothing it shows has changed.
    vga_frame frame;
    bool frame_valid = false;
    bool frame_has_rgb = false;  // the kept frame carries its rgb picture
    // The next frame is built into the spare one and compared with `frame`,
    // to tell a new picture from the same one built again (a write to a page
    // not on screen rebuilds it); the DAC and the screen-off bit as `frame`
    // was shown with them.
    vga_frame spare;
    std::array<std::uint8_t, 768> shown_dac{};
    bool shown_screen_off = false;
    std::uint64_t picture = 0;
};

extern machine vga;

// The clock the adapter runs on (clock/clock.h): emulated time, virtual or wall.
inline clock_internal::clock_state& clk = clock_internal::state;

// registers.cpp
void recompute_window_path();
std::uint8_t input_status();

// timing.cpp
void retime();                        // the timing registers changed: rebuild the geometry, keep the beam
void process_events(std::int64_t t);  // latch and present everything due by t
void timing_reset();
void wall_poll_sleep();  // an Input Status #1 poll that cannot change its answer for a while

// scanout.cpp
void build_frame(vga_frame& out, bool with_rgb);  // with_rgb false: out.rgb left empty
void build_rgb(vga_frame& f);                     // f.rgb from f.index and the DAC as it stands
bool screen_is_off();

// bios.cpp
void load_mode(std::uint8_t mode, bool clear);

inline void before_access() {
    if (clk.kind == clock_kind::wall_time) {
        clock_internal::read_wall();
        if (clk.now_ns >= vga.next_event_ns) process_events(clk.now_ns);
    }
}

inline void after_access() {
    if (clk.kind == clock_kind::virtual_time) {
        clk.now_ns += 1000;
        if (clk.now_ns >= vga.next_event_ns) process_events(clk.now_ns);
    }
}

}  // namespace vga_internal
