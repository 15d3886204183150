// The capture host: frames kept in memory, keys from a script or from
// standard input, output collected. No display and no terminal modes, so it
// runs anywhere, and on the virtual clock every run is the same.
#include "host/capture.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "clock/clock.h"
#include "host/signals.h"

capture_options capture_headless_options() {
    capture_options options;
    options.clock = vga_clock_kind::wall_time;
    options.keep_frames = false;
    options.keys_from_stdin = true;
    options.echo_output = true;
    options.stop_on_signals = true;
    options.wants_rgb = false;
    return options;
}

capture_host::capture_host(capture_options options) : options_(std::move(options)) {
    if (options_.stop_on_signals) signals_ = std::make_unique<stop_signals>();
    if (options_.pause_after_flips >= 0) {
        waiter_.host = this;
        clock_set_waiter(&waiter_);
    }
}

capture_host::~capture_host() {
    pause_.end();
    if (waiter_.host != nullptr) clock_set_waiter(nullptr);
}

namespace {

using clock_internal::monotonic_ns;

void sleep_until(std::int64_t monotonic) { clock_internal::sleep_thread_until(monotonic); }

}  // namespace

void capture_host::press_scripted_pause() {
    if (pause_taken_ || options_.pause_after_flips < 0 || flips_ < static_cast<std::size_t>(options_.pause_after_flips))
        return;
    pause_taken_ = true;
    pause_.take(pause_state::press::pause_key);
    resume_at_ns_ = monotonic_ns() + std::int64_t{options_.pause_ms} * 1'000'000;
}

void capture_host::pause_waiter::wait_until(std::int64_t monotonic) {
    if (host->pause_.paused()) {
        if (monotonic_ns() >= host->resume_at_ns_ || (host->signals_ && stop_signal_pending())) {
            // The resuming key, swallowed as the pause's own.
            host->pause_.take(pause_state::press::key);
            return;
        }
        monotonic = std::min(monotonic, host->resume_at_ns_);
    }
    sleep_until(monotonic);
}

// The key a failed on_flip leaves waiting: Escape, which any player takes as
// the end.
constexpr int failure_key = 0x1B;

bool capture_host::key_waiting() {
    if (failure_ && !failure_key_taken_) return true;
    press_scripted_pause();
    if (signals_ && stop_signal_pending()) return true;
    if (keys_read_ < options_.keys_waiting.size()) return true;
    if (options_.key_after_flips >= 0 && !scripted_key_taken_ &&
        flips_ >= static_cast<std::size_t>(options_.key_after_flips))
        return true;
    return options_.keys_from_stdin && stdin_.waiting();
}

int capture_host::read_key() {
    if (failure_ && !failure_key_taken_) {
        failure_key_taken_ = true;
        return failure_key;
    }
    if (signals_ && stop_signal_take()) return stop_signal_key;
    if (keys_read_ < options_.keys_waiting.size())
        return static_cast<unsigned char>(options_.keys_waiting[keys_read_++]);
    if (options_.key_after_flips >= 0 && !scripted_key_taken_ &&
        flips_ >= static_cast<std::size_t>(options_.key_after_flips)) {
        scripted_key_taken_ = true;
        return options_.key_after_flips_code;
    }
    // Standard input may be waited on (it ends some time); a script with
    // nothing left would wait for ever, so no key can come.
    if (options_.keys_from_stdin) return stdin_.read();
    return -1;
}

bool capture_host::interrupt_pending() { return failure_ || (signals_ && stop_signal_pending()); }

void capture_host::write_output(std::string_view text) {
    output_.append(text);
    if (options_.echo_output) {
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fflush(stdout);
    }
}

void capture_host::write_error(std::string_view line) {
    errors_.append(line);
    if (options_.echo_output) korvelin_host::write_error(line);
}

void capture_host::vga_video_mode(std::uint8_t bios_mode) {
    video_modes_.push_back(bios_mode);
    // Every BIOS mode set loads a Start Address of 0.
    have_last_start_ = true;
    last_start_ = 0;
}

void capture_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    const bool flip = !frame.text_mode && have_last_start_ && info.start_address != last_start_;
    if (!frame.text_mode) {
        have_last_start_ = true;
        last_start_ = info.start_address;
    }
    if (flip) ++flips_;

    const bool keep = options_.keep_every_refresh || (flip && options_.keep_frames);
    if (keep) frames_.push_back(capture_frame{frame, info});
    if (flip && options_.on_flip && !failure_) {
        try {
            if (keep)
                options_.on_flip(frames_.back());
            else
                options_.on_flip(capture_frame{frame, info});
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
}

void capture_host::finish() {
    pause_.end();
    std::fflush(stdout);
}
