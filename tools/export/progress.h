// A one-line progress bar on standard error: frames (or files) done, total, rate.
// Silent when switched off (standard error is not a terminal).
#pragma once

#include <chrono>
#include <cstdint>

namespace korvelin_export {

class progress_bar {
public:
    progress_bar(bool enabled, std::uint64_t total, const char* unit = "frames");
    ~progress_bar();  // ends the line, so what is printed next starts on its own
    progress_bar(const progress_bar&) = delete;
    progress_bar& operator=(const progress_bar&) = delete;

    void update(std::uint64_t done);

private:
    void draw(std::uint64_t done);

    bool enabled_;
    bool drawn_ = false;
    std::uint64_t total_;
    const char* unit_;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace korvelin_export
