/*
 * Turns bytes into streams, opens them in the decoder with guarded buffers and collects what a
 * decoded frame leaves behind. A run goes from bytes to a test_stream, through flic_open, and then
 * to an image buffer sized from the header that was just parsed. The decoder's state is the single
 * flic_state, so opening a second animation redirects it, and frames should be taken from the
 * latest one opened. Guard damage comes back as text for the test to check.
 */
#include "tests/flic/support.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

namespace flic_test {

test_stream stream_of(std::span<const std::uint8_t> bytes) {
    test_stream s;
    s.bytes_.assign(bytes.begin(), bytes.end());
    // The stream reads the vector in place, so the copy must be complete before this call.
    // Returning s moves the vector, which keeps its storage, and the pointer stays valid.
    s.stream_.reset(dos_open_memory(s.bytes_.data(), s.bytes_.size()));
    return s;
}

test_stream file_stream_of(std::span<const std::uint8_t> bytes) {
    // One name per stream and process: ctest runs the tests side by side.
    static int made = 0;
    const std::string path =
        testing::TempDir() + "korvelin_stream_" + std::to_string(::getpid()) + "_" + std::to_string(made++) + ".bin";
    if (!fw::save_file(path, bytes)) return test_stream();
    test_stream s(dos_open_read(path.c_str()));
    std::remove(path.c_str());  // an open file is still read to its end
    return s;
}

// The whole store gets the pattern first, then the middle is refilled. A 768-byte palette takes
// 4864 bytes, with its data at 2048 to 2815.
guarded::guarded(std::size_t size, std::uint8_t fill) : size_(size), store_(size + 2 * guard, pattern) {
    std::fill(store_.begin() + guard, store_.begin() + static_cast<std::ptrdiff_t>(guard + size), fill);
}

std::string guarded::guard_damage() const {
    // Names the first changed byte on each side, and how many changed.
    std::ostringstream out;
    std::size_t before = 0, after = 0;
    long first_before = 0, first_after = 0;
    // Walks outwards from both edges at once, so the first hit on each side is the nearest.
    // Offsets count from the start of the buffer: -1 is the byte just before it, and size_ the
    // byte just after.
    for (std::size_t i = 0; i < guard; ++i) {
        if (store_[guard - 1 - i] != pattern && before++ == 0) first_before = -static_cast<long>(i) - 1;
        if (store_[guard + size_ + i] != pattern && after++ == 0) first_after = static_cast<long>(size_ + i);
    }
    if (before != 0)
        out << before << " guard bytes before the buffer changed, the nearest at offset " << first_before << "; ";
    if (after != 0)
        out << after << " guard bytes after the buffer changed, the first at offset " << first_after << "; ";
    return out.str();
}

namespace {

// The palette must exist before flic_open, which clears it; the image can only be sized
// afterwards, from flic_state. A refused file leaves image null.
void open_guarded(opened& o, std::uint8_t image_fill) {
    o.palette = std::make_unique<guarded>(768, 0x77);
    o.open_result = flic_open(nullptr, o.palette->data(), o.file.get());
    if (o.open_result == 0) {
        // Widening first keeps the product out of int, which 65535 x 65535 would overflow.
        o.image = std::make_unique<guarded>(std::size_t{flic_state.width} * flic_state.height, image_fill);
        flic_state.buffer = o.image->data();
    }
}

}  // namespace

opened::opened(std::span<const std::uint8_t> bytes, std::uint8_t image_fill, source from)
    : file(stream_from(from, bytes)) {
    open_guarded(*this, image_fill);
}

opened::opened(const path& file_path) {
    file = test_stream(dos_open_read(file_path.name.c_str()));
    open_guarded(*this, 0);
}

std::string opened::guard_damage() const {
    std::string d;
    if (image) {
        const std::string i = image->guard_damage();
        if (!i.empty()) d += "display buffer: " + i;
    }
    const std::string p = palette->guard_damage();
    if (!p.empty()) d += "palette buffer: " + p;
    return d;
}

fw::bytes one_frame_file(std::uint16_t width, std::uint16_t height, const std::vector<fw::bytes>& chunks,
                         std::uint16_t magic) {
    fw::flic_file f;
    f.header.magic = magic;
    f.header.frames = 1;
    f.header.width = width;
    f.header.height = height;
    f.add_frame(chunks);
    return f.build();
}

chunk_result run_chunk(std::uint16_t width, std::uint16_t height, std::uint16_t type, const fw::bytes& payload,
                       const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& palette_before) {
    opened o(one_frame_file(width, height, {fw::make_chunk(type, payload)}));
    chunk_result r;
    if (o.open_result != 0) {
        r.frame_result = -1;
        return r;
    }
    // Must follow the open, which creates the image and clears the palette. A short `before`
    // leaves the remaining pixels at 0, while a non-empty palette_before must hold at least 768
    // bytes.
    if (!before.empty()) std::memcpy(o.image->data(), before.data(), std::min(before.size(), o.image->size()));
    if (!palette_before.empty()) std::memcpy(o.palette->data(), palette_before.data(), 768);
    r.frame_result = o.next();
    r.image.assign(o.image->view().begin(), o.image->view().end());
    r.palette.assign(o.palette->view().begin(), o.palette->view().end());
    r.damage = o.guard_damage();
    return r;
}

std::string first_difference(std::span<const std::uint8_t> got, std::span<const std::uint8_t> want,
                             std::uint16_t width) {
    std::ostringstream out;
    if (got.size() != want.size()) {
        out << "size " << got.size() << " vs " << want.size();
        return out.str();
    }
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want[i]) {
            // With width 9, index 25 is pixel (7, 2). Width 0 prints the plain index in row 0
            // instead of dividing by zero.
            out << "pixel (" << (width ? i % width : i) << ", " << (width ? i / width : 0) << "): got " << int(got[i])
                << ", want " << int(want[i]);
            return out.str();
        }
    }
    return {};
}

}  // namespace flic_test
