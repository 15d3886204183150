// Small files, each damaged or unusual in one way, inspected as
// korvelin-info inspects them: each raises exactly its own warning, at its
// own frame and byte; well-formed files raise none.
#include <gtest/gtest.h>

#include <functional>

#include "flic/scan.h"
#include "tests/info/support.h"
#include "tests/support/case_name.h"
#include "tools/flicwriter/flic_writer.h"
#include "tools/info/info.h"

namespace fw = flicwriter;
using namespace info_test;

namespace {

// Each int is cut to its low byte, so fixtures can use plain literals; a value above 255 would
// wrap without notice.
fw::bytes bytes_of(std::initializer_list<int> v) {
    fw::bytes b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}

// The 768 bytes are 256 triples, and i / 3 gives the three bytes of a triple the same value: bytes
// 765 to 767 hold 255. Entry n is therefore the grey (n, n, n).
fw::palette grey() {
    fw::palette p{};
    for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>(i / 3);
    return p;
}

// BYTE_RUN of a picture of one colour: per row a packet count of 1 and one
// replicate run of the width.
fw::bytes flat_byte_run(std::uint16_t width, std::uint16_t height, std::uint8_t colour) {
    fw::bytes b;
    // The width must fit the packet's single count byte: 300 would be cut to 44. A row always
    // takes three bytes, which the short-chunk case relies on to find where the second row starts.
    for (int y = 0; y < height; ++y) fw::put_bytes(b, {1, static_cast<std::uint8_t>(width), colour});
    return b;
}

// The shape of every fixture: frame 1 sets the palette and a flat picture,
// frame 2 holds `second`, the ring frame holds `ring`; `edit` may change
// the built file.
struct layout {
    fw::header_fields header;
    std::vector<fw::bytes> first;
    std::vector<fw::bytes> second;
    std::vector<fw::bytes> ring;
    // When false, the file ends after frame 2. The header's frame count is not adjusted, as it
    // doesn't include the ring frame.
    bool with_ring = true;
};

// The common starting point of the fixtures. Frame 2 and the ring frame begin with no chunks, so
// nothing changes after frame 1 and the loop closes by itself; a case that changes the picture in
// frame 2 has to undo it in the ring frame, or the loop breaks.
layout base(std::uint16_t magic, std::uint16_t width = 4, std::uint16_t height = 2) {
    layout l;
    l.header.magic = magic;
    l.header.frames = 2;
    l.header.width = width;
    l.header.height = height;
    // FLI speed counts 1/70 second and FLC speed counts milliseconds, so the two values give
    // nearly the same pace: 5/70 s is about 71 ms.
    l.header.speed = magic == FLIC_MAGIC_FLI ? 5 : 70;
    const std::uint16_t colours = magic == FLIC_MAGIC_FLI ? FLIC_COLOR_64 : FLIC_COLOR_256;
    // The palette chunk has to stay at index 0 and the picture chunk at index 1: cases replace one
    // of them by index and add first[0].size() to reach the picture.
    l.first = {fw::make_chunk(colours, *fw::encode_colors(colours, grey()), true),
               fw::make_chunk(FLIC_BYTE_RUN,
                              fw::encode_byte_run(fw::bytes(std::size_t{width} * height, 1), width, height), true)};
    return l;
}

fw::bytes build(const layout& l) {
    fw::flic_file f;
    f.header = l.header;
    f.add_frame(l.first);
    f.add_frame(l.second);
    if (l.with_ring) f.add_frame(l.ring);
    return f.build();
}

// Offsets of a built layout's records: 128, then each after the last.
std::uint32_t record_offset(const layout& l, int record) {
    // Records are numbered from 1, so record 1 gives 128 and record 3 the ring frame. The sum uses
    // the bytes really stored, pad included, and not a chunk's declared size. Changing a record
    // leaves its own offset alone and moves only those after it, which is why many cases can ask
    // base() for the offset of record 2.
    std::uint32_t at = FLIC_HEADER_SIZE;
    const std::vector<fw::bytes>* records[] = {&l.first, &l.second, &l.ring};
    for (int i = 1; i < record; ++i) {
        at += FLIC_FRAME_HEADER_SIZE;
        for (const auto& c : *records[i - 1]) at += static_cast<std::uint32_t>(c.size());
    }
    return at;
}

// One fixture and the warning expected of it. The file is a function, so it is built when its test
// runs, and the offset function is handed those same bytes.
struct warning_case {
    const char* name;
    std::function<fw::bytes()> file;
    std::optional<flic_warning_kind> kind;  // none: a file that raises no warning
    // 1 and 2 are the frames and 3 is the ring frame; 0 goes with warnings about the file header.
    // It is not checked when kind is empty.
    std::uint32_t record;
    // Where the warning is: a function of the file, since offsets follow its layout.
    std::function<std::uint64_t(const fw::bytes&)> offset;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// warning_case; without it a failure would print the parameter as raw bytes.
void PrintTo(const warning_case& c, std::ostream* os) { *os << c.name; }

// For offsets that are fixed, such as header fields: the returned function ignores the file.
const auto at = [](std::uint64_t offset) { return [offset](const fw::bytes&) { return offset; }; };

// Frame 2 and the ring frame of a 300 x 2 FLI, where a skip past 255 pixels
// is written as (skip 255, count 0).
fw::bytes empty_packet_fli() {
    layout l = base(FLIC_MAGIC_FLI, 300, 2);
    std::vector<std::uint8_t> a(600, 1), b = a;
    // Pixel 290 of row 0 is out of reach of one skip byte, so the delta needs 255 and then 35
    // more, with an empty packet between them.
    b[290] = 5;
    l.second = {fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(a, b, 300, 2, true), true)};
    // Encoded without the extra argument given for frame 2, since the test accepts one warning
    // only and it has to come from frame 2.
    l.ring = {fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(b, a, 300, 2), true)};
    return build(l);
}

// Row 0: packet count 2, an empty packet (skip 2, count 0), then one word at
// pixels 2 and 3; the ring frame puts them back.
layout empty_packet_flc_layout() {
    // Returned as a layout and not as bytes, because the case below needs it twice: to build the
    // file and to work out the offset.
    layout l = base(FLIC_MAGIC_FLC);
    fw::bytes delta;
    fw::put_u16(delta, 1);
    // Two packets: the first skips pixels 0 and 1 and copies nothing, the second skips nothing and
    // writes the word 5, 5.
    fw::put_u16(delta, 2);
    fw::put_bytes(delta, {2, 0, 0, 1, 5, 5});
    l.second = {fw::make_chunk(FLIC_DELTA_FLC, delta, true)};
    fw::bytes back;
    fw::put_u16(back, 1);
    fw::put_u16(back, 1);
    fw::put_bytes(back, {2, 1, 1, 1});
    l.ring = {fw::make_chunk(FLIC_DELTA_FLC, back, true)};
    return l;
}

layout with_first_byte_run(std::uint16_t magic, std::uint16_t width, std::uint16_t height, const fw::bytes& run) {
    layout l = base(magic, width, height);
    // Only the picture is replaced. The palette chunk before it keeps its size, so offsets into
    // the run can still be counted from first[0].
    l.first[1] = fw::make_chunk(FLIC_BYTE_RUN, run, true);
    return l;
}

std::vector<warning_case> cases() {
    // Offsets below are sums of a record's start, 16 bytes of frame header, 6 bytes of chunk
    // header and a position in the payload.
    std::vector<warning_case> c;
    c.push_back({"well formed FLC", [] { return build(base(FLIC_MAGIC_FLC)); }, std::nullopt, 0, at(0)});
    c.push_back({"well formed FLI", [] { return build(base(FLIC_MAGIC_FLI)); }, std::nullopt, 0, at(0)});
    c.push_back({"an odd last chunk one byte short",
                 [] {
                     // The chunk sets palette entry 0 to black, which it already is in grey(), so
                     // the ring frame still leads back to frame 1 and no ring warning joins in.
                     layout l = base(FLIC_MAGIC_FLC);
                     // Seven bytes of payload, padded to eight: the pad byte is the file's last.
                     l.ring = {fw::make_chunk(FLIC_COLOR_256, bytes_of({1, 0, 0, 1, 0, 0, 0}), true)};
                     fw::bytes f = build(l);
                     f.pop_back();
                     return f;
                 },
                 std::nullopt, 0, at(0)});
    // The offset is found by searching for the first byte pair 255, 0, which relies on no such
    // pair standing earlier in the file. The warning is expected at the count byte, hence i + 1.
    c.push_back(
        {"DELTA_FLI count byte 0", empty_packet_fli, flic_warning_kind::empty_packet, 2, [](const fw::bytes& f) {
             // The first row's packets: skip 255, count 0.
             for (std::size_t i = 0; i + 1 < f.size(); ++i)
                 if (f[i] == 255 && f[i + 1] == 0) return std::uint64_t{i + 1};
             return std::uint64_t{0};
         }});
    c.push_back({"DELTA_FLC count byte 0", [] { return build(empty_packet_flc_layout()); },
                 flic_warning_kind::empty_packet, 2,
                 [](const fw::bytes&) {
                     const layout l = empty_packet_flc_layout();
                     // Past the two headers come the line count and the packet count, two bytes
                     // each, then the skip byte: the count byte is 27 bytes into the record.
                     return std::uint64_t{record_offset(l, 2)} + 16 + 6 + 4 + 1;
                 }});
    c.push_back({"BYTE_RUN row counted short",
                 [] {
                     // Row 0 is sound: one packet of four pixels. Row 1 claims three packets,
                     // though its single run of 4 already fills the width.
                     return build(with_first_byte_run(FLIC_MAGIC_FLC, 4, 2, bytes_of({1, 4, 1, 3, 4, 1})));
                 },
                 flic_warning_kind::byte_run_row_count, 1,
                 [](const fw::bytes&) {
                     const layout l = with_first_byte_run(FLIC_MAGIC_FLC, 4, 2, bytes_of({1, 4, 1, 3, 4, 1}));
                     // The three bytes of row 0 are passed over, so this is the packet count that
                     // opens row 1.
                     return std::uint64_t{record_offset(l, 1)} + 16 + l.first[0].size() + 6 + 3;
                 }});
    c.push_back({"BYTE_RUN count byte 0",
                 [] {
                     // One row with one packet whose count is 0, so it covers none of the four
                     // pixels. The + 1 in the offset steps over the row's packet count.
                     return build(with_first_byte_run(FLIC_MAGIC_FLC, 4, 1, bytes_of({1, 0, 1})));
                 },
                 flic_warning_kind::byte_run_count_zero, 1,
                 [](const fw::bytes&) {
                     const layout l = with_first_byte_run(FLIC_MAGIC_FLC, 4, 1, bytes_of({1, 0, 1}));
                     return std::uint64_t{record_offset(l, 1)} + 16 + l.first[0].size() + 6 + 1;
                 }});
    c.push_back({"word deltas at odd width",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC, 3, 2);
                     std::vector<std::uint8_t> a(6, 1), b = a;
                     // Words cover pixels in pairs, so in a row of three pixel 2 is the one left
                     // without a partner.
                     b[2] = 7;
                     l.second = {fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(a, b, 3, 2), true)};
                     // The ring frame holds a word delta at odd width too, yet the test allows one
                     // warning, at frame 2: it is expected once for the file and not per chunk.
                     l.ring = {fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(b, a, 3, 2), true)};
                     return build(l);
                 },
                 flic_warning_kind::odd_width_word_delta, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC, 3, 2), 2)} + 16; }});
    c.push_back({"file ends inside frame 2",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     l.second = {fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 3), true)};
                     // Frame 2 has to be the last record, so that the cut falls inside it.
                     l.with_ring = false;
                     fw::bytes f = build(l);
                     // Three of the six payload bytes go. One byte would not be enough, as a file
                     // one byte short counts as undamaged. The warning points at the start of the
                     // cut record, not at the end of the file.
                     f.resize(f.size() - 3);
                     return f;
                 },
                 flic_warning_kind::past_end_of_file, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)}; }});
    c.push_back({"record size pointing backwards",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     fw::bytes f = build(l);
                     const std::uint32_t at2 = record_offset(l, 2);
                     // at2 + size is 2^32 + 99, which is 99 in 32 bits. That lies inside the file
                     // header, before the first record.
                     const std::uint32_t size = 0xFFFFFFFFu - at2 + 100;  // wraps round to offset 99
                     for (int i = 0; i < 4; ++i) f[at2 + i] = static_cast<std::uint8_t>(size >> (8 * i));
                     return f;
                 },
                 flic_warning_kind::size_backwards, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)}; }});
    c.push_back({"record size 0, a cycle",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     fw::bytes f = build(l);
                     const std::uint32_t at2 = record_offset(l, 2);
                     // With size 0 the next record would be this one again, so a reader that
                     // follows sizes has to notice it or never finish.
                     for (int i = 0; i < 4; ++i) f[at2 + i] = 0;
                     return f;
                 },
                 flic_warning_kind::size_cycle, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)}; }});
    c.push_back({"chunk count beyond the record",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     fw::flic_file f;
                     f.header = l.header;
                     f.add_frame(l.first);
                     // Frame 2 counts one chunk and holds none.
                     f.add_frame(fw::frame_fields{std::nullopt, FLIC_FRAME_MAGIC, 1}, {});
                     f.add_frame({});
                     return f.build();
                 },
                 flic_warning_kind::chunk_outside_record, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)} + 16; }});
    c.push_back({"chunk size short of its data",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // Declared to hold its first row only; the record holds both.
                     fw::bytes run = fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 1), false, 6 + 3);
                     l.first[1] = run;
                     return build(l);
                 },
                 flic_warning_kind::chunk_data_short, 1,
                 [](const fw::bytes&) {
                     const layout l = base(FLIC_MAGIC_FLC);
                     return std::uint64_t{record_offset(l, 1)} + 16 + l.first[0].size() + 6 + 3;
                 }});
    c.push_back({"unknown chunk type",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // The offset is that of the chunk's own header, the first thing after the
                     // frame header.
                     l.second = {fw::make_chunk(0x1234, bytes_of({9, 9}))};
                     return build(l);
                 },
                 flic_warning_kind::unknown_chunk, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)} + 16; }});
    c.push_back({"COLOR_64 in an FLC",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // The replaced palette is the first chunk of the first record, so its offset
                     // is fixed at 128 + 16 whatever its size.
                     l.first[0] = fw::make_chunk(FLIC_COLOR_64, *fw::encode_colors(FLIC_COLOR_64, grey()), true);
                     return build(l);
                 },
                 flic_warning_kind::wrong_color_chunk, 1, at(128 + 16)});
    c.push_back({"COLOR_256 in an FLI",
                 [] {
                     layout l = base(FLIC_MAGIC_FLI);
                     l.first[0] = fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, grey()), true);
                     return build(l);
                 },
                 flic_warning_kind::wrong_color_chunk, 1, at(128 + 16)});
    c.push_back({"speed 0",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     l.header.speed = 0;
                     return build(l);
                 },
                 flic_warning_kind::speed_zero, 0, at(16)});
    c.push_back({"more frames counted than recorded",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // The file has three records: two frames and the ring. With 4 counted, the
                     // warning is expected at the last record present, and no missing ring is
                     // reported beside it.
                     l.header.frames = 4;
                     return build(l);
                 },
                 flic_warning_kind::frame_count, 3,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 3)}; }});
    c.push_back({"records after the ring frame",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // With one frame counted, record 2 takes the ring's place and record 3 is the
                     // surplus one. Both are empty, so record 2 still leads back to frame 1.
                     l.header.frames = 1;
                     return build(l);
                 },
                 flic_warning_kind::frame_count, 3,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 3)}; }});
    c.push_back({"reserved header bytes set",
                 [] {
                     fw::bytes f = build(base(FLIC_MAGIC_FLC));
                     // Two neighbouring bytes are set, but one warning is expected, at the first
                     // of them.
                     f[100] = 7;
                     f[101] = 7;
                     return f;
                 },
                 flic_warning_kind::reserved_bytes, 0, at(100)});
    c.push_back({"FLI speed's high word set",
                 [] {
                     fw::bytes f = build(base(FLIC_MAGIC_FLI));
                     // An FLI's speed is the 16-bit word at 16, so bytes 18 and 19 should be zero.
                     // Byte 18 still is, and the warning is expected at 19, the byte that is set.
                     f[19] = 1;
                     return f;
                 },
                 flic_warning_kind::reserved_bytes, 0, at(19)});
    c.push_back({"no ring frame",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // The header still counts two frames and both are there; the warning is
                     // placed at the last record present.
                     l.with_ring = false;
                     return build(l);
                 },
                 flic_warning_kind::ring_missing, 2,
                 [](const fw::bytes&) { return std::uint64_t{record_offset(base(FLIC_MAGIC_FLC), 2)}; }});
    c.push_back({"ring frame not leading back",
                 [] {
                     layout l = base(FLIC_MAGIC_FLC);
                     // The ring frame stays empty, so after it the picture is still colour 3 and
                     // not the colour 1 of frame 1.
                     l.second = {fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 3), true)};
                     return build(l);
                 },
                 flic_warning_kind::ring_not_back, 3,
                 [](const fw::bytes&) {
                     layout l = base(FLIC_MAGIC_FLC);
                     // Unlike offsets of record 2, that of record 3 depends on what frame 2 holds,
                     // so the same chunk has to be put in here.
                     l.second = {fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 3), true)};
                     return std::uint64_t{record_offset(l, 3)};
                 }});
    return c;
}

class Warnings : public testing::TestWithParam<warning_case> {};

TEST_P(Warnings, EachFileRaisesExactlyItsOwn) {
    const warning_case& c = GetParam();
    scratch_dir dir;
    // FLI fixtures get this name as well, so the format has to be told from the header and not
    // from the extension.
    const std::string path = dir / "fixture.flc";
    const fw::bytes file = c.file();
    write_file(path, file);
    korvelin_info::options opts;
    opts.play = false;
    const korvelin_info::report r = korvelin_info::inspect(path, opts);
    // Damaged files must still be read: damage shows up as warnings, not as a failed read.
    ASSERT_TRUE(r.read) << korvelin_info::text(r, true);
    if (!c.kind) {
        EXPECT_TRUE(r.scan.warnings.empty()) << korvelin_info::text(r, true);
        EXPECT_FALSE(r.scan.truncation);
        return;
    }
    ASSERT_EQ(r.scan.warnings.size(), 1u) << korvelin_info::text(r, true);
    const flic_scan_warning& w = r.scan.warnings[0];
    // Names are compared instead of enum values, so that a failure prints readable text.
    EXPECT_EQ(flic_warning_name(w.kind), flic_warning_name(*c.kind)) << w.message;
    EXPECT_EQ(w.record, c.record) << w.message;
    EXPECT_EQ(w.offset, c.offset(file)) << w.message;
    EXPECT_FALSE(w.message.empty());
    // Only a cut file is one the player's damage warning names.
    EXPECT_EQ(r.scan.truncation.has_value(), *c.kind == flic_warning_kind::past_end_of_file);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Warnings, testing::ValuesIn(cases()), test_support::case_name{});

// What the player and the exporter say of a cut file, for each kind of
// record it ends in; a shortfall of one byte is no damage.
TEST(Truncation, NamesTheFrameTheFileEndsIn) {
    layout l = base(FLIC_MAGIC_FLC);
    l.second = {fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 3), true)};
    // Repaints colour 1, so the uncut file loops properly and the cut is the only damage.
    l.ring = {fw::make_chunk(FLIC_BYTE_RUN, flat_byte_run(4, 2, 1), true)};
    const fw::bytes whole = build(l);
    const std::uint32_t ring_at = record_offset(l, 3);
    struct cut_case {
        // Bytes kept from the start of the file; text is empty where the cut must not count as
        // damage.
        std::size_t keep;
        std::optional<std::string> text;
    };
    const cut_case cuts[] = {
        {whole.size(), std::nullopt},
        {whole.size() - 1, std::nullopt},
        {whole.size() - 2, "file ends inside the ring frame (after frame 2)"},
        {ring_at + 8, "file ends inside the ring frame (after frame 2)"},
        {ring_at - 2, "file ends inside frame 2 of 2"},
        {record_offset(l, 2) + 16 + 3, "file ends inside frame 2 of 2"},
        {200, "file ends inside frame 1 of 2"},
    };
    for (const cut_case& c : cuts) {
        SCOPED_TRACE(c.keep);
        const std::span<const std::uint8_t> bytes(whole.data(), c.keep);
        const std::optional<flic_truncation> t = flic_scan_truncation(bytes);
        ASSERT_EQ(t.has_value(), c.text.has_value());
        if (t) {
            EXPECT_EQ(flic_truncation_text(*t), *c.text);
        }
        const flic_scan_result full = flic_scan(bytes);
        // The quick check and the full scan must agree on whether the file is cut and in which
        // record.
        ASSERT_EQ(full.truncation.has_value(), t.has_value());
        if (t) {
            EXPECT_EQ(full.truncation->record, t->record);
        }
    }
}

TEST(DosDateTime, ReadsValidFieldsOnly) {
    // The high word packs year - 1980, month and day; the low word packs hour, minute and seconds
    // halved, so 28 stands for 56 seconds.
    EXPECT_EQ(korvelin_info::dos_date_time((((1994 - 1980) << 9 | 3 << 5 | 5) << 16) | (12 << 11 | 34 << 5 | 28)),
              "1994-03-05 12:34:56");
    EXPECT_EQ(korvelin_info::dos_date_time(((2000 - 1980) << 9 | 2 << 5 | 29) << 16), "2000-02-29 00:00:00");
    EXPECT_EQ(korvelin_info::dos_date_time(((2001 - 1980) << 9 | 2 << 5 | 29) << 16), "");  // not a leap year
    EXPECT_EQ(korvelin_info::dos_date_time(((1994 - 1980) << 9 | 13 << 5 | 1) << 16), "");  // month 13
    EXPECT_EQ(korvelin_info::dos_date_time((((1994 - 1980) << 9 | 1 << 5 | 1) << 16) | 24 << 11), "");  // hour 24
    // Read as DOS fields, the high word 2DF7h gives month 15, so the value is refused.
    EXPECT_EQ(korvelin_info::dos_date_time(0x2DF7710E), "");  // seconds since 1970, as some writers store
}

}  // namespace
