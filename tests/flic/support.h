// Test support for the decoder: a fixture's bytes as the player's stream, display
// and palette buffers with guard bytes on both sides, and short ways to run
// one chunk or a whole file through the decoder.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "flic/flic.h"
#include "tools/flicwriter/flic_writer.h"

namespace fw = flicwriter;

namespace flic_test {

// Payloads written inline: payload(1, w16{0x1234}, some_bytes) gives the byte
// 1, the little-endian word 0x1234, then the bytes.
struct w16 {
    std::uint16_t v;
};
inline void add(fw::bytes& b, int v) { b.push_back(static_cast<std::uint8_t>(v)); }
inline void add(fw::bytes& b, w16 v) { fw::put_u16(b, v.v); }
inline void add(fw::bytes& b, const fw::bytes& v) { b.insert(b.end(), v.begin(), v.end()); }
template <class... T>
fw::bytes payload(const T&... parts) {
    fw::bytes b;
    (add(b, parts), ...);
    return b;
}
inline fw::bytes repeat(std::size_t n, std::uint8_t v) { return fw::bytes(n, v); }

// A stream of the player's kind (dos/dos.h), positioned at 0, closed when
// the object goes. A memory stream reads a copy of the bytes that the object
// keeps; a file stream reads a temporary file, removed as soon as it is open.
class test_stream {
public:
    test_stream() = default;
    explicit test_stream(dos_stream* s) : stream_(s) {}  // takes it over
    dos_stream* get() const { return stream_.get(); }
    explicit operator bool() const { return stream_ != nullptr; }

private:
    struct closer {
        void operator()(dos_stream* s) const { dos_close(s); }
    };
    friend test_stream stream_of(std::span<const std::uint8_t> bytes);
    std::vector<std::uint8_t> bytes_;
    std::unique_ptr<dos_stream, closer> stream_;
};

// The bytes read from memory, as the fuzz harness reads its inputs.
test_stream stream_of(std::span<const std::uint8_t> bytes);
// The bytes read from a real file through dos_open_read, as the player reads
// one; an empty stream when the file cannot be written or opened.
test_stream file_stream_of(std::span<const std::uint8_t> bytes);

// Where a test's streams come from: each source reads the same bytes.
enum class source { memory, file };
inline const char* source_name(source s) { return s == source::memory ? "memory" : "file"; }
inline test_stream stream_from(source s, std::span<const std::uint8_t> bytes) {
    return s == source::memory ? stream_of(bytes) : file_stream_of(bytes);
}
inline constexpr source both_sources[] = {source::memory, source::file};

// A buffer of `size` bytes between two guard zones of a known pattern; the
// test checks the guards afterwards to see that nothing was written outside.
class guarded {
public:
    static constexpr std::size_t guard = 2048;
    static constexpr std::uint8_t pattern = 0xA5;

    explicit guarded(std::size_t size, std::uint8_t fill = 0);
    std::uint8_t* data() { return store_.data() + guard; }
    const std::uint8_t* data() const { return store_.data() + guard; }
    std::size_t size() const { return size_; }
    std::uint8_t& operator[](std::size_t i) { return data()[i]; }
    std::span<const std::uint8_t> view() const { return {data(), size_}; }
    // Empty when both guards are untouched, else which bytes changed.
    std::string guard_damage() const;

private:
    std::size_t size_;
    std::vector<std::uint8_t> store_;
};

// One animation opened through flic_open with guarded buffers sized from its
// header, read from memory (or from a file, when `from` says so). The stream
// stays open as long as the object lives.
struct opened {
    test_stream file;
    int open_result = -1;
    std::unique_ptr<guarded> image;
    std::unique_ptr<guarded> palette;

    explicit opened(std::span<const std::uint8_t> bytes, std::uint8_t image_fill = 0, source from = source::memory);
    // The file at `path`, opened through dos_open_read as the player opens it.
    struct path {
        std::string name;
    };
    explicit opened(const path& file_path);
    int next() { return flic_next_frame(); }
    std::string guard_damage() const;  // of both buffers
};

// A file of one frame holding `chunks`, of width x height (FLC).
fw::bytes one_frame_file(std::uint16_t width, std::uint16_t height, const std::vector<fw::bytes>& chunks,
                         std::uint16_t magic = FLIC_MAGIC_FLC);

// Runs a chunk of `type` with this payload over an image of width x height
// that starts as `before` (the palette starts as `palette_before`); returns
// the image after. Guards are checked and any damage reported as a failure.
struct chunk_result {
    std::vector<std::uint8_t> image;
    std::vector<std::uint8_t> palette;
    int frame_result;
    std::string damage;
};
chunk_result run_chunk(std::uint16_t width, std::uint16_t height, std::uint16_t type, const fw::bytes& payload,
                       const std::vector<std::uint8_t>& before = {},
                       const std::vector<std::uint8_t>& palette_before = {});

// The first pixel at which two images differ, as "pixel (x, y): a vs b",
// or empty when equal.
std::string first_difference(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                             std::uint16_t width);

}  // namespace flic_test

namespace flic_test {

// A recognisable previous image: pixel i holds 0x40 + i mod 61, so a pixel
// that a chunk wrongly touches rarely keeps its value by chance.
inline std::vector<std::uint8_t> background(std::size_t pixels) {
    std::vector<std::uint8_t> b(pixels);
    for (std::size_t i = 0; i < pixels; ++i) b[i] = static_cast<std::uint8_t>(0x40 + i % 61);
    return b;
}

// A stretch of expected pixels starting at a pixel offset.
struct patch {
    std::size_t at;
    fw::bytes values;
};

inline std::vector<std::uint8_t> patched(std::vector<std::uint8_t> image, const std::vector<patch>& patches) {
    for (const patch& p : patches)
        for (std::size_t i = 0; i < p.values.size(); ++i) image.at(p.at + i) = p.values[i];
    return image;
}

// One chunk over the background; the expected image is the background with
// these patches.
struct image_case {
    const char* name;
    std::uint16_t width, height;
    std::uint16_t type;
    fw::bytes chunk_payload;
    std::vector<patch> want;
};

inline void PrintTo(const image_case& c, std::ostream* os) { *os << c.name; }

}  // namespace flic_test
