// PNG sequence output: one 8-bit indexed PNG per frame, its PLTE the frame's
// palette in all 256 entries, and a tRNS entry for a transparent index.
//
// Compression, measured on the 640x480 benchmark animation (300 frames,
// deflate stream bytes and time on one core):
//   - Row filters: none. Indexed pixels are palette positions, not
//     intensities, so predicting them by arithmetic loses: filter Sub gave
//     4 % more bytes, Up 40 % more, against unfiltered rows.
//   - libdeflate at level 5: 17.03 MB in 0.85 s, where zlib took 18.76 MB
//     in 0.68 s at level 3 (what this wrote before, 106 % of ffmpeg's files)
//     and 17.62 MB in 1.74 s at level 6; libdeflate's level 4 still gave
//     18.26 MB and its level 6 no less than level 5.
//   - Pictures of up to 128 Ki pixels take level 7: the corpus's 320x200
//     files repeat rows far apart, which the longer search finds (a.fli:
//     806 KB of streams in 0.25 s, where level 5 gave 883 KB and zlib 6,
//     ffmpeg's, 819 KB in 0.31 s).
// libpng compresses only through zlib, so the few chunks of such a file are
// put together here, and libdeflate codes the one IDAT.
//
// Frames are written to temporary files on worker threads and renamed into
// place only once every frame has been written.
#include <libdeflate.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

// Small pictures (320x200 and the like) take level 7, whose longer search
// finds the rows that repeat far apart; large ones level 5 (see above).
constexpr std::size_t small_picture = std::size_t{128} * 1024;
constexpr int small_level = 7;
constexpr int large_level = 5;

struct compressor_deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

// Appends a chunk: length, type, data, and the CRC of type and data.
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    if (size > 0) out.insert(out.end(), data, data + size);
    put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}

// The whole file's bytes. Throws std::bad_alloc when memory runs out.
std::vector<std::uint8_t> encode_png(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height,
                                     const std::uint8_t* palette, int transparent) {
    const int level = static_cast<std::size_t>(width) * height <= small_picture ? small_level : large_level;
    thread_local std::unique_ptr<libdeflate_compressor, compressor_deleter> compressor;
    thread_local int compressor_level = 0;
    if (!compressor || compressor_level != level) {
        compressor.reset(libdeflate_alloc_compressor(level));
        if (!compressor) throw std::bad_alloc();
        compressor_level = level;
    }

    // Each row behind its filter byte (0: none).
    const std::size_t row = static_cast<std::size_t>(width) + 1;
    std::vector<std::uint8_t> raw(row * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        raw[y * row] = 0;
        std::memcpy(&raw[y * row + 1], pixels + static_cast<std::size_t>(y) * width, width);
    }
    std::vector<std::uint8_t> data(libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
    const std::size_t packed =
        libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), data.data(), data.size());
    if (packed == 0) throw std::bad_alloc();  // the bound is always enough

    std::vector<std::uint8_t> out;
    out.reserve(packed + 1200);
    out.insert(out.end(), {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    std::vector<std::uint8_t> header;
    put_u32(header, width);
    put_u32(header, height);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, indexed colour, deflate, adaptive filtering, no interlace
    put_chunk(out, "IHDR", header.data(), header.size());
    put_chunk(out, "PLTE", palette, 768);
    if (transparent >= 0) {
        // tRNS lists alpha from entry 0 up; entries past its end are opaque.
        std::array<std::uint8_t, 256> alpha;
        alpha.fill(255);
        alpha[static_cast<std::size_t>(transparent)] = 0;
        put_chunk(out, "tRNS", alpha.data(), static_cast<std::size_t>(transparent) + 1);
    }
    put_chunk(out, "IDAT", data.data(), packed);
    put_chunk(out, "IEND", nullptr, 0);
    return out;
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
    const std::vector<std::uint8_t> bytes =
        encode_png(job.pixels.data(), job.width, job.height, job.palette.data(), job.transparent);
    std::fwrite(bytes.data(), 1, bytes.size(), job.file->stream());
    job.file->close();  // a failed write shows here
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
