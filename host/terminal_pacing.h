// The terminal host's pacing: when a new picture may be turned into a redraw.
// A terminal shows a redraw at its own refresh, and a redraw it has not shown
// yet when the next comes is work thrown away on both sides; 30 redraws a
// second is what terminals show smoothly. So an animation of up to 30 frames
// a second has every frame drawn, and one that flips faster (every retrace
// of a 60 or 70 Hz mode) has every other one or so drawn, never more than 30
// a second on average.
//
// The budget is a bucket of two redraws that fills at the rate: a frame that
// comes a little early, as the retraces it flips on fall, still finds one,
// and after a pause at most two go at once. Besides, at most half the time
// goes to converting: a terminal whose pictures take long (large sixel
// images) gets fewer of them instead of a drawing thread never at rest.
#pragma once

#include <algorithm>
#include <cstdint>

class terminal_pacing {
public:
    static constexpr int most_per_second = 30;
    static constexpr std::int64_t interval_ns = 1'000'000'000 / most_per_second;
    static constexpr std::int64_t burst = 2;  // redraws the bucket holds

    // Whether a new picture may be handed over to be converted now (ns on a
    // monotonic clock).
    bool may_draw(std::int64_t now_ns) const { return now_ns >= next_ns_ && now_ns - last_end_ns_ >= last_cost_ns_; }
    // A picture was handed over at `now_ns`.
    void handed_over(std::int64_t now_ns) {
        next_ns_ = std::max(next_ns_, now_ns - (burst - 1) * interval_ns) + interval_ns;
    }
    // Its conversion began at `start_ns` and ended at `end_ns`.
    void converted(std::int64_t start_ns, std::int64_t end_ns) {
        last_end_ns_ = end_ns;
        last_cost_ns_ = end_ns - start_ns;
    }

private:
    std::int64_t next_ns_ = INT64_MIN / 2;  // no redraw before this
    std::int64_t last_end_ns_ = INT64_MIN / 2;
    std::int64_t last_cost_ns_ = 0;
};
