// The only door to the display adapter: port and video-memory window
// access, the interrupt mask and the BIOS mode set, as a real-mode program
// has them. Behind it stands an emulated VGA (registers, four planes of
// 64 KiB, DAC, beam timing, scanout); the rest of this header is how hosts,
// tests and our own checks drive and observe that machine.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "clock/clock.h"

// --- The adapter as the Mode X module sees it -----------------------------

void vga_out8(std::uint16_t port, std::uint8_t value);
void vga_out16(std::uint16_t port, std::uint16_t value);  // low byte to port, high byte to port + 1
std::uint8_t vga_in8(std::uint16_t port);
void interrupts_off();
void interrupts_on();
void bios_set_video_mode(std::uint8_t mode);  // 13h or 03h

// The 64 KiB window at A000:0000; offsets wrap at 65536.
void vga_window_write8(std::uint16_t offset, std::uint8_t value);
void vga_window_write16(std::uint16_t offset, std::uint16_t value);  // low byte at offset
std::uint8_t vga_window_read8(std::uint16_t offset);
std::uint16_t vga_window_read16(std::uint16_t offset);

// --- The machine around it -------------------------------------------------

// Resets the whole machine: registers, memory, DAC, clock, trace, sink.
void vga_reset();

// The clock the adapter runs on. Virtual: every port access costs 1 us of
// emulated time, window accesses cost nothing, a sleep jumps ahead, so every
// polling loop ends quickly and identically on every run. Wall: real time;
// polls that cannot change their answer for a while sleep on the host.
// The clock itself is clock/clock.h's; these are its face towards the adapter.
using vga_clock_kind = clock_kind;
void vga_set_clock(vga_clock_kind kind);
std::int64_t vga_now_ns();           // emulated time since the last reset
void vga_sleep_ns(std::int64_t ns);  // frames whose display begins meanwhile reach the sink on the way
void vga_catch_up();                 // hand the sink every frame whose active display has begun

// What the monitor shows. index: one palette index per pixel, rows from the
// top; rgb: three 8-bit components per pixel, each 6-bit DAC value v shown as
// (v << 2) | (v >> 4). A text-mode frame has the mode's dot size in the colour
// of an empty screen; glyphs are not drawn.
struct vga_frame {
    int width;
    int height;
    bool text_mode;
    std::vector<std::uint8_t> index;
    std::vector<std::uint8_t> rgb;
    // Frames handed to a sink carry a number that changes whenever what the
    // monitor shows changes (size, mode, pixels, the screen turned off, any
    // DAC entry) and stays when the frame is built again the same: a sink
    // compares it with the last one it drew instead of the pixels. 0: not
    // numbered (a frame made elsewhere, as by vga_scanout or a test).
    std::uint64_t picture = 0;
    // What each palette index shows, packed 0x00RRGGBB with the components
    // as in rgb (all black while the screen is off): a sink that draws 32-bit
    // pixels looks its indices up here, and needs no rgb picture. Set in
    // every frame the adapter builds.
    std::array<std::uint32_t, 256> colours{};
};

// Builds a frame now from the registers and memory as they stand (the Start
// Address as last latched), as the monitor would show it.
vga_frame vga_scanout();

struct vga_frame_info {
    std::int64_t time_ns;         // emulated time at which this frame's active display began
    std::uint64_t refresh;        // refreshes since the last mode set or reset, this one included
                                  // (those no sink saw, or skipped after a stall, counted too)
    std::uint16_t start_address;  // the Start Address latched for this frame
};

// Hosts register a sink; it is handed each frame as its active display begins.
// vga_present must not throw: it is called in the middle of the adapter's
// events (a port write or a wait of the program's), with the beam's
// bookkeeping half done. A host whose work on a frame fails keeps the failure
// and asks the program to stop through its console, as a key does; the
// capture host does so for its on_flip callback.
struct vga_frame_sink {
    virtual ~vga_frame_sink() = default;
    virtual void vga_video_mode(std::uint8_t bios_mode) { (void)bios_mode; }  // after a BIOS mode set
    virtual void vga_present(const vga_frame& frame, const vga_frame_info& info) = 0;
    // Whether the frames handed over need their rgb picture. A sink that
    // looks only at palette indices and colours, or at nothing but the
    // timing, says no: its frames come with rgb empty, and the colour
    // conversion is not done.
    virtual bool wants_rgb() const { return true; }
};
void vga_set_frame_sink(vga_frame_sink* sink);  // null: no frames are built

// --- Observation for tests -------------------------------------------------

struct vga_port_op {
    enum kind_t : std::uint8_t { out8, out16, in8, irq_off, irq_on, bios_mode } kind;
    std::uint16_t port;   // 0 for the interrupt mask and the BIOS mode set
    std::uint16_t value;  // written value, value read, or the BIOS mode
};
void vga_trace(bool on);                    // start (clearing) or stop recording port operations
std::vector<vga_port_op> vga_trace_take();  // the operations recorded so far, cleared

// Register file and memory as they stand, for checks that do not go through ports.
std::uint8_t vga_plane_byte(int plane, std::uint16_t offset);
std::uint8_t vga_crtc_reg(std::uint8_t index);
std::uint8_t vga_seq_reg(std::uint8_t index);
std::uint8_t vga_gc_reg(std::uint8_t index);
std::uint8_t vga_attr_reg(std::uint8_t index);
std::uint8_t vga_misc_output();
const std::uint8_t* vga_dac();  // 256 x 3 six-bit components
bool vga_interrupts_enabled();
