// The browser host: the player compiled to WebAssembly, on a web page. The
// picture goes to the page's canvas, the output to its console, and keys
// come from the page. Emulated time is the wall clock; every wait on it gives
// the browser its thread back (Asyncify), so the page stays responsive while
// a run is in progress.
//
// The page and the host talk through a handful of calls: the host hands the
// page each picture that changed and every piece of output, and the page
// hands the host keys and the wishes to hold the clock (Pause, a hidden tab).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "clock/clock.h"
#include "host/host.h"
#include "host/pc_keys.h"

class web_host final : public korvelin_host {
public:
    // Installs the host's waiter on the clock for the host's lifetime.
    web_host();
    ~web_host() override;
    web_host(const web_host&) = delete;
    web_host& operator=(const web_host&) = delete;

    // From the page: a keystroke (its codes are queued), or a request to end
    // playback as a key does (a click, another file chosen).
    void push_key(pc_key key);
    void push_stop();

    // korvelin_host
    vga_clock_kind clock() const override { return vga_clock_kind::wall_time; }
    bool key_waiting() override;
    int read_key() override;
    void write_output(std::string_view text) override;
    void vga_video_mode(std::uint8_t bios_mode) override;
    void vga_present(const vga_frame& frame, const vga_frame_info& info) override;
    void finish() override;

private:
    // Gives the page its thread back until the time has come.
    struct page_waiter final : clock_waiter {
        void wait_until(std::int64_t monotonic_ns) override;
    };

    page_waiter waiter_;
    std::deque<std::uint8_t> keys_;
    bool have_last_start_ = false;  // the Start Address of the last graphics frame, to see flips by
    std::uint16_t last_start_ = 0;
    std::uint64_t shown_picture_ = 0;  // the adapter's number of the last picture handed to the page
    std::vector<std::uint8_t> rgba_;   // that picture in the canvas's byte order; the page reads it from here
};

// The page's wishes to hold the emulated clock: Pause, and a hidden tab.
// Either one holds it; it runs on when neither does. They outlast a run, so a
// run started while the tab is hidden starts held.
void web_set_hold(bool paused, bool hidden);
// Brings the clock in line with the wishes (the host does so at every key
// test and every wait, since a run's start resets the clock).
void web_apply_hold();
