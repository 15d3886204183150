// The scanner on its own: files cut at every length, hostile sizes and
// counts, and bytes beyond its span that it must not see. Every input is
// handed over in a block of exactly its size, so that the sanitizer build
// catches a read past it.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "flic/scan.h"
#include "tests/support/case_name.h"
#include "tests/support/corpus.h"
#include "tools/flicwriter/flic_writer.h"

namespace fw = flicwriter;

namespace {

// A copy in a heap block of exactly `n` bytes.
struct exact {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size;
    exact(const std::uint8_t* from, std::size_t n) : data(new std::uint8_t[n == 0 ? 1 : n]), size(n) {
        std::copy(from, from + n, data.get());
    }
    std::span<const std::uint8_t> span() const { return {data.get(), size}; }
};

std::vector<std::string> kinds(const flic_scan_result& r) {
    std::vector<std::string> k;
    for (const auto& w : r.warnings) k.emplace_back(flic_warning_name(w.kind));
    return k;
}

fw::bytes small_animation() {
    fw::animation_options o;
    o.width = 6;
    o.height = 3;
    o.speed = 40;
    std::vector<fw::animation_frame> frames(3);
    for (int k = 0; k < 3; ++k) {
        frames[k].image.assign(18, 0);
        for (int i = 0; i < 18; ++i) frames[k].image[i] = static_cast<std::uint8_t>((i * (k + 1)) % 7);
        for (int i = 0; i < 768; ++i) frames[k].colors[i] = static_cast<std::uint8_t>(i + 10 * k);
    }
    return fw::write_animation(o, frames);
}

// Cut anywhere inside a frame record by more than one byte, a file is
// truncated in that record; cut at a record's start (or one byte before it,
// which may be a pad byte) it is short of records; cut by one byte or not at
// all it is whole.
TEST(Scanner, EveryCutOfAFileIsReportedWhereItFalls) {
    const fw::bytes whole = small_animation();
    const flic_scan_result full = flic_scan(whole);
    ASSERT_TRUE(full.warnings.empty()) << kinds(full).size();
    ASSERT_EQ(full.records.size(), 4u);
    for (std::size_t keep = 0; keep <= whole.size(); ++keep) {
        SCOPED_TRACE(keep);
        const exact cut(whole.data(), keep);
        const flic_scan_result r = flic_scan(cut.span());
        const std::optional<flic_truncation> t = flic_scan_truncation(cut.span());
        ASSERT_EQ(t.has_value(), r.truncation.has_value());
        if (keep < FLIC_HEADER_SIZE) {
            EXPECT_EQ(r.kind, flic_kind::not_flic);
            continue;
        }
        ASSERT_EQ(r.kind, flic_kind::flc);
        // The record the cut falls in, and whether it falls on its start.
        std::size_t in = 0;
        bool on_start = keep == FLIC_HEADER_SIZE;
        for (std::size_t i = 0; i < full.records.size(); ++i) {
            if (full.records[i].offset < keep) in = i + 1;
            // One byte short of a record's end is as good as its end.
            if (full.records[i].offset == keep || full.records[i].offset == keep + 1) on_start = true;
        }
        const bool whole_enough = keep + 1 >= whole.size();
        if (whole_enough) {
            EXPECT_FALSE(r.truncation);
            EXPECT_TRUE(r.warnings.empty());
        } else if (on_start) {
            EXPECT_FALSE(r.truncation);
            ASSERT_EQ(r.warnings.size(), 1u);
            EXPECT_TRUE(r.warnings[0].kind == flic_warning_kind::frame_count ||
                        r.warnings[0].kind == flic_warning_kind::ring_missing)
                << r.warnings[0].message;
        } else {
            ASSERT_TRUE(r.truncation);
            EXPECT_EQ(r.truncation->record, in);
            EXPECT_EQ(r.truncation->role, in == 4 ? flic_record_role::ring : flic_record_role::frame);
            EXPECT_EQ(r.truncation->frames, 3u);
            ASSERT_EQ(r.warnings.size(), 1u) << r.warnings[1].message;
            EXPECT_EQ(r.warnings[0].kind, flic_warning_kind::past_end_of_file);
        }
    }
}

// The scanner sees its span and nothing after it: the same bytes followed by
// more records (or by nothing) scan alike.
TEST(Scanner, ReadsNothingBeyondItsSpan) {
    const fw::bytes whole = small_animation();
    const flic_scan_result full = flic_scan(whole);
    const std::size_t keep = full.records[2].offset + 20;  // inside frame 3
    const exact alone(whole.data(), keep);
    const std::span<const std::uint8_t> slice(whole.data(), keep);
    const flic_scan_result a = flic_scan(alone.span()), b = flic_scan(slice);
    EXPECT_EQ(kinds(a), kinds(b));
    ASSERT_EQ(a.records.size(), b.records.size());
    for (std::size_t i = 0; i < a.records.size(); ++i)
        EXPECT_EQ(a.records[i].chunks.size(), b.records[i].chunks.size());
    ASSERT_TRUE(b.truncation);
    EXPECT_EQ(b.truncation->record, 3u);
}

struct hostile_case {
    const char* name;
    fw::bytes file;
    const char* expected;  // one warning the scan must raise
};

void PrintTo(const hostile_case& c, std::ostream* os) { *os << c.name; }

fw::bytes one_record(std::uint16_t width, std::uint16_t height, const fw::frame_fields& frame, const fw::bytes& body,
                     std::uint16_t frames = 1) {
    fw::flic_file f;
    f.header.frames = frames;
    f.header.width = width;
    f.header.height = height;
    f.header.speed = 10;
    f.add_frame(frame, body);
    return f.build();
}

fw::bytes repeated(int n, const fw::bytes& unit) {
    fw::bytes b;
    for (int i = 0; i < n; ++i) b.insert(b.end(), unit.begin(), unit.end());
    return b;
}

fw::bytes concat(fw::bytes a, const fw::bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

fw::bytes word_delta(std::initializer_list<std::uint16_t> words) {
    fw::bytes b;
    for (std::uint16_t w : words) fw::put_u16(b, w);
    return b;
}

std::vector<hostile_case> hostile_cases() {
    const fw::frame_fields many{std::nullopt, FLIC_FRAME_MAGIC, 0xFFFF};
    return {
        {"65535 chunks counted, six-byte chunks present", one_record(8, 8, many, repeated(50, fw::make_chunk(99, {}))),
         "chunk_outside_record"},
        {"chunk size wrapping round to the chunk before",
         one_record(8, 8, many,
                    concat(fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_BLACK, {}, false, 0xFFFFFFFAu))),
         "size_cycle"},
        {"chunk size wrapping round past the header",
         one_record(8, 8, many, fw::make_chunk(FLIC_BLACK, {}, false, 0xFFFFFFFFu - 128 - 16 + 1)), "size_backwards"},
        {"chunk size 0", one_record(8, 8, many, fw::make_chunk(FLIC_BLACK, {}, false, 0)), "size_cycle"},
        {"chunk size 3", one_record(8, 8, many, fw::make_chunk(FLIC_BLACK, {}, false, 3)), "size_backwards"},
        {"record size 0", one_record(8, 8, fw::frame_fields{0, FLIC_FRAME_MAGIC, 0}, {}), "size_cycle"},
        {"record size 4 GiB less 1", one_record(8, 8, fw::frame_fields{0xFFFFFFFFu, FLIC_FRAME_MAGIC, 0}, {}),
         "size_backwards"},
        {"chunk of 4 GiB less 1",
         one_record(8, 8, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_BYTE_RUN, fw::bytes{1, 8, 1}, false, 0xFFFFFF00u)),
         "past_end_of_file"},
        {"DELTA_FLC of 65535 rows skipping one row each",
         one_record(8, 65535, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_DELTA_FLC, repeated(400, word_delta({0xFFFF, 0xFFFF, 0xFFFF})))),
         "chunk_data_short"},
        {"DELTA_FLC packet count 0x7FFF of empty packets",
         one_record(65535, 2, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_DELTA_FLC, word_delta({1, 0x7FFF, 0x00FF, 0x00FF, 0x00FF}))),
         "empty_packet"},
        {"BYTE_RUN rows of a 65535-wide picture, one pixel a packet",
         one_record(65535, 65535, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_BYTE_RUN, repeated(300, fw::bytes{1, 1, 7}))),
         "chunk_data_short"},
        {"DELTA_FLI band below the picture",
         one_record(8, 8, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_DELTA_FLI, word_delta({9, 0xFFFF}))),
         "ring_missing"},
        {"colour packets skipping past entry 256",
         one_record(8, 8, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1},
                    fw::make_chunk(FLIC_COLOR_256, fw::bytes{3, 0, 200, 1, 1, 1, 1, 200, 1, 2, 2, 2})),
         "ring_missing"},
        {"header counting 65535 frames over one record",
         one_record(8, 8, fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 0}, {}, 0xFFFF), "frame_count"},
    };
}

class HostileScan : public testing::TestWithParam<hostile_case> {};

TEST_P(HostileScan, EndsAndSaysWhy) {
    const hostile_case& c = GetParam();
    const exact file(c.file.data(), c.file.size());
    const flic_scan_result r = flic_scan(file.span());
    const std::vector<std::string> k = kinds(r);
    EXPECT_NE(std::find(k.begin(), k.end(), c.expected), k.end()) << testing::PrintToString(k);
    for (const auto& w : r.warnings) EXPECT_LE(w.offset, c.file.size()) << w.message;
    // The short scan agrees on the truncation.
    EXPECT_EQ(flic_scan_truncation(file.span()).has_value(), r.truncation.has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileScan, testing::ValuesIn(hostile_cases()), test_support::case_name{});

// The corpus scans clean, apart from what its files really hold.
TEST(Scanner, CorpusFilesRaiseOnlyWhatTheyHold) {
    const std::string dir = std::string(KORVELIN_CORPUS_DIR) + "/files/";
    struct expected {
        const char* file;
        std::vector<std::string> warnings;
    };
    const expected files[] = {
        {"2422.flc", {}},
        {"a.fli", {"reserved_bytes"}},  // a byte of the reserved header area is set
        {"blackcopy_64x48.fli", {}},
        {"cycle_320x200.fli", {}},
        {"odd_101x77.fli", {}},
        {"odd_317x203.flc", {}},     // one byte short: the unwritten pad byte
        {"shapes_320x200.flc", {}},  // likewise
        {"tiny_1x1.flc", {}},
        {"tiny_3x2.flc", {}},
        {"wdelta_317x203.flc", {"odd_width_word_delta"}},
    };
    for (const expected& e : files) {
        SCOPED_TRACE(e.file);
        std::ifstream in(dir + e.file, std::ios::binary);
        if (!in) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus file " + dir + e.file);
        const fw::bytes bytes{std::istreambuf_iterator<char>(in), {}};
        const exact file(bytes.data(), bytes.size());
        const flic_scan_result r = flic_scan(file.span());
        EXPECT_EQ(kinds(r), e.warnings);
        EXPECT_FALSE(r.truncation);
        EXPECT_TRUE(r.ring_present);
    }
}

}  // namespace
