// PNG sequence output: one 8-bit indexed PNG per frame, its PLTE the frame's
// palette in all 256 entries.
//
// Compression: indexed pictures gain nothing from PNG's row filters (they
// predict by arithmetic on the byte values, which are palette positions, not
// intensities), so rows go unfiltered. zlib at level 3 with its default
// strategy: animation frames repeat patterns at a distance more than they
// run, so the run-length strategy loses on both size and speed, and beyond
// level 3 each step buys a few per cent of size for half as much time again.
//
// Frames are written to temporary files on worker threads and renamed into
// place only once every frame has been written.
#include <png.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

struct png_message {
    char text[256] = "PNG encoder failed";
};

void on_png_error(png_structp png, png_const_charp message) {
    auto* m = static_cast<png_message*>(png_get_error_ptr(png));
    std::snprintf(m->text, sizeof m->text, "PNG encoder: %s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}

// libpng reports errors by longjmp, so nothing in here owns anything that a
// jump would skip: the C structures are freed on both paths by hand.
bool write_png(std::FILE* file, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
               const std::uint8_t* palette, int transparent, png_message& message) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &message, on_png_error, on_png_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color colors[256];
    for (int i = 0; i < 256; ++i) colors[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colors, 256);
    // tRNS lists alpha from entry 0 up; entries past its end are opaque.
    png_byte alpha[256];
    if (transparent >= 0) {
        std::memset(alpha, 255, sizeof alpha);
        alpha[transparent] = 0;
        png_set_tRNS(png, info, alpha, transparent + 1, nullptr);
    }
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_set_compression_level(png, 3);
    png_set_compression_strategy(png, Z_DEFAULT_STRATEGY);
    png_set_compression_buffer_size(png, 64 * 1024);
    png_write_info(png, info);
    for (std::uint32_t y = 0; y < height; ++y) png_write_row(png, pixels + static_cast<std::size_t>(y) * width);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct png_job {
    output_file* file = nullptr;
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> palette{};
    std::uint32_t width = 0, height = 0;
    int transparent = -1;
};

// Runs on a worker: writes and closes the frame's temporary file.
int run_png_job(const png_job& job) {
    png_message message;
    if (!write_png(job.file->stream(), job.pixels.data(), job.width, job.height, job.palette.data(), job.transparent,
                   message))
        throw failure(status_failed, "cannot write '" + job.file->path() + "': " + message.text);
    job.file->close();
    return 0;
}

class png_sink final : public frame_sink {
public:
    png_sink(const name_pattern& pattern, int width, int height, const sink_options& options,
             const file_identity& input)
        : pattern_(pattern),
          width_(width),
          height_(height),
          transparent_(options.transparent),
          input_(input),
          jobs_(options.threads) {
        if (transparent_ > 255) throw failure(status_usage, "a transparent index is 0 to 255");
        if (width < 1 || height < 1)
            throw failure(status_failed, "a PNG picture is at least 1 pixel wide and high, not " +
                                             std::to_string(width) + "x" + std::to_string(height));
    }

    ~png_sink() override {
        // Frames renamed into place before a failure are this run's too.
        if (!finished_)
            for (auto& f : files_) f->remove_committed();
    }

    void add(const std::uint8_t* pixels, const std::uint8_t* palette, std::int64_t) override {
        const std::string name = format_name(pattern_, ++number_);
        check_output_path(name, input_);
        files_.push_back(std::make_unique<output_file>(name));
        png_job job;
        job.file = files_.back().get();
        job.width = static_cast<std::uint32_t>(width_);
        job.height = static_cast<std::uint32_t>(height_);
        job.transparent = transparent_;
        job.pixels.assign(pixels, pixels + static_cast<std::size_t>(job.width) * job.height);
        std::memcpy(job.palette.data(), palette, job.palette.size());
        jobs_.submit([j = std::move(job)] { return run_png_job(j); }, [](int) {});
    }

    void finish() override {
        jobs_.drain([](int) {});
        for (auto& f : files_) f->commit();
        finished_ = true;
    }

private:
    name_pattern pattern_;
    int width_, height_;
    int transparent_;
    file_identity input_;
    std::uint64_t number_ = 0;
    bool finished_ = false;
    // Declared before the jobs, so that running jobs are waited for before
    // their files go.
    std::vector<std::unique_ptr<output_file>> files_;
    ordered_jobs<int> jobs_;
};

}  // namespace

std::unique_ptr<frame_sink> make_png_sink(const name_pattern& pattern, int width, int height,
                                          const sink_options& options, const file_identity& input) {
    return std::make_unique<png_sink>(pattern, width, height, options, input);
}

}  // namespace korvelin_export
