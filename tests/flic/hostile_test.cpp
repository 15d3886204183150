// Files built to make a decoder write outside its buffers or loop for ever.
// Each is decoded for several frames between guard bytes; the guards must
// stay untouched (the sanitizer build also catches any stray read or write).
#include <gtest/gtest.h>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// One complete FLIC file, header included, with the name its test is reported under.
struct hostile_case {
    const char* name;
    fw::bytes file;
};

// Without this overload gtest would print a failing parameter as raw bytes. It has to sit in the
// namespace of hostile_case, because gtest finds it by argument-dependent lookup.
void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

// A file of one frame holding one chunk, followed by `after` (bytes a
// decoder that reads on past its chunk would take for more data).
fw::bytes chunk_file(std::uint16_t width, std::uint16_t height, std::uint16_t type, const fw::bytes& body,
                     const fw::bytes& after = repeat(600, 0x7F)) {
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = width;
    f.header.height = height;
    f.add_frame({fw::make_chunk(type, body)});
    // These bytes lie after the frame, so a packet count larger than the packets stored in the
    // body leads a careless decoder into 0x7F values, which read as large skips and counts rather
    // than as zeros.
    f.add_raw(after);
    return f.build();
}

fw::bytes many(int n, const fw::bytes& unit) {
    fw::bytes b;
    for (int i = 0; i < n; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

class Hostile : public testing::TestWithParam<hostile_case> {};

// The result of next() is not checked, since a malformed frame may fail or decode in part; what
// matters is that guard_damage() still returns an empty string. The ASSERT ends the test at the
// first damage, so the message names the call that caused it.
TEST_P(Hostile, StaysInsideTheBuffers) {
    opened o(GetParam().file, 0x11);
    ASSERT_EQ(o.open_result, 0) << GetParam().name;
    // Each file stores a single frame, so the later calls also exercise what the decoder does once
    // that frame is behind it.
    for (int call = 1; call <= 6; ++call) {
        o.next();
        ASSERT_EQ(o.guard_damage(), "") << GetParam().name << ", call " << call;
    }
}

// A colour packet is a skip, a count (0 means 256) and three bytes per entry, and the entry index
// carries on from packet to packet. In the second case skip 255 and count 1 fill entry 255 and
// leave the index at 256; the next skip of 255 moves it to 511, outside the palette, with 255 more
// entries to store. The header there claims four packets but the body holds two.
INSTANTIATE_TEST_SUITE_P(
    ColourChunks, Hostile,
    testing::Values(
        hostile_case{"packet count 0", chunk_file(1, 1, FLIC_COLOR_256, payload(w16{0}, 0, 0, repeat(768, 1)))},
        hostile_case{"skips past entry 256",
                     chunk_file(1, 1, FLIC_COLOR_256, payload(w16{4}, 255, 1, 1, 1, 1, 255, 255, repeat(765, 2)))},
        hostile_case{"skip from entry 256",
                     chunk_file(1, 1, FLIC_COLOR_64, payload(w16{3}, 0, 0, repeat(768, 3), 255, 0, repeat(768, 4)))},
        hostile_case{"65535 packets of 256 entries",
                     chunk_file(1, 1, FLIC_COLOR_256, payload(w16{0xFFFF}, many(8, payload(0, 0, repeat(768, 5)))))}),
    test_support::case_name());

// Both chunk types use a signed count byte with opposite meanings: a positive count is a literal
// in DELTA_FLI and a replicate in BYTE_RUN. A count of 0 is an empty packet in DELTA_FLI but a run
// of 256 in BYTE_RUN. In the case of 254 empty packets, 254 * 255 moves x to 64770 on row 1 of a
// 300-pixel image, so the final run of 127 would start at pixel 65070 of a 600-pixel buffer.
INSTANTIATE_TEST_SUITE_P(
    ByteRuns, Hostile,
    testing::Values(hostile_case{"delta band past the last row",
                                 chunk_file(4, 3, FLIC_DELTA_FLI,
                                            payload(w16{2}, w16{10}, many(10, payload(1, 0, 4, 1, 2, 3, 4))))},
                    hostile_case{"delta band starting past the last row",
                                 chunk_file(4, 3, FLIC_DELTA_FLI,
                                            payload(w16{0xFFFF}, w16{0xFFFF}, many(10, payload(1, 0, 0x80, 9))))},
                    hostile_case{"delta skip past the width",
                                 chunk_file(4, 3, FLIC_DELTA_FLI,
                                            payload(w16{0}, w16{3}, many(3, payload(2, 255, 1, 7, 255, 0x80, 7))))},
                    hostile_case{"delta skip to the width, then a literal",
                                 chunk_file(4, 3, FLIC_DELTA_FLI, payload(w16{2}, w16{1}, 1, 4, 4, 1, 2, 3, 4))},
                    hostile_case{"delta empty packets carry x far past the last row",
                                 chunk_file(300, 2, FLIC_DELTA_FLI,
                                            payload(w16{1}, w16{1}, 255, many(254, payload(255, 0)), 0, 0x81, 3))},
                    hostile_case{"delta replicate 256 (count 0 read as a run) at the last row",
                                 chunk_file(4, 1, FLIC_DELTA_FLI, payload(w16{0}, w16{1}, 3, 0, 0, 0, 0, 0, 0x80, 9))},
                    hostile_case{"byte run of count-0 runs over a narrow image",
                                 chunk_file(3, 2, FLIC_BYTE_RUN, many(8, payload(255, 0, 5)))},
                    hostile_case{"byte run literal of 128 over a narrow image",
                                 chunk_file(3, 2, FLIC_BYTE_RUN, many(8, payload(1, 0x80, repeat(128, 6))))}),
    test_support::case_name());

// DELTA_FLC counts two-byte words, and its line skips are negative 16-bit numbers: 0xFFFC moves
// down 4 rows in an image of 3. In the wrapping case each 0xC000 skips 16384 rows, or 1073725440
// pixels at width 65535, so the fifth of the 300 passes 2^32. A row offset kept in 32 bits could
// then land back inside the buffer and pass a bounds check.
INSTANTIATE_TEST_SUITE_P(
    WordDelta, Hostile,
    testing::Values(
        hostile_case{"line skip past the last row, then a packet",
                     chunk_file(4, 3, FLIC_DELTA_FLC, payload(w16{1}, w16{0xFFFC}, w16{1}, 0, 2, 1, 2, 3, 4))},
        hostile_case{
            "line skips that would wrap a 32-bit row offset",
            chunk_file(65535, 1, FLIC_DELTA_FLC, payload(w16{1}, many(300, payload(w16{0xC000})), w16{1}, 0, 1, 1, 2))},
        hostile_case{
            "row records past the last row",
            chunk_file(4, 2, FLIC_DELTA_FLC, payload(w16{0xFFFF}, many(200, payload(w16{1}, 0, 2, 1, 2, 3, 4))))},
        hostile_case{"last-byte word for the row after the last",
                     chunk_file(3, 2, FLIC_DELTA_FLC, payload(w16{3}, w16{0}, w16{0}, w16{0x8009}, w16{0}))},
        hostile_case{"literal past the end of the last row",
                     chunk_file(4, 2, FLIC_DELTA_FLC, payload(w16{2}, w16{0xFFFF}, w16{1}, 2, 127, repeat(254, 8)))},
        hostile_case{"replicate past the end of the last row",
                     chunk_file(5, 1, FLIC_DELTA_FLC, payload(w16{1}, w16{2}, 1, 0xFE, 8, 9, 0, 0x80, 8, 9))},
        hostile_case{"count byte 0 (a 65536-word run if read as a replicate)",
                     chunk_file(4, 1, FLIC_DELTA_FLC, payload(w16{1}, w16{1}, 0, 0, 7, 7, 7, 7))},
        hostile_case{"skips carrying x past the buffer",
                     chunk_file(4, 2, FLIC_DELTA_FLC, payload(w16{1}, w16{40}, many(40, payload(255, 1, 6, 6))))},
        hostile_case{
            "32767 packets and 65535 rows",
            chunk_file(2, 2, FLIC_DELTA_FLC, payload(w16{0xFFFF}, w16{0x7FFF}, many(100, payload(0, 0x81, 1, 1))))},
        hostile_case{"odd width: packet over the last pixel of the last row",
                     chunk_file(3, 1, FLIC_DELTA_FLC, payload(w16{1}, w16{0x8001}, w16{1}, 1, 2, 1, 2, 3, 4))}),
    test_support::case_name());

// Builds a frame whose sizes and chunk count are the caller's, while the chunk body itself is well
// formed: two rows, each one count-0 run. Damage can then come only from how the decoder steps
// from chunk to chunk and from frame to frame. The true chunk size is 12, a 6-byte header and 6
// bytes of body.
fw::bytes walk_file(std::uint32_t chunk_size, std::uint16_t chunk_count, std::uint32_t frame_size) {
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 4;
    f.header.height = 2;
    fw::frame_fields ff;
    ff.chunk_count = chunk_count;
    ff.size = frame_size;
    f.add_frame(ff, fw::make_chunk(FLIC_BYTE_RUN, many(2, payload(1, 0, 3)), false, chunk_size));
    return f.build();
}

// Stepping by the stated chunk size would stay on the same chunk for size 0, go back one byte for
// 0xFFFFFFFF and land inside the 6-byte header for 3. A frame size of 0xFFFFFFF0 added to a frame
// at offset 128 gives 112 in 32 bits, which is before the frame.
INSTANTIATE_TEST_SUITE_P(Walk, Hostile,
                         testing::Values(hostile_case{"chunk size 0, count 65535", walk_file(0, 0xFFFF, 30)},
                                         hostile_case{"chunk size 0xFFFFFFFF wraps to just before the chunk",
                                                      walk_file(0xFFFFFFFF, 0xFFFF, 30)},
                                         hostile_case{"chunk size 3, inside its own header", walk_file(3, 100, 30)},
                                         hostile_case{"chunk size far past the end", walk_file(0x7FFFFFF0, 5, 30)},
                                         hostile_case{"frame size that wraps next_offset",
                                                      walk_file(12, 1, 0xFFFFFFF0)},
                                         hostile_case{"frame size far past the end", walk_file(12, 1, 0x80000000)}),
                         test_support::case_name());

// Every chunk type cut short by the end of the file, at every length: the
// decoder keeps what it was given and writes nowhere else.
TEST(Truncated, EveryCutOfAFileWithEveryChunkTypeStaysInside) {
    const std::uint16_t w = 7, h = 5;
    fw::flic_file f;
    f.header.frames = 3;
    f.header.width = w;
    f.header.height = h;
    std::vector<std::uint8_t> a(std::size_t{w} * h), b(std::size_t{w} * h);
    // Every third pixel except the first differs between a and b, so the deltas from a to b
    // consist of short changes with unchanged pixels between them.
    for (int i = 0; i < w * h; ++i) {
        a[i] = static_cast<std::uint8_t>(i * 5);
        b[i] = static_cast<std::uint8_t>(i % 3 == 0 ? i : i * 5);
    }
    fw::palette pal{};
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(i);
    f.add_frame({fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, pal), true),
                 fw::make_chunk(FLIC_BYTE_RUN, fw::encode_byte_run(a, w, h), true)});
    f.add_frame({fw::make_chunk(FLIC_COLOR_64, *fw::encode_colors(FLIC_COLOR_64, pal), true),
                 fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(a, b, w, h), true)});
    // The copy puts image a back, because the DELTA_FLC chunk in the next frame is encoded as the
    // change from a to b.
    f.add_frame({fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_FLI_COPY, a, true)});
    f.add_frame({fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(a, b, w, h), true)});
    const fw::bytes whole = f.build();
    // The FLIC header takes 128 bytes, so the shortest cut still opens and holds no frame at all.
    // The last pass decodes the uncut file.
    for (std::size_t n = 128; n <= whole.size(); ++n) {
        opened o(fw::bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)), 0x11);
        ASSERT_EQ(o.open_result, 0);
        // Eight calls are more than the four frames stored, so decoding also continues past the
        // point where the file was cut.
        for (int call = 1; call <= 8; ++call) {
            o.next();
            ASSERT_EQ(o.guard_damage(), "") << "file cut to " << n << " bytes, call " << call;
        }
    }
}

// An empty image, with no buffer at all, and every image chunk thrown at it.
TEST(EmptyImage, ChunksOverNoBufferWriteNothing) {
    // Each size has zero pixels, but a decoder that tests only one dimension would still find rows
    // or columns to draw in one of the last two.
    for (const auto& [w, h] : {std::pair<std::uint16_t, std::uint16_t>{0, 0}, {0, 5}, {5, 0}}) {
        fw::flic_file f;
        f.header.frames = 1;
        f.header.width = w;
        f.header.height = h;
        // The packets are well formed for a larger image, so nothing but the image size keeps them
        // from writing. At width 0 the last-byte word 0x8005 is a trap of its own: its column,
        // width - 1, lies before the start of the row.
        f.add_frame({fw::make_chunk(FLIC_BYTE_RUN, many(5, payload(1, 0, 3))),
                     fw::make_chunk(FLIC_DELTA_FLI, payload(w16{0}, w16{5}, many(5, payload(1, 0, 0x80, 9)))),
                     fw::make_chunk(FLIC_DELTA_FLC, payload(w16{2}, w16{0x8005}, w16{1}, 0, 0x80, 1, 2)),
                     fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_FLI_COPY, repeat(25, 4))});
        // flic_next_frame takes no handle and works on what flic_open set up, so the stream has to
        // stay alive until both calls are done. A result of 0 is expected: chunks with nothing to
        // draw on are no error.
        test_stream file = stream_of(f.build());
        ASSERT_EQ(flic_open(nullptr, nullptr, file.get()), 0);
        EXPECT_EQ(flic_next_frame(), 0) << w << "x" << h;
    }
}

}  // namespace
