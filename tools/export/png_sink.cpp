// PNG sequence output: one 8-bit indexed PNG per frame, its PLTE the frame's
// palette in all 256 entries, and a tRNS entry for a transparent index.
//
// Compression, measured on the 640x480 benchmark animation (300 frames,
// deflate stream bytes and time on one core):
//   - Row filters: none. Indexed pixels are palette positions, not
//     intensities, so predicting them by arithmetic loses: filter Sub gave
//     4 % more bytes, Up 40 % more, against unfiltered rows.
//   - Pictures whose rows all repeat what came before: libdeflate at level
//     5, 17.03 MB in 0.85 s, where zlib took 18.76 MB in 0.68 s at level 3
//     and 17.62 MB in 1.74 s at level 6; libdeflate's level 4 still gave
//     18.26 MB and its level 6 no less than level 5.
//   - Rows of short runs among noise (the benchmark's middle third) have
//     nothing further back to match: zlib's run-only coding (Z_RLE) gives
//     12.2 MB in 0.23 s where libdeflate's level 5 took 13.05 MB in 0.55 s,
//     its level 1 14.7 MB in 0.19 s, and ISA-L's fastest levels over 14 MB.
//     Runs alone lose badly on the rest (13.0 MB for the top third, against
//     1.95 MB), so each band of rows is judged (band_judge) and one zlib
//     stream codes it as judged, the other rows at zlib's level 3 (2.16 MB
//     for the top third in 0.11 s; level 6: 1.76 MB in 0.37 s). The whole
//     animation: 16.86 MB in about 0.45 s, the judging included, against
//     libdeflate's 17.03 MB in 0.85 s. A picture judged all one way of
//     matches still goes through libdeflate as before.
//   - Pictures of up to 128 Ki pixels take level 7 (zlib's 9 beside runs):
//     the corpus's 320x200 files repeat rows far apart, which the longer
//     search finds (a.fli: 806 KB of streams in 0.25 s, where level 5 gave
//     883 KB and zlib 6, ffmpeg's, 819 KB in 0.31 s).
// libpng compresses only through zlib or not at all, so the few chunks of
// such a file are put together here around the one IDAT.
//
// Frames are written to temporary files on worker threads and renamed into
// place only once every frame has been written.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "tools/export/frame_sink.h"

namespace korvelin_export {

namespace {

// Small pictures (320x200 and the like) take level 7, whose longer search
// finds the rows that repeat far apart; large ones level 5 (see above).
constexpr std::size_t small_picture = std::size_t{128} * 1024;
constexpr int small_level = 7;
constexpr int large_level = 5;
// zlib's levels for the rows that go through the matcher in a picture that
// also has rows of runs (see above).
constexpr int small_zlib_level = 9;
constexpr int large_zlib_level = 3;

// Rows are judged in bands of at least this many bytes: a change of coding
// ends a deflate block, which costs a new code table.
constexpr std::size_t band_bytes = 10000;

struct compressor_deleter {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// How a band of rows is coded.
enum class band_coding : std::uint8_t {
    matches,  // the whole matcher: rows that repeat what came before
    runs,     // runs of one byte only: rows with nothing to match but runs
};

// Judges bands of rows by how many of the bytes that do not continue a run
// (what runs alone leave as literals) a match further back than the byte
// before takes: in rows of runs and noise a match is found for few of them,
// in rows that repeat a pattern or a shape for most. The bytes go into a
// table of 4-byte sequences (at every other place), and about one row in
// eight looks up each of its bytes that continues no run, for a match of at
// least 12 bytes. Runs are chosen only where the rows looked at show enough
// such bytes (flat pictures leave too few to tell) and a match for at most a
// quarter of them.
class band_judge {
public:
    void judge(const std::uint8_t* raw, std::size_t size, std::size_t row, std::size_t band,
               std::vector<band_coding>& out) {
        out.clear();
        table_.assign(table_size, 0);
        // A look-up reads 12 bytes from where it stands.
        const std::size_t last = size >= 12 ? size - 12 : 0;
        std::size_t row_number = 0;
        for (std::size_t begin = 0; begin < size; begin += band) {
            const std::size_t end = std::min(size, begin + band);
            std::size_t literals = 0, matched = 0;
            for (std::size_t r = begin; r < end; r += row, ++row_number) {
                const std::size_t row_end = std::min(end, r + row);
                if (!looked_up(row_number)) {
                    for (std::size_t q = r + (r & 1); q < row_end && q < last; q += 2) store(raw, q);
                    continue;
                }
                std::size_t p = std::max<std::size_t>(r, 1);
                while (p < row_end) {
                    if (raw[p] == raw[p - 1] || p >= last) {
                        literals += raw[p] != raw[p - 1];
                        ++p;
                        continue;
                    }
                    ++literals;
                    // Only even places are stored: a byte that starts a
                    // run (whose next bytes are not looked up) also looks
                    // for the sequence that starts the byte before it.
                    std::size_t from = source(raw, p, p);
                    if (from == 0 && raw[p + 1] == raw[p]) from = source(raw, p, p - 1);
                    if ((p & 1) == 0) store(raw, p);
                    if (from == 0) {
                        ++p;
                        continue;
                    }
                    // The match goes on as far as it holds, within the row.
                    ++matched;
                    const std::size_t distance = p - from;
                    std::size_t k = p + 1;
                    for (; k < row_end && raw[k] == raw[k - distance]; ++k)
                        if (raw[k] != raw[k - 1]) ++literals, ++matched;
                    p = k;
                }
            }
            out.push_back(literals >= fewest_literals && matched * 4 <= literals ? band_coding::runs
                                                                                 : band_coding::matches);
        }
    }

private:
    static constexpr std::size_t table_size = std::size_t{1} << 14;
    static constexpr std::size_t fewest_literals = 64;
    // One row in about eight, picked without a period, which a picture of
    // blocks eight rows high would otherwise line up with.
    static bool looked_up(std::size_t row_number) {
        return ((static_cast<std::uint32_t>(row_number) + 1) * 0x9E3779B1u) >> 29 == 0;
    }
    static constexpr std::size_t window = 32768;  // deflate's

    static std::uint32_t load(const std::uint8_t* p) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }
    static std::size_t slot(const std::uint8_t* p) { return (load(p) * 2654435761u) >> 18; }
    void store(const std::uint8_t* raw, std::size_t at) { table_[slot(raw + at)] = static_cast<std::uint32_t>(at); }
    // Where the 12 bytes at `at` were seen before (at least 2 and at most the
    // window back), found through the sequence stored for `key`; 0 for nowhere.
    std::size_t source(const std::uint8_t* raw, std::size_t at, std::size_t key) const {
        const std::size_t stored = table_[slot(raw + key)];
        if (stored == 0) return 0;
        const std::size_t from = stored + (at - key);
        if (from >= at || at - from < 2 || at - from > window) return 0;
        if (load(raw + from) != load(raw + at) || load(raw + from + 4) != load(raw + at + 4) ||
            load(raw + from + 8) != load(raw + at + 8))
            return 0;
        return from;
    }

    std::vector<std::uint32_t> table_;
};

void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

struct zlib_stream {
    z_stream z{};
    bool open = false;
    ~zlib_stream() {
        if (open) deflateEnd(&z);
    }
};

// One zlib stream over the rows, each band coded as judged; appended to `out`.
void deflate_bands(const std::vector<std::uint8_t>& raw, std::size_t band, const std::vector<band_coding>& codings,
                   int level, std::vector<std::uint8_t>& out) {
    thread_local zlib_stream stream;
    z_stream& z = stream.z;
    auto strategy = [](band_coding c) { return c == band_coding::runs ? Z_RLE : Z_DEFAULT_STRATEGY; };
    if (!stream.open) {
        // Raw deflate: the zlib header and the Adler-32 are put around it
        // here, the sum by libdeflate, which computes it several times faster.
        if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, strategy(codings.front())) != Z_OK) throw std::bad_alloc();
        stream.open = true;
    } else if (deflateReset(&z) != Z_OK || deflateParams(&z, level, strategy(codings.front())) != Z_OK) {
        throw std::bad_alloc();
    }
    // CMF: deflate with a 32 KiB window; FLG: the level's class, and the
    // check bits that make the pair a multiple of 31.
    const int level_class = level < 2 ? 0 : level < 6 ? 1 : level == 6 ? 2 : 3;
    const unsigned flags = static_cast<unsigned>(level_class) << 6;
    out.push_back(0x78);
    out.push_back(static_cast<std::uint8_t>(flags + 31 - (0x7800u + flags) % 31));
    const std::size_t start = out.size();
    out.resize(start + deflateBound(&z, raw.size()) + 64);
    // zlib counts what is left to write in 32 bits: a larger buffer is
    // handed over in parts.
    auto room = [&](std::size_t at) {
        z.next_out = out.data() + at;
        z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - at, UINT_MAX));
    };
    room(start);
    // Each call goes on until its input is taken (or the stream ends); a full
    // output buffer is made larger, as a change of coding adds its block ends
    // to what deflateBound counts.
    auto run = [&](int flush, bool params, band_coding next) {
        for (;;) {
            const int result = params ? deflateParams(&z, level, strategy(next)) : deflate(&z, flush);
            const bool done = params ? result == Z_OK : (flush == Z_FINISH ? result == Z_STREAM_END : z.avail_in == 0);
            if (done) return;
            if (result != Z_OK && result != Z_BUF_ERROR) throw std::bad_alloc();
            if (z.avail_out != 0) {
                // Room to write and still no progress: never seen, but not looped on.
                if (result == Z_BUF_ERROR) throw std::runtime_error("zlib stopped compressing a PNG frame");
                continue;
            }
            const std::size_t used = static_cast<std::size_t>(z.next_out - out.data());
            if (used == out.size()) out.resize(out.size() + 4096);
            room(used);
        }
    };
    for (std::size_t i = 0; i < codings.size(); ++i) {
        if (i > 0 && codings[i] != codings[i - 1]) run(Z_NO_FLUSH, true, codings[i]);
        const std::size_t begin = i * band, end = std::min(raw.size(), begin + band);
        z.next_in = const_cast<Bytef*>(raw.data() + begin);
        z.avail_in = static_cast<uInt>(end - begin);
        run(i + 1 == codings.size() ? Z_FINISH : Z_NO_FLUSH, false, codings[i]);
    }
    out.resize(static_cast<std::size_t>(z.next_out - out.data()));
    put_u32(out, libdeflate_adler32(1, raw.data(), raw.size()));
}

// Appends a chunk's length and type; its data follows, then put_crc.
std::size_t begin_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], std::size_t size) {
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    return start;
}
// The CRC of type and data, from where begin_chunk put the type.
void put_crc(std::vector<std::uint8_t>& out, std::size_t start) {
    put_u32(out, static_cast<std::uint32_t>(libdeflate_crc32(0, out.data() + start, out.size() - start)));
}
void put_chunk(std::vector<std::uint8_t>& out, const char (&type)[5], const std::uint8_t* data, std::size_t size) {
    const std::size_t start = begin_chunk(out, type, size);
    if (size > 0) out.insert(out.end(), data, data + size);
    put_crc(out, start);
}

// The whole file's bytes into `out`, from the rows each behind its filter
// byte. Throws std::bad_alloc when memory runs out.
void encode_png(const std::vector<std::uint8_t>& raw, std::uint32_t width, std::uint32_t height,
                const std::uint8_t* palette, int transparent, std::vector<std::uint8_t>& out) {
    const bool small = static_cast<std::size_t>(width) * height <= small_picture;
    const std::size_t row = static_cast<std::size_t>(width) + 1;
    const std::size_t band = std::max<std::size_t>(1, band_bytes / row) * row;
    thread_local band_judge judge;
    thread_local std::vector<band_coding> codings;
    judge.judge(raw.data(), raw.size(), row, band, codings);

    out.clear();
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

    // The IDAT's length is known once its data is there.
    const std::size_t length_at = out.size();
    const std::size_t start = begin_chunk(out, "IDAT", 0);
    if (std::all_of(codings.begin(), codings.end(), [](band_coding c) { return c == band_coding::matches; })) {
        const int level = small ? small_level : large_level;
        thread_local std::unique_ptr<libdeflate_compressor, compressor_deleter> compressor;
        thread_local int compressor_level = 0;
        if (!compressor || compressor_level != level) {
            compressor.reset(libdeflate_alloc_compressor(level));
            if (!compressor) throw std::bad_alloc();
            compressor_level = level;
        }
        const std::size_t at = out.size();
        out.resize(at + libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
        const std::size_t packed =
            libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(), out.data() + at, out.size() - at);
        if (packed == 0) throw std::bad_alloc();  // the bound is always enough
        out.resize(at + packed);
    } else {
        deflate_bands(raw, band, codings, small ? small_zlib_level : large_zlib_level, out);
    }
    const std::size_t packed = out.size() - start - 4;
    for (int i = 0; i < 4; ++i)
        out[length_at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(packed >> (24 - 8 * i));
    put_crc(out, start);
    put_chunk(out, "IEND", nullptr, 0);
}

struct png_job {
    output_file* file = nullptr;
    std::vector<std::uint8_t> rows;  // each behind its filter byte (0: none)
    std::array<std::uint8_t, 768> palette{};
    std::uint32_t width = 0, height = 0;
    int transparent = -1;
};

// Runs on a worker: writes and closes the frame's temporary file.
int run_png_job(const png_job& job) {
    thread_local std::vector<std::uint8_t> bytes;
    encode_png(job.rows, job.width, job.height, job.palette.data(), job.transparent, bytes);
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
        const std::size_t row = static_cast<std::size_t>(job.width) + 1;
        job.rows.resize(row * job.height);
        for (std::size_t y = 0; y < job.height; ++y) {
            job.rows[y * row] = 0;
            std::memcpy(&job.rows[y * row + 1], pixels + y * job.width, job.width);
        }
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
