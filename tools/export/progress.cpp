/*
 * Draws a text bar with counts and an average rate on standard error, rewriting one line in place.
 * update() drops calls that come too soon after the last drawing and hands the rest to draw(),
 * which sets the flag that both the throttle and the destructor's closing newline depend on.
 */
#include "tools/export/progress.h"

#include <cmath>
#include <cstdio>
#include <string>

namespace korvelin_export {

namespace {
constexpr int bar_width = 30;
constexpr auto redraw_interval = std::chrono::milliseconds(100);
}  // namespace

progress_bar::progress_bar(bool enabled, std::uint64_t total, const char* unit)
    : enabled_(enabled), total_(total), unit_(unit), start_(std::chrono::steady_clock::now()), last_draw_(start_) {}

progress_bar::~progress_bar() {
    if (drawn_) std::fputc('\n', stderr);
}

void progress_bar::update(std::uint64_t done) {
    if (!enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call and one that reaches the total skip the limit, so the finished bar shows.
    if (done < total_ && drawn_ && now - last_draw_ < redraw_interval) return;
    last_draw_ = now;
    draw(done);
}

void progress_bar::draw(std::uint64_t done) {
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    const double rate = seconds > 0 ? static_cast<double>(done) / seconds : 0.0;
    const double part = total_ > 0 ? static_cast<double>(done) / static_cast<double>(total_) : 1.0;
    const int filled = static_cast<int>(std::lround(part * bar_width));
    std::string bar(static_cast<std::size_t>(bar_width), ' ');
    // The second bound keeps a done above total from writing past the string.
    for (int i = 0; i < filled && i < bar_width; ++i) bar[static_cast<std::size_t>(i)] = '#';
    std::fprintf(stderr, "\r[%s] %llu/%llu %s  %.1f %s/s ", bar.c_str(), static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total_), unit_, rate, unit_);
    std::fflush(stderr);
    drawn_ = true;
}

}  // namespace korvelin_export
