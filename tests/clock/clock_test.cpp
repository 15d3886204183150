// The emulated clock on its own: a device of the test's, the waiter seam and
// holding.
#include "clock/clock.h"

#include <gtest/gtest.h>
#include <time.h>

#include <vector>

namespace {

std::int64_t monotonic_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// Events every `period` ns of emulated time; records when each was run.
struct ticking_device final : clock_device {
    std::int64_t period;
    std::int64_t next;
    std::vector<std::int64_t> ran;
    explicit ticking_device(std::int64_t p) : period(p), next(p) {}
    std::int64_t next_event_ns() const override { return next; }
    void run_until(std::int64_t t) override {
        while (next <= t) {
            ran.push_back(next);
            next += period;
        }
    }
};

// Sleeps as the thread would, and writes down every target it was given.
struct recording_waiter final : clock_waiter {
    std::vector<std::int64_t> targets;
    void wait_until(std::int64_t monotonic) override {
        targets.push_back(monotonic);
        while (monotonic_ns() < monotonic) {
        }
    }
};

class Clock : public testing::Test {
protected:
    clock_device* saved_device = clock_internal::state.device;
    void SetUp() override { clock_reset(); }
    void TearDown() override {
        clock_set_waiter(nullptr);
        clock_set_device(saved_device);
        clock_reset();
    }
};

TEST_F(Clock, VirtualSleepRunsEveryEventOnTheWay) {
    ticking_device device(1'000'000);
    clock_set_device(&device);
    clock_sleep_ns(3'500'000);
    EXPECT_EQ(clock_now_ns(), 3'500'000);
    EXPECT_EQ(device.ran, (std::vector<std::int64_t>{1'000'000, 2'000'000, 3'000'000}));
}

TEST_F(Clock, WallSleepsGoThroughTheInstalledWaiterFromEventToEvent) {
    ticking_device device(2'000'000);
    recording_waiter waiter;
    clock_set_device(&device);
    clock_set_waiter(&waiter);
    clock_set_kind(clock_kind::wall_time);
    const std::int64_t before = clock_now_ns();
    clock_sleep_ns(7'000'000);
    EXPECT_GE(clock_now_ns() - before, 7'000'000);
    // The waiter is the only way the clock sleeps: it was asked at least once
    // (a loaded machine may wake past several events at a time), and every
    // event on the way still ran.
    EXPECT_GE(waiter.targets.size(), 1u);
    EXPECT_GE(device.ran.size(), 3u);
    for (std::size_t i = 1; i < waiter.targets.size(); ++i) EXPECT_GE(waiter.targets[i], waiter.targets[i - 1]);
}

TEST_F(Clock, HeldTimeStandsStillAndRunsOnFromWhereItStood) {
    clock_set_kind(clock_kind::wall_time);
    clock_hold();
    const std::int64_t held = clock_now_ns();
    const std::int64_t until = monotonic_ns() + 20'000'000;
    while (monotonic_ns() < until) {
    }
    EXPECT_EQ(clock_now_ns(), held) << "time moved while the clock was held";
    clock_release();
    const std::int64_t after = clock_now_ns();
    EXPECT_GE(after, held);
    EXPECT_LT(after - held, 15'000'000) << "the held span was counted after the release";
}

TEST_F(Clock, SwitchingKindsKeepsEmulatedTime) {
    clock_sleep_ns(5'000'000);
    clock_set_kind(clock_kind::wall_time);
    EXPECT_GE(clock_now_ns(), 5'000'000);
    clock_set_kind(clock_kind::virtual_time);
    const std::int64_t t = clock_now_ns();
    EXPECT_GE(t, 5'000'000);
    EXPECT_EQ(clock_now_ns(), t) << "the virtual clock moved by itself";
}

}  // namespace
