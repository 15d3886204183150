// The emulated clock: virtual or wall time, the device on it, and the one
// seam through which every real sleep goes.
#include "clock/clock.h"

#include <time.h>
#if defined(__linux__)
#include <sched.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>

namespace clock_internal {

clock_state state;

namespace {

constexpr std::int64_t ns_per_s = 1'000'000'000;

#if defined(__linux__)
// Asks for punctual wakes, once per thread. Linux lets a sleeping thread's
// timer fire up to its "timer slack" late (50 us by default) to batch
// wake-ups: a slack of 1 ns makes the timer punctual. And a woken thread
// waits for the CPU until the running one's slice ends when its own deadline
// is no earlier: from Linux 6.12 on, a thread of the normal policy may ask
// for a shorter slice (sched_runtime), which brings its deadline forward. On
// the 15-core EPYC under KVM this was measured on, with compilers running on
// most cores, 2.5 ms sleeps came back 84 us late at the 98th percentile and
// 0.16 to 0.96 ms at the 99th with the default slice, 66 and 73 to 76 us with
// a slice of 100 us (the least the kernel takes). Older kernels ignore it;
// a policy other than the normal one (chosen by whoever started us) stays.
//
// The kernel's struct sched_attr as its first version has it (48 bytes):
// glibc has no wrapper here, and the kernel's own header clashes with
// glibc's <sched.h>.
struct sched_attr_v0 {
    std::uint32_t size;
    std::uint32_t sched_policy;
    std::uint64_t sched_flags;
    std::int32_t sched_nice;
    std::uint32_t sched_priority;
    std::uint64_t sched_runtime;
    std::uint64_t sched_deadline;
    std::uint64_t sched_period;
};
static_assert(sizeof(sched_attr_v0) == 48);
constexpr std::uint64_t reset_on_fork = 1;  // SCHED_FLAG_RESET_ON_FORK

bool ask_punctual_wakes() {
    const bool slack = ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
    sched_attr_v0 attr{};
    if (::syscall(SYS_sched_getattr, 0, &attr, sizeof attr, 0U) != 0 || attr.sched_policy != SCHED_OTHER) return slack;
    attr.size = sizeof attr;
    attr.sched_flags &= reset_on_fork;  // the one flag of the first version that sched_getattr reports
    attr.sched_runtime = 100'000;
    return ::syscall(SYS_sched_setattr, 0, &attr, 0U) == 0 && slack;
}
#endif

}  // namespace

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * ns_per_s + ts.tv_nsec;
}

void sleep_thread_until(std::int64_t monotonic) {
#if defined(__linux__)
    // The adapter's polls wake a margin before the retrace and spin through
    // the edge, and the margin follows how late sleeps come back: punctual
    // wakes shrink it, and the spinning with it.
    thread_local const bool punctual = ask_punctual_wakes();
    (void)punctual;
#endif
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(monotonic / ns_per_s);
    ts.tv_nsec = static_cast<long>(monotonic % ns_per_s);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

namespace {

void wait_wall_until(std::int64_t monotonic) {
    if (state.waiter != nullptr)
        state.waiter->wait_until(monotonic);
    else
        sleep_thread_until(monotonic);
}

void run_device(std::int64_t t) {
    if (state.device != nullptr && t >= state.device->next_event_ns()) state.device->run_until(t);
}

}  // namespace

std::int64_t read_wall() {
    if (!state.held) state.now_ns = monotonic_ns() - state.wall_origin;
    return state.now_ns;
}

}  // namespace clock_internal

using namespace clock_internal;

void clock_set_device(clock_device* device) { state.device = device; }
void clock_set_waiter(clock_waiter* waiter) { state.waiter = waiter; }

void clock_reset() {
    state.kind = clock_kind::virtual_time;
    state.now_ns = 0;
    state.wall_origin = monotonic_ns();
    state.held = false;
    state.held_at = 0;
}

void clock_set_kind(clock_kind kind) {
    if (kind == state.kind) return;
    if (state.kind == clock_kind::wall_time) read_wall();
    // Emulated time runs on from where it stands.
    if (kind == clock_kind::wall_time) state.wall_origin = monotonic_ns() - state.now_ns;
    state.kind = kind;
}

clock_kind clock_current_kind() { return state.kind; }

std::int64_t clock_now_ns() {
    if (state.kind == clock_kind::wall_time) read_wall();
    return state.now_ns;
}

void clock_catch_up() { run_device(clock_now_ns()); }

void clock_sleep_ns(std::int64_t ns) {
    if (ns <= 0) {
        clock_catch_up();
        return;
    }
    if (state.device != nullptr) state.device->sleep_begins();
    ns = std::min<std::int64_t>(ns, std::int64_t{1} << 50);  // some 13 days: keeps the clock from overflowing
    if (state.kind == clock_kind::virtual_time) {
        state.now_ns += ns;
        run_device(state.now_ns);
        return;
    }
    // Wall time: sleep from event to event, so each of the device's events
    // (a frame reaching the host) happens when it is due. A held clock
    // stands still, so the sleep lasts until it is released and then the
    // rest of the span.
    const std::int64_t end = read_wall() + ns;
    for (;;) {
        read_wall();
        run_device(state.now_ns);
        if (state.now_ns >= end) break;
        std::int64_t target = end;
        if (state.device != nullptr) target = std::min(target, state.device->next_event_ns());
        clock_wait_until(target);
    }
}

void clock_wait_until(std::int64_t t) {
    if (state.held) {
        // Nothing is due while time stands still; give the thread away a
        // little at a time so the host can notice the release.
        wait_wall_until(monotonic_ns() + 10'000'000);
        return;
    }
    if (t > state.now_ns) wait_wall_until(t + state.wall_origin);
    read_wall();
}

void clock_hold() {
    if (state.held) return;
    if (state.kind == clock_kind::wall_time) read_wall();
    state.held_at = state.now_ns;
    state.held = true;
}

void clock_release() {
    if (!state.held) return;
    state.held = false;
    // Time runs on from where it stood: the held span never happened.
    if (state.kind == clock_kind::wall_time) state.wall_origin = monotonic_ns() - state.held_at;
    state.now_ns = state.held_at;
}

bool clock_held() { return state.held; }
