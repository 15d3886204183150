// The browser host (see web.h). The JavaScript side of each call is the
// page's: korvelin.js is built with Module.korvelinPage set to an object that
// takes the output and the pictures.
#include "host/web.h"

#include <emscripten.h>
#include <time.h>

#include <cstring>

// clang-format off
EM_JS(void, korvelin_page_output, (const char* text, std::size_t length), {
    Module["korvelinPage"]["output"](UTF8ToString(text, length));
});
EM_JS(void, korvelin_page_picture, (const std::uint8_t* rgba, int width, int height), {
    Module["korvelinPage"]["picture"](rgba, width, height);
});
EM_JS(void, korvelin_page_mode, (int bios_mode), {
    Module["korvelinPage"]["mode"](bios_mode);
});
// clang-format on

namespace {

struct hold_wishes {
    bool paused = false;
    bool hidden = false;
};

hold_wishes wishes;

std::int64_t monotonic_now_ns() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

}  // namespace

void web_set_hold(bool paused, bool hidden) {
    wishes.paused = paused;
    wishes.hidden = hidden;
    web_apply_hold();
}

void web_apply_hold() {
    const bool hold = wishes.paused || wishes.hidden;
    if (hold && !clock_held()) clock_hold();
    if (!hold && clock_held()) clock_release();
}

void web_host::page_waiter::wait_until(std::int64_t monotonic_ns) {
    const std::int64_t left_ns = monotonic_ns - monotonic_now_ns();
    // The browser's timers count whole milliseconds: the nearest one. A sleep
    // that comes back early is asked for again by the caller, its rest then a
    // timer of 0 ms, which only yields; rounding up instead would come back
    // late by up to a millisecond, and the adapter would then wake earlier
    // before each retrace and poll for longer. A time already past still
    // yields once, so a poller that keeps asking cannot hold the thread.
    const std::int64_t ms = left_ns <= 0 ? 0 : (left_ns + 500'000) / 1'000'000;
    emscripten_sleep(static_cast<unsigned>(ms));
    web_apply_hold();
}

web_host::web_host() { clock_set_waiter(&waiter_); }

web_host::~web_host() { clock_set_waiter(nullptr); }

void web_host::push_key(pc_key key) {
    for (int i = 0; i < key.count; ++i) keys_.push_back(key.code[static_cast<std::size_t>(i)]);
}

void web_host::push_stop() { push_key(pc_key::ascii(27)); }

bool web_host::key_waiting() {
    web_apply_hold();
    return !keys_.empty();
}

int web_host::read_key() {
    // Keys come from the page's event handlers, which run only while the
    // program sleeps.
    while (keys_.empty()) emscripten_sleep(20);
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

void web_host::write_output(std::string_view text) {
    if (!text.empty()) korvelin_page_output(text.data(), text.size());
}

void web_host::vga_video_mode(std::uint8_t bios_mode) {
    // Every BIOS mode set loads a Start Address of 0.
    have_last_start_ = true;
    last_start_ = 0;
    korvelin_page_mode(bios_mode);
}

void web_host::vga_present(const vga_frame& frame, const vga_frame_info& info) {
    // Text mode has nothing to draw: the canvas keeps the last picture.
    if (frame.text_mode || frame.width <= 0 || frame.height <= 0) return;
    // The page shows the picture of each flip, the first frame from a newly
    // latched Start Address, as korvelin-export --screen records them. The
    // refreshes between show the same picture, or for one refresh a state
    // half made: the player loads a new palette at one retrace and flips at
    // the next, so the old page shows in the new colours until then.
    const bool flip = have_last_start_ && info.start_address != last_start_;
    have_last_start_ = true;
    last_start_ = info.start_address;
    if (!flip) return;
    const std::size_t pixels = static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height);
    if (frame.rgb.size() != pixels * 3) return;
    // The adapter hands over a picture at every refresh, numbered so that the
    // same picture keeps its number; only a new one goes to the page, which
    // draws whatever is newest at its next animation frame and drops the rest.
    if (frame.picture != 0 && frame.picture == shown_picture_ && rgba_.size() == pixels * 4) return;
    shown_picture_ = frame.picture;
    rgba_.resize(pixels * 4);
    const std::uint8_t* src = frame.rgb.data();
    std::uint8_t* dst = rgba_.data();
    for (std::size_t i = 0; i < pixels; ++i, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
    }
    korvelin_page_picture(rgba_.data(), frame.width, frame.height);
}

void web_host::finish() {}
