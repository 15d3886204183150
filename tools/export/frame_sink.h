// Where exported frames go: an animated GIF or a PNG sequence. A sink takes
// the frames in order, each as a picture of palette indices and its 256-entry
// palette (8-bit components), encodes them on worker threads and writes them
// in order. Nothing appears under the output names before finish() has
// succeeded; a sink destroyed without it removes everything it wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <string>
#include <utility>

#include "tools/export/export.h"
#include "tools/export/output_file.h"

namespace korvelin_export {

// What the sinks are told beyond the picture's size.
struct sink_options {
    // A palette index that shows nothing: the GIF's transparency, a PNG
    // tRNS entry. -1: every index is opaque.
    int transparent = -1;
    unsigned threads = 1;  // encoder threads
};

class frame_sink {
public:
    virtual ~frame_sink() = default;
    // pixels: width x height indices, rows from the top; palette: 768 bytes.
    // delay_ns: how long the frame is shown (not for a PNG sequence).
    virtual void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t delay_ns) = 0;
    virtual void finish() = 0;
};

std::unique_ptr<frame_sink> make_gif_sink(const std::string& path, int width, int height, bool loops,
                                          const sink_options& options, const file_identity& input);
std::unique_ptr<frame_sink> make_png_sink(const name_pattern& pattern, int width, int height,
                                          const sink_options& options, const file_identity& input);
// Lossless animated WebP, exact colours; the transparent index shows nothing
// (alpha 0). Frames last whole milliseconds, the rounding error carried.
std::unique_ptr<frame_sink> make_webp_sink(const std::string& path, int width, int height, bool loops,
                                           const sink_options& options, const file_identity& input);

// One PNG with every frame in a grid of `columns`, and beside it a JSON list
// of where each frame is and how long it lasts.
struct sheet_layout {
    int columns = 1;
    std::uint64_t frames = 0;  // how many will be added
    std::string json_path;     // NAME.json beside the PNG
    std::string label;         // the frames' names: "LABEL NUMBER"
    std::uint64_t first_number = 1;
};
std::unique_ptr<frame_sink> make_sheet_sink(const std::string& path, int width, int height, const sheet_layout& layout,
                                            const sink_options& options, const file_identity& input);

// Hands each frame to `inner` enlarged by nearest neighbour from width x
// height to out_width x out_height: output pixel (x, y) shows source pixel
// (x * width / out_width, y * height / out_height).
std::unique_ptr<frame_sink> make_scaled_sink(std::unique_ptr<frame_sink> inner, int width, int height, int out_width,
                                             int out_height);

// Jobs run on their own threads, at most `limit` at a time; their results are
// handed to `done` in the order the jobs were submitted. With a limit of 1
// every job runs at once on the caller's thread. Destruction waits for the
// jobs still running (their results are dropped).
template <class Result>
class ordered_jobs {
public:
    explicit ordered_jobs(unsigned limit) : limit_(limit < 1 ? 1 : limit) {}

    template <class Job, class Done>
    void submit(Job&& job, Done&& done) {
        if (limit_ == 1) {
            done(job());
            return;
        }
        while (running_.size() >= limit_) take_one(done);
        running_.push_back(std::async(std::launch::async, std::forward<Job>(job)));
    }

    template <class Done>
    void drain(Done&& done) {
        while (!running_.empty()) take_one(done);
    }

private:
    template <class Done>
    void take_one(Done& done) {
        std::future<Result> front = std::move(running_.front());
        running_.pop_front();
        done(front.get());
    }

    std::size_t limit_;
    std::deque<std::future<Result>> running_;
};

}  // namespace korvelin_export
