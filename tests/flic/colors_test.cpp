// Colour-map chunks into the palette buffer.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// Runs colour-map chunks through the decoder and compares the resulting palette with hand-listed
// entries. Each table row goes through one parameterised test, which lays the row's entries over a
// known starting palette and compares all 768 bytes, so a stray write shows as well as a missing
// one. Two separate tests decode whole files instead, for a file cut inside the entries and for
// several chunks in one frame. All of them look at state the last decode left behind, so the
// checks must follow the call they belong to.
struct entry {
    // Must be 0 to 255: the test writes bytes 3 * index to 3 * index + 2 of a 768-byte palette
    // without a bounds check.
    int index;
    // Held as int so that ramp_entries can brace-initialise them from computed values without a
    // narrowing error; the test casts them to bytes.
    int r, g, b;
};

struct colors_case {
    const char* name;
    std::uint16_t type;
    fw::bytes chunk_payload;
    std::vector<entry> stored;  // entries that must change, to these values
};

// googletest finds this by argument lookup, so it has to stay in the namespace of colors_case;
// without it a failure would dump the raw bytes of the struct.
void PrintTo(const colors_case& c, std::ostream* os) { *os << c.name; }

// Every entry starts as (1, 2, 3); the entries listed must hold their new
// values and every other entry must keep (1, 2, 3).
class Colors : public testing::TestWithParam<colors_case> {};

TEST_P(Colors, StoreTheEntriesNamedAndKeepTheRest) {
    const colors_case& c = GetParam();
    std::vector<std::uint8_t> before(768);
    // Three different non-zero values make a cleared entry, or one shifted by a component, differ
    // from an untouched one.
    for (int i = 0; i < 768; ++i) before[i] = static_cast<std::uint8_t>(1 + i % 3);
    const chunk_result r = run_chunk(1, 1, c.type, c.chunk_payload, {}, before);
    ASSERT_EQ(r.frame_result, 0);
    EXPECT_EQ(r.damage, "") << c.name;
    std::vector<std::uint8_t> want = before;
    for (const entry& e : c.stored) {
        const std::size_t at = 3 * static_cast<std::size_t>(e.index);
        want[at] = static_cast<std::uint8_t>(e.r);
        want[at + 1] = static_cast<std::uint8_t>(e.g);
        want[at + 2] = static_cast<std::uint8_t>(e.b);
    }
    for (int i = 0; i < 768; ++i)
        ASSERT_EQ(int(r.palette[i]), int(want[i])) << c.name << ": entry " << i / 3 << " component " << i % 3;
    // Expected even for the row with packet count 0: the flag reports that a colour chunk was met,
    // not that an entry changed.
    EXPECT_EQ(flic_state.palette_changed, 1) << c.name;
}

// Bytes count up across the entries and wrap at 256, so entry 85 is (255, 0, 1).
fw::bytes ramp(int entries, int scale = 1) {
    fw::bytes b;
    for (int i = 0; i < entries * 3; ++i) b.push_back(static_cast<std::uint8_t>((i * scale) & 0xFF));
    return b;
}

// The expected result of storing ramp() from entry `first` on. Only the index moves, so entry 250
// of a ramp stored there is (0, 1, 2). Mask 0x3F with shift 2 gives the COLOR_64 result: entry 22
// has red 66, which masks to 2 and shifts to 8, the same as 66 * 4 modulo 256.
std::vector<entry> ramp_entries(int first, int count, int mask = 0xFF, int shift = 0) {
    std::vector<entry> e;
    e.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        e.push_back({first + i, ((3 * i) & mask) << shift & 0xFF, ((3 * i + 1) & mask) << shift & 0xFF,
                     ((3 * i + 2) & mask) << shift & 0xFF});
    return e;
}

// A payload is a 16-bit packet count, then for each packet a skip, an entry count (0 means 256)
// and the RGB triples. The skip is added to the position after the last stored entry: skip 2 with
// 3 entries fills 2 to 4 and leaves 5, so a skip of 1 lands on 6. A start of 250 with 10 entries
// keeps only 6, and 201 + 100 = 301 is out of range. The 9, 9, 9 triples mark data that must never
// reach the palette, not even by wrapping to entry 0.
INSTANTIATE_TEST_SUITE_P(
    Table, Colors,
    testing::Values(colors_case{"count 0 replaces all 256 entries", FLIC_COLOR_256, payload(w16{1}, 0, 0, ramp(256)),
                                ramp_entries(0, 256)},
                    colors_case{"skips accumulate from the last entry stored",
                                FLIC_COLOR_256,
                                payload(w16{2}, 2, 3, 10, 11, 12, 20, 21, 22, 30, 31, 32, 1, 1, 40, 41, 42),
                                {{2, 10, 11, 12}, {3, 20, 21, 22}, {4, 30, 31, 32}, {6, 40, 41, 42}}},
                    colors_case{"COLOR_256 stores bytes unchanged",
                                FLIC_COLOR_256,
                                payload(w16{1}, 5, 1, 0xFF, 0x80, 0x3F),
                                {{5, 0xFF, 0x80, 0x3F}}},
                    colors_case{"COLOR_64 stores components times 4, modulo 256",
                                FLIC_COLOR_64,
                                payload(w16{1}, 0, 1, 0x3F, 0x40, 0x41),
                                {{0, 0xFC, 0x00, 0x04}}},
                    colors_case{"COLOR_64 scales a whole palette", FLIC_COLOR_64, payload(w16{1}, 0, 0, ramp(256)),
                                ramp_entries(0, 256, 0x3F, 2)},
                    colors_case{"a packet ending at entry 255 is whole; one after it stores nothing",
                                FLIC_COLOR_256,
                                payload(w16{2}, 254, 2, 1, 1, 1, 2, 2, 2, 0, 1, 9, 9, 9),
                                {{254, 1, 1, 1}, {255, 2, 2, 2}}},
                    colors_case{"a packet past entry 255 is clamped and ends the chunk", FLIC_COLOR_256,
                                payload(w16{2}, 250, 10, ramp(10), 0, 1, 7, 7, 7), ramp_entries(250, 6)},
                    colors_case{"a clamped packet ends the chunk even with packets left", FLIC_COLOR_256,
                                payload(w16{3}, 0, 0, ramp(256), 0, 1, 9, 9, 9, 0, 1, 9, 9, 9), ramp_entries(0, 256)},
                    // Left open by the format: our choices.
                    colors_case{"packet count 0 decodes no packet", FLIC_COLOR_256, payload(w16{0}, 0, 1, 9, 9, 9), {}},
                    colors_case{"a skip past entry 256 ends the chunk",
                                FLIC_COLOR_256,
                                payload(w16{2}, 200, 1, 5, 5, 5, 100, 1, 9, 9, 9),
                                {{200, 5, 5, 5}}},
                    colors_case{"a skip to exactly entry 256 stores nothing",
                                FLIC_COLOR_256,
                                payload(w16{2}, 254, 1, ramp(1), 1, 1, 9, 9, 9),
                                {{254, 0, 1, 2}}}),
    test_support::case_name());

TEST(Colors, FileEndingInsideTheEntriesKeepsTheBytesThatAreThere) {
    // COLOR_64, one packet of 3 entries, cut after 2 entries and 1 component.
    const fw::bytes file =
        one_frame_file(1, 1, {fw::make_chunk(FLIC_COLOR_64, payload(w16{1}, 4, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9))});
    // Drops the components 8 and 9, leaving seven of the nine.
    opened o(fw::bytes(file.begin(), file.end() - 2));
    ASSERT_EQ(o.next(), 0);
    // Entry 4 starts at palette byte 12, and the components 1 to 7 are each stored times 4.
    const int want[] = {4, 8, 12, 16, 20, 24, 28};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(int((*o.palette)[12 + i]), want[i]) << "palette byte " << 12 + i;
    EXPECT_EQ(int((*o.palette)[19]), 0) << "palette byte 19 had no byte in the file";
    EXPECT_EQ(o.guard_damage(), "");
}

// Both chunks write entry 1, bytes 3 to 5. The later COLOR_64 chunk must win with 1 * 4 and 3 * 4;
// applied the other way round, both bytes would be 10.
TEST(Colors, SeveralChunksInOneFrameApplyInOrder) {
    const fw::bytes file = one_frame_file(1, 1,
                                          {fw::make_chunk(FLIC_COLOR_256, payload(w16{1}, 1, 1, 10, 10, 10)),
                                           fw::make_chunk(FLIC_COLOR_64, payload(w16{1}, 1, 1, 1, 2, 3))});
    opened o(file);
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(int((*o.palette)[3]), 4);
    EXPECT_EQ(int((*o.palette)[5]), 12);
}

}  // namespace
