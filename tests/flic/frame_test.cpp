// The frame walk: chunk dispatch, positioning, looping through the ring
// frame, and the state after a frame that cannot be read.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// A 1x1 FLIC whose every frame record stores its own number in the one pixel
// (an FLI_COPY chunk), so the pixel tells which record the last call decoded.
// Records 1..frames (at least one), then (with a ring) the ring frame, which
// stores 100.
fw::flic_file numbered(std::uint16_t frames, bool ring = true) {
    fw::flic_file f;
    f.header.frames = frames;
    f.header.width = 1;
    f.header.height = 1;
    const int records = std::max<int>(frames, 1) + (ring ? 1 : 0);
    for (int r = 1; r <= records; ++r) {
        const int value = (ring && r == records) ? 100 : r;
        f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(value))});
    }
    return f;
}

struct loop_case {
    std::uint16_t frames;
    std::vector<int> records;      // pixel after each call: the record decoded
    std::vector<int> frame_index;  // frame_index after each call
};

void PrintTo(const loop_case& c, std::ostream* os) { *os << "frames = " << c.frames; }

class WalkLoops : public testing::TestWithParam<loop_case> {};

TEST_P(WalkLoops, ThroughTheRingFrameBackToTheSecondRecord) {
    const loop_case& c = GetParam();
    const fw::flic_file f = numbered(c.frames);
    opened o(f.build());
    ASSERT_EQ(o.open_result, 0);
    for (std::size_t call = 0; call < c.records.size(); ++call) {
        ASSERT_EQ(o.next(), 0) << "call " << call + 1;
        EXPECT_EQ((*o.image)[0], c.records[call]) << "record decoded by call " << call + 1;
        EXPECT_EQ(flic_state.frame_index, c.frame_index[call]) << "frame_index after call " << call + 1;
        // The second record is where every loop resumes, recorded once.
        EXPECT_EQ(flic_state.loop_offset, f.frame_offsets[1]) << "loop_offset after call " << call + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Table, WalkLoops,
                         testing::Values(
                             // F1 F2 F3 R F2 F3 R F2
                             loop_case{3, {1, 2, 3, 100, 2, 3, 100, 2}, {1, 2, 3, 1, 2, 3, 1, 2}},
                             // frames = 1: F1, then the ring frame on every call.
                             loop_case{1, {1, 100, 100, 100}, {1, 1, 1, 1}},
                             // frames = 0: F1 once, then the second record on every call.
                             loop_case{0, {1, 100, 100, 100}, {1, 1, 1, 1}},
                             loop_case{2, {1, 2, 100, 2, 100, 2}, {1, 2, 1, 2, 1, 2}}),
                         [](const testing::TestParamInfo<loop_case>& p) {
                             return "Frames" + std::to_string(p.param.frames);
                         });

TEST(Walk, LargestFrameCountStillWrapsAfterTheRingFrame) {
    // 65535 frames: the ring frame is the 65536th record, one past what a
    // 16-bit frame number holds, and must still lead back to the second one.
    const fw::flic_file f = numbered(65535);
    opened o(f.build());
    ASSERT_EQ(o.open_result, 0);
    for (int call = 1; call <= 65535; ++call) ASSERT_EQ(o.next(), 0) << "call " << call;
    ASSERT_EQ(flic_state.frame_index, 65535);
    ASSERT_EQ(o.next(), 0) << "the ring frame";
    EXPECT_EQ((*o.image)[0], 100) << "record decoded by the ring frame's call";
    EXPECT_EQ(flic_state.frame_index, 1) << "frame_index after the ring frame";
    EXPECT_EQ(flic_state.next_offset, f.frame_offsets[1]) << "next_offset after the ring frame";
    EXPECT_EQ(flic_state.loop_offset, f.frame_offsets[1]) << "loop_offset after the ring frame";
    ASSERT_EQ(o.next(), 0) << "the call after the ring frame";
    EXPECT_EQ((*o.image)[0], 2) << "record decoded after the ring frame";
    EXPECT_EQ(flic_state.frame_index, 2);
}

TEST(Walk, WithoutARingFramePlaysOnceThenFailsOnEveryCall) {
    opened o(numbered(2, false).build());
    ASSERT_EQ(o.next(), 0);
    ASSERT_EQ(o.next(), 0);
    const std::uint32_t at = flic_state.next_offset;
    for (int call = 3; call <= 5; ++call) {
        EXPECT_EQ(o.next(), 1) << "call " << call << " read past the last record";
        EXPECT_EQ(flic_state.next_offset, at);
        EXPECT_EQ((*o.image)[0], 2) << "the last image stays";
    }
}

// A frame that cannot be read changes nothing but palette_changed.
struct unreadable_case {
    const char* name;
    fw::bytes second_record;  // raw bytes where the second record should be
};

void PrintTo(const unreadable_case& c, std::ostream* os) { *os << c.name; }

class UnreadableFrame : public testing::TestWithParam<unreadable_case> {};

TEST_P(UnreadableFrame, LeavesTheStateAsItWas) {
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 2;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_COLOR_256, payload(w16{1}, 0, 1, 10, 20, 30)),
                 fw::make_chunk(FLIC_FLI_COPY, payload(7, 8))});
    f.add_raw(GetParam().second_record);
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    ASSERT_EQ(flic_state.palette_changed, 1);
    const flic_state_record before = flic_state;
    const std::vector<std::uint8_t> image(o.image->view().begin(), o.image->view().end());
    const std::vector<std::uint8_t> pal(o.palette->view().begin(), o.palette->view().end());
    for (int call = 1; call <= 2; ++call) {
        EXPECT_EQ(o.next(), 1) << GetParam().name << ", call " << call;
        EXPECT_EQ(flic_state.palette_changed, 0);
        EXPECT_EQ(flic_state.next_offset, before.next_offset);
        EXPECT_EQ(flic_state.frame_index, before.frame_index);
        EXPECT_EQ(flic_state.loop_offset, before.loop_offset);
        EXPECT_EQ(first_difference(o.image->view(), image, 2), "");
        EXPECT_EQ(first_difference(o.palette->view(), pal, 0), "") << "palette";
    }
}

fw::bytes bad_magic_record() {
    fw::frame_fields ff;
    ff.magic = 0xF100;
    ff.chunk_count = 1;
    return fw::make_frame(ff, fw::make_chunk(FLIC_BLACK, {}));
}

INSTANTIATE_TEST_SUITE_P(Table, UnreadableFrame,
                         testing::Values(unreadable_case{"end of file", {}},
                                         unreadable_case{"15 bytes of a frame header", repeat(15, 0)},
                                         unreadable_case{"wrong magic", bad_magic_record()}),
                         test_support::case_name());

TEST(Walk, WrongMagicOnTheFirstRecordNeverDecodes) {
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = 1;
    f.header.height = 1;
    f.add_raw(bad_magic_record());
    opened o(f.build(), 3);
    for (int call = 1; call <= 3; ++call) {
        EXPECT_EQ(o.next(), 1) << "call " << call;
        EXPECT_EQ(flic_state.frame_index, 0);
        EXPECT_EQ((*o.image)[0], 3);
    }
}

TEST(Walk, FrameWithoutChunksStillCounts) {
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 1;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(5))});
    f.add_frame({});
    f.add_frame({});
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(flic_state.frame_index, 2);
    EXPECT_EQ(flic_state.next_offset, f.frame_offsets[2]);
    EXPECT_EQ((*o.image)[0], 5);
}

TEST(Walk, SkippedAndUnknownChunkTypesArePassedOverByTheirSize) {
    for (std::uint16_t type : {0, 1, 3, 5, 6, 8, 9, 10, 14, 17, 18, 0xF100, 0xFFFF}) {
        // The skipped chunk's payload would be a valid FLI_COPY of 9s if it
        // were decoded as one.
        opened o(
            one_frame_file(2, 1, {fw::make_chunk(type, payload(9, 9)), fw::make_chunk(FLIC_FLI_COPY, payload(1, 2))}));
        ASSERT_EQ(o.next(), 0) << "type " << type;
        EXPECT_EQ((*o.image)[0], 1) << "type " << type;
        EXPECT_EQ((*o.image)[1], 2) << "type " << type;
        EXPECT_EQ(flic_state.palette_changed, 0) << "type " << type;
    }
}

TEST(Walk, ChunkEndComesFromItsSizeWhateverTheDecoderRead) {
    // BYTE_RUN reads one row of a 4x1 image from 3 bytes; the chunk declares
    // 4 more bytes of padding, which must be passed over, and the COLOR_256
    // chunk after it decoded.
    const fw::bytes run = payload(1, 4, 6, 0xEE, 0xEE, 0xEE, 0xEE);
    opened o(one_frame_file(
        4, 1, {fw::make_chunk(FLIC_BYTE_RUN, run), fw::make_chunk(FLIC_COLOR_256, payload(w16{1}, 1, 1, 1, 2, 3))}));
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(first_difference(o.image->view(), payload(6, 6, 6, 6), 4), "");
    EXPECT_EQ((*o.palette)[3], 1);
    EXPECT_EQ(flic_state.palette_changed, 1);
}

TEST(Walk, ChunkOfSize0IsReadAgainAsOftenAsTheCountSays) {
    // The first chunk ends where it starts, so each pass of the chunk loop
    // meets it again and the second chunk is never reached.
    fw::frame_fields ff;
    ff.chunk_count = 3;
    const fw::bytes body =
        payload(fw::make_chunk(FLIC_FLI_COPY, payload(1), false, 0), fw::make_chunk(FLIC_FLI_COPY, payload(2)));
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = 1;
    f.header.height = 1;
    f.add_frame(ff, body);
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ((*o.image)[0], 1);
}

// Chunk sizes that lead the walk back to earlier chunks: it goes round them
// until the count runs out, and the image shows the chunk walked last.
struct cycle_case {
    const char* name;
    std::uint16_t chunk_count;
    int pixel;
};

void PrintTo(const cycle_case& c, std::ostream* os) { *os << c.name << ", count " << c.chunk_count; }

class WalkCycles : public testing::TestWithParam<cycle_case> {};

TEST_P(WalkCycles, EndOnTheChunkTheCountReaches) {
    const cycle_case& c = GetParam();
    fw::frame_fields ff;
    ff.chunk_count = c.chunk_count;
    fw::bytes body;
    if (std::string(c.name) == "two chunks") {
        // A (1) then B (2), whose size leads back to A.
        body = payload(fw::make_chunk(FLIC_FLI_COPY, payload(1)),
                       fw::make_chunk(FLIC_FLI_COPY, payload(2), false, 0xFFFFFFF9));
    } else {
        // P (9), then A (1), B (2), C (3), whose size leads back to A.
        body = payload(fw::make_chunk(FLIC_FLI_COPY, payload(9)), fw::make_chunk(FLIC_FLI_COPY, payload(1)),
                       fw::make_chunk(FLIC_FLI_COPY, payload(2)),
                       fw::make_chunk(FLIC_FLI_COPY, payload(3), false, 0xFFFFFFF2));
    }
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = 1;
    f.header.height = 1;
    f.add_frame(ff, body);
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ((*o.image)[0], c.pixel) << c.name << ", chunk count " << c.chunk_count;
}

INSTANTIATE_TEST_SUITE_P(
    Table, WalkCycles,
    testing::Values(cycle_case{"two chunks", 1, 1}, cycle_case{"two chunks", 2, 2}, cycle_case{"two chunks", 3, 1},
                    cycle_case{"two chunks", 6, 2}, cycle_case{"two chunks", 65534, 2},
                    cycle_case{"two chunks", 65535, 1}, cycle_case{"prefix and three chunks", 1, 9},
                    cycle_case{"prefix and three chunks", 2, 1}, cycle_case{"prefix and three chunks", 4, 3},
                    cycle_case{"prefix and three chunks", 5, 1}, cycle_case{"prefix and three chunks", 9, 2},
                    cycle_case{"prefix and three chunks", 11, 1}, cycle_case{"prefix and three chunks", 65534, 1},
                    cycle_case{"prefix and three chunks", 65535, 2}),
    [](const testing::TestParamInfo<cycle_case>& p) {
        return test_support::camel_case(p.param.name) + "Count" + std::to_string(p.param.chunk_count);
    });

TEST(Walk, NextRecordComesFromTheFrameSizeAlone) {
    // Record 1 declares 10 bytes more than its chunks; record 2 starts there.
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 1;
    f.header.height = 1;
    const fw::bytes body = payload(fw::make_chunk(FLIC_FLI_COPY, payload(1)), repeat(10, 0xCC));
    fw::frame_fields ff;
    ff.chunk_count = 1;
    f.add_frame(ff, body);
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(2))});
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ((*o.image)[0], 2);
}

TEST(Walk, FrameSizeShortOfItsChunksMakesTheNextRecordStartInsideThem) {
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 1;
    f.header.height = 1;
    fw::frame_fields ff;
    ff.chunk_count = 1;
    ff.size = 16 + 3;  // inside the chunk
    f.add_frame(ff, fw::make_chunk(FLIC_FLI_COPY, payload(1)));
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(2))});
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(o.next(), 1) << "no frame magic inside the first record's chunk";
}

TEST(Walk, FrameSize0DecodesTheSameRecordUntilTheWrap) {
    fw::flic_file f;
    f.header.frames = 3;
    f.header.width = 1;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(1))});
    fw::frame_fields ff;
    ff.size = 0;
    ff.chunk_count = 1;
    f.add_frame(ff, fw::make_chunk(FLIC_FLI_COPY, payload(2)));
    opened o(f.build());
    const int want_index[] = {1, 2, 3, 1, 2, 3};
    for (int call = 0; call < 6; ++call) {
        ASSERT_EQ(o.next(), 0) << "call " << call + 1;
        EXPECT_EQ(flic_state.frame_index, want_index[call]) << "call " << call + 1;
        EXPECT_EQ((*o.image)[0], call == 0 ? 1 : 2) << "call " << call + 1;
    }
}

TEST(Walk, FirstRecordOfSize0IsDecodedOnEveryCall) {
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 1;
    f.header.height = 1;
    fw::frame_fields ff;
    ff.size = 0;
    ff.chunk_count = 1;
    f.add_frame(ff, fw::make_chunk(FLIC_COLOR_256, payload(w16{1}, 0, 1, 4, 5, 6)));
    opened o(f.build());
    for (int call = 1; call <= 4; ++call) {
        ASSERT_EQ(o.next(), 0) << "call " << call;
        EXPECT_EQ(flic_state.loop_offset, f.frame_offsets[0]);
        EXPECT_EQ(flic_state.palette_changed, 1) << "call " << call;
    }
}

TEST(Walk, PaletteChangedOnlyForFramesWithAColourChunk) {
    fw::flic_file f;
    f.header.frames = 3;
    f.header.width = 1;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_COLOR_64, payload(w16{1}, 0, 1, 1, 1, 1))});
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(1))});
    // A colour chunk counts whatever it stores.
    f.add_frame({fw::make_chunk(FLIC_COLOR_256, payload(w16{1}, 255, 1, 1, 1, 1))});
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(0))});
    opened o(f.build());
    const int want[] = {1, 0, 1, 0, 0, 1};
    for (int call = 0; call < 6; ++call) {
        ASSERT_EQ(o.next(), 0);
        EXPECT_EQ(flic_state.palette_changed, want[call]) << "call " << call + 1;
    }
}

TEST(Walk, TruncatedFileDecodesWhatIsThere) {
    // The last record's second chunk header is cut; its first chunk decodes,
    // the walk stops at the cut, and the frame counts.
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = 2;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, payload(4, 5)), fw::make_chunk(FLIC_BLACK, {})});
    const fw::bytes whole = f.build();
    opened o(f.build(whole.size() - 3));
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(first_difference(o.image->view(), payload(4, 5), 2), "");
    EXPECT_EQ(flic_state.frame_index, 1);
}

TEST(Walk, HugeChunkCountAtTheEndOfTheFileStopsAtTheEnd) {
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = 2;
    f.header.height = 1;
    fw::frame_fields ff;
    ff.chunk_count = 0xFFFF;
    f.add_frame(ff, fw::make_chunk(FLIC_FLI_COPY, payload(4, 5)));
    opened o(f.build());
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(first_difference(o.image->view(), payload(4, 5), 2), "");
}

TEST(Walk, RingFrameCutOneByteShortStillLoopsBack) {
    // As real files do: the file ends a byte before the ring frame's declared
    // end, inside its last chunk's padding.
    const fw::bytes first = payload(1, 2, 3);
    const fw::bytes second = payload(4, 5, 6);
    fw::flic_file f;
    f.header.frames = 2;
    f.header.width = 3;
    f.header.height = 1;
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, first, true)});
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, second, true)});
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, first, true)});
    const fw::bytes whole = f.build();
    opened o(f.build(whole.size() - 1));
    for (int call = 1; call <= 5; ++call) {
        ASSERT_EQ(o.next(), 0) << "call " << call;
        const fw::bytes& want = (call % 2 == 1) ? first : second;
        EXPECT_EQ(first_difference(o.image->view(), want, 3), "") << "call " << call;
    }
}

}  // namespace
