// Opening a file: the header's checks, the state it sets up, the delay.
#include <gtest/gtest.h>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// Yields just the 128 header bytes, so a test built on it shows what opening does before any frame
// data is read.
fw::bytes header_only(const fw::header_fields& h) { return fw::make_header(h); }

struct delay_case {
    std::uint16_t magic;
    std::uint32_t speed;
    std::uint32_t delay_ms;
};

const char* variant_of(const delay_case& c) { return c.magic == FLIC_MAGIC_FLI ? "FLI" : "FLC"; }

// gtest finds PrintTo by argument type; without it a failing case would be printed as raw bytes.
void PrintTo(const delay_case& c, std::ostream* os) {
    *os << variant_of(c) << " speed " << c.speed << " gives " << c.delay_ms << " ms";
}

// FliSpeed5, FlcSpeed171, ...
std::string delay_name(const testing::TestParamInfo<delay_case>& p) {
    // gtest requires parameter names to be unique and made of letters, digits and underscores. The
    // variant and the speed are enough for that, as no pair of the two occurs twice in the table.
    return (p.param.magic == FLIC_MAGIC_FLI ? "FliSpeed" : "FlcSpeed") + std::to_string(p.param.speed);
}

class OpenDelay : public testing::TestWithParam<delay_case> {};

TEST_P(OpenDelay, SpeedBecomesDelayMs) {
    const delay_case c = GetParam();
    fw::header_fields h;
    h.magic = c.magic;
    h.speed = c.speed;
    opened o(header_only(h));
    ASSERT_EQ(o.open_result, FLIC_OK);
    // The delay is not returned by flic_open but left in flic_state, which the next open
    // overwrites, so it is read while this file is the current one.
    EXPECT_EQ(flic_state.delay_ms, c.delay_ms) << variant_of(c) << " speed " << c.speed;
}

// FLI speed 5 gives 5 * 1000 / 70 = 71.4, so 71 ms. For speed 0x00500000 the product 5242880000
// wraps to 947912704 before the division, which gives 13541610. The low 16 bits of that speed are
// zero, so reading only a 16-bit field would give 0 instead. The cast and the u suffixes make the
// expected value wrap in the same way.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenDelay,
    testing::Values(
        // FLI counts 1/70 s; the quotient is truncated.
        delay_case{FLIC_MAGIC_FLI, 5, 71}, delay_case{FLIC_MAGIC_FLI, 1, 14}, delay_case{FLIC_MAGIC_FLI, 4, 57},
        delay_case{FLIC_MAGIC_FLI, 7, 100}, delay_case{FLIC_MAGIC_FLI, 70, 1000}, delay_case{FLIC_MAGIC_FLI, 0, 0},
        delay_case{FLIC_MAGIC_FLI, 65535, 936214},
        // All 32 bits are read; the product keeps its low 32 bits.
        delay_case{FLIC_MAGIC_FLI, 0x00500000u, static_cast<std::uint32_t>(0x00500000u * 1000u) / 70u},
        // FLC gives milliseconds, all 32 bits unchanged.
        delay_case{FLIC_MAGIC_FLC, 171, 171}, delay_case{FLIC_MAGIC_FLC, 0x89ABCDEFu, 0x89ABCDEFu},
        delay_case{FLIC_MAGIC_FLC, 0, 0}),
    delay_name);

struct refusal_case {
    const char* name;
    fw::bytes file;
    int result;
};

void PrintTo(const refusal_case& c, std::ostream* os) { *os << c.name; }

// The size stays at 320 x 200 in each case, so only the magic and the depth can decide the result.
fw::bytes with(std::uint16_t magic, std::uint16_t depth) {
    fw::header_fields h;
    h.magic = magic;
    h.depth = depth;
    h.width = 320;
    h.height = 200;
    return header_only(h);
}

class OpenRefusal : public testing::TestWithParam<refusal_case> {};

TEST_P(OpenRefusal, GivesItsResult) {
    const refusal_case& c = GetParam();
    opened o(c.file);
    EXPECT_EQ(o.open_result, c.result) << c.name;
}

// Takes the bytes by value, so the caller's file keeps its length. An n above the current size
// would pad with zeros.
fw::bytes cut(fw::bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

// The 127 and 128 byte cases sit on either side of the shortest file that opens. The case with
// both an unknown magic and depth 16 fixes the order of the checks: the magic is judged first, so
// FLIC_BAD_HEADER wins over FLIC_BAD_DEPTH.
INSTANTIATE_TEST_SUITE_P(Table, OpenRefusal,
                         testing::Values(refusal_case{"empty file", {}, FLIC_BAD_HEADER},
                                         refusal_case{"127 bytes", cut(with(FLIC_MAGIC_FLC, 8), 127), FLIC_BAD_HEADER},
                                         refusal_case{"128 bytes, header only", with(FLIC_MAGIC_FLC, 8), FLIC_OK},
                                         refusal_case{"FLH magic 0xAF43", with(0xAF43, 8), FLIC_BAD_HEADER},
                                         refusal_case{"FLX magic 0xAF44", with(0xAF44, 8), FLIC_BAD_HEADER},
                                         refusal_case{"frame magic as file magic", with(0xF1FA, 8), FLIC_BAD_HEADER},
                                         refusal_case{"byte-swapped FLC magic", with(0x12AF, 8), FLIC_BAD_HEADER},
                                         refusal_case{"unknown magic and depth 16", with(0x1234, 16), FLIC_BAD_HEADER},
                                         refusal_case{"FLC depth 16", with(FLIC_MAGIC_FLC, 16), FLIC_BAD_DEPTH},
                                         refusal_case{"FLC depth 24", with(FLIC_MAGIC_FLC, 24), FLIC_BAD_DEPTH},
                                         refusal_case{"FLI depth 0", with(FLIC_MAGIC_FLI, 0), FLIC_BAD_DEPTH},
                                         refusal_case{"FLI depth 8", with(FLIC_MAGIC_FLI, 8), FLIC_OK}),
                         test_support::case_name());

TEST(Open, SetsUpTheStateAndClearsThePalette) {
    fw::header_fields h;
    h.magic = FLIC_MAGIC_FLC;
    // The field values all differ, so a mix-up between two fields shows, and 317 does not fit in
    // one byte.
    h.frames = 27;
    h.width = 317;
    h.height = 203;
    h.speed = 60;
    // This lies far past the end of the 128-byte file, yet opening succeeds: the offset is stored
    // and not followed until a frame is asked for.
    h.first_frame = 2906;
    h.flags = 0;  // not marked finished: still played
    h.size = 1;   // wrong file size: not tested
    test_stream f = stream_of(header_only(h));
    std::uint8_t palette[768];
    // Filling with a non-zero value first makes the clearing visible. The same idea sets
    // palette_changed to 0 and loop_offset to 1234 before the call, so a change, or the lack of
    // one, can be told from a leftover.
    std::fill(std::begin(palette), std::end(palette), 0x5A);
    std::uint8_t image[4] = {9, 9, 9, 9};
    flic_state.palette_changed = 0;
    flic_state.loop_offset = 1234;
    ASSERT_EQ(flic_open(image, palette, f.get()), FLIC_OK);
    EXPECT_EQ(flic_state.frames, 27);
    EXPECT_EQ(flic_state.width, 317);
    EXPECT_EQ(flic_state.height, 203);
    EXPECT_EQ(flic_state.frame_index, 0);
    EXPECT_EQ(flic_state.next_offset, 2906u);
    EXPECT_EQ(flic_state.loop_offset, 1234u) << "loop_offset is the frame walk's to set";
    EXPECT_EQ(flic_state.palette_changed, 1);
    // flic_state keeps the caller's own pointers, so the stream and both buffers must live for as
    // long as frames are decoded.
    EXPECT_EQ(flic_state.file, f.get());
    EXPECT_EQ(flic_state.buffer, image);
    EXPECT_EQ(flic_state.palette, palette);
    for (int i = 0; i < 768; ++i) ASSERT_EQ(palette[i], 0) << "palette byte " << i;
    EXPECT_EQ(image[0], 9) << "flic_open never writes the display buffer";
}

// An FLI starts its frames straight after the header. The 5000 in first_frame is there to be
// ignored: if it were followed, next_offset would show it.
TEST(Open, FliStartsAt128WhateverOffset80Holds) {
    fw::header_fields h;
    h.magic = FLIC_MAGIC_FLI;
    h.first_frame = 5000;
    h.offsets_in_fli = true;
    opened o(header_only(h));
    ASSERT_EQ(o.open_result, FLIC_OK);
    EXPECT_EQ(flic_state.next_offset, 128u);
}

// Width, height and frame count are left at their defaults of zero, and a null palette means there
// is nothing to clear.
TEST(Open, AcceptsZeroSizesNullBuffersAndAFirstFrameAtOffset0) {
    fw::header_fields h;
    h.magic = FLIC_MAGIC_FLC;
    h.first_frame = 0;
    test_stream f = stream_of(header_only(h));
    ASSERT_EQ(flic_open(nullptr, nullptr, f.get()), FLIC_OK);
    EXPECT_EQ(flic_state.width, 0);
    EXPECT_EQ(flic_state.frames, 0);
    // Read as a frame record, the start of the file has 0xAF12 at offset 4 where a frame's magic
    // would be. Repeating the call shows that the result stays 1.
    EXPECT_EQ(flic_state.next_offset, 0u);
    // Offset 0 holds the file header, not a frame record: nothing decodes.
    for (int call = 1; call <= 3; ++call) EXPECT_EQ(flic_next_frame(), 1) << "call " << call;
}

TEST(Open, NoStreamIsRefused) { EXPECT_EQ(flic_open(nullptr, nullptr, nullptr), FLIC_BAD_HEADER); }

TEST(Records, ParseLittleEndianFieldsAtTheirOffsets) {
    std::uint8_t b[128] = {};
    // Each byte holds its own offset, so a parsed value spells out where it was read and in which
    // order. A speed of 0x13121110 means bytes 16 to 19, lowest first, and first_frame at 0x50
    // means offset 80.
    for (int i = 0; i < 128; ++i) b[i] = static_cast<std::uint8_t>(i);
    const flic_header h = flic_parse_header(b);
    EXPECT_EQ(h.size, 0x03020100u);
    EXPECT_EQ(h.magic, 0x0504);
    EXPECT_EQ(h.frames, 0x0706);
    EXPECT_EQ(h.width, 0x0908);
    EXPECT_EQ(h.height, 0x0B0A);
    EXPECT_EQ(h.depth, 0x0D0C);
    EXPECT_EQ(h.flags, 0x0F0E);
    EXPECT_EQ(h.speed, 0x13121110u);
    EXPECT_EQ(h.first_frame, 0x53525150u);
    EXPECT_EQ(h.second_frame, 0x57565554u);
    const frame_header fh = flic_parse_frame_header(b);
    EXPECT_EQ(fh.size, 0x03020100u);
    EXPECT_EQ(fh.magic, 0x0504);
    EXPECT_EQ(fh.chunk_count, 0x0706);
    // Starting at b + 10 shows that the offsets count from the pointer passed in: the size comes
    // from bytes 10 to 13 and the type from bytes 14 and 15.
    const chunk_header ch = flic_parse_chunk_header(b + 10);
    EXPECT_EQ(ch.size, 0x0D0C0B0Au);
    EXPECT_EQ(ch.type, 0x0F0E);
}

}  // namespace
