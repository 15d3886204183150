// The emulated machine's clock, and the hand-over of what happens on it.
//
// Emulated time runs either on a virtual clock (tests, export: a port access
// costs a microsecond, a wait jumps ahead, so every polling loop ends quickly
// and the same on every run) or on the wall clock (the player).
//
// One device runs on the clock: the emulated adapter, which registers itself
// here. It has events (the start of vertical retrace, the start of a frame's
// active display, when a picture goes to the host); the clock runs it up to
// the present whenever the program waits or tests for a key, so those two
// DOS services reach the adapter only through this module.
//
// Every real sleep goes through one seam, `clock_waiter`, which a host may
// provide: the browser needs its thread back at each wait. A host may also
// hold the clock (Pause): emulated time then stands still, and runs on from
// where it stood when released, with no catch-up.
#pragma once

#include <cstdint>

enum class clock_kind { virtual_time, wall_time };

// What runs on the clock.
struct clock_device {
    virtual ~clock_device() = default;
    // Emulated time of the next event; nothing happens before it.
    virtual std::int64_t next_event_ns() const = 0;
    // Processes every event due by emulated time t.
    virtual void run_until(std::int64_t t) = 0;
    // A sleep begins: the program has stopped polling the device.
    virtual void sleep_begins() {}
};

// The seam for real sleeps on wall time. The default sleeps the thread with
// clock_nanosleep; the browser's host gives the page its thread back instead.
struct clock_waiter {
    virtual ~clock_waiter() = default;
    // Returns at or after monotonic time `monotonic_ns` (CLOCK_MONOTONIC), or
    // earlier if it must; callers check the time again.
    virtual void wait_until(std::int64_t monotonic_ns) = 0;
};

void clock_set_device(clock_device* device);  // null: nothing runs on the clock
void clock_set_waiter(clock_waiter* waiter);  // null: the thread sleeps

// Back to the virtual clock at time 0, released.
void clock_reset();
void clock_set_kind(clock_kind kind);  // emulated time runs on from where it stands
clock_kind clock_current_kind();

std::int64_t clock_now_ns();  // emulated time since the last reset; reads the wall on wall time
void clock_catch_up();        // run the device up to now
// Lets ns of emulated time pass, running the device from event to event on
// the way: a jump on the virtual clock, real sleeps on the wall clock.
void clock_sleep_ns(std::int64_t ns);
// Wall clock only: sleeps through the seam until emulated time t (or returns
// at once if it has passed), then reads the time.
void clock_wait_until(std::int64_t t);

// Holding the clock stops emulated time on the wall clock (on the virtual one
// it only moves when the program moves it anyway). Holds do not nest.
void clock_hold();
void clock_release();
bool clock_held();

// --- For the device's hot paths ---------------------------------------------

namespace clock_internal {

struct clock_state {
    clock_kind kind = clock_kind::virtual_time;
    std::int64_t now_ns = 0;       // emulated time: the virtual clock, or the last wall reading
    std::int64_t wall_origin = 0;  // monotonic ns at which emulated time was 0 (wall clock)
    bool held = false;
    std::int64_t held_at = 0;  // emulated time when the hold began
    clock_device* device = nullptr;
    clock_waiter* waiter = nullptr;
};

extern clock_state state;

std::int64_t read_wall();  // reads the wall into state.now_ns (held: stands still) and returns it

// The host's monotonic clock, and the thread's own sleep until a time on it
// (what the clock does when no waiter is installed). Waiters that sleep the
// thread too, between looking at events of their own, use these.
std::int64_t monotonic_ns();
void sleep_thread_until(std::int64_t monotonic);

}  // namespace clock_internal
