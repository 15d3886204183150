// Image chunks: BYTE_RUN, DELTA_FLI, DELTA_FLC, BLACK and FLI_COPY, each case
// one chunk over a recognisable previous image.
#include <gtest/gtest.h>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// Holds no state of its own; each image_case brings the size, the chunk and the patches it should
// leave on the background.
class ImageChunk : public testing::TestWithParam<image_case> {};

// The whole image is compared with the old one after the wanted patches are applied, so a pixel
// missing from the patches must keep its background value. An empty patch list therefore means
// that the chunk changes nothing. The frame result has to be 0 even where a packet is clamped and
// the rest of its chunk is dropped.
TEST_P(ImageChunk, ChangesExactlyThePixelsItNames) {
    const image_case& c = GetParam();
    const std::size_t pixels = std::size_t{c.width} * c.height;
    const std::vector<std::uint8_t> before = background(pixels);
    const chunk_result r = run_chunk(c.width, c.height, c.type, c.chunk_payload, before);
    ASSERT_EQ(r.frame_result, 0) << c.name;
    EXPECT_EQ(r.damage, "") << c.name;
    EXPECT_EQ(first_difference(r.image, patched(before, c.want), c.width), "") << c.name;
}

// Values wrap at 256. ramp(6, 1) gives 1 to 6, so each pixel shows which byte of the payload it
// came from.
fw::bytes ramp(std::size_t n, int start = 0) {
    fw::bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

// A 320-pixel BYTE_RUN row of 300 packets (280 of 1 pixel, 20 of 2) whose
// count byte holds the low 8 bits of 300, as encoders write it; each packet
// writes its own number.
fw::bytes row_of_300_packets(std::vector<std::uint8_t>& pixels) {
    // 300 & 0xFF is 44. A decoder that obeyed this count would stop after 44 pixels and take the
    // next packet's bytes for a new row.
    fw::bytes b = payload(300 & 0xFF);
    for (int p = 0; p < 300; ++p) {
        // 280 packets of one pixel and 20 of two make 280 + 40 = 320 pixels, exactly one row. The
        // sum has to stay equal to the width, since a BYTE_RUN row ends when it is full.
        const int len = p < 280 ? 1 : 2;
        b.push_back(static_cast<std::uint8_t>(len));
        // The packet number wraps as well, so packet 256 writes 0 again. Neighbouring packets
        // still differ, which shows up a lost or repeated one.
        b.push_back(static_cast<std::uint8_t>(p));
        for (int i = 0; i < len; ++i) pixels.push_back(static_cast<std::uint8_t>(p));
    }
    return b;
}

// Has to be defined before row300, whose initializer appends the expected pixels to it. Objects in
// one source file are initialized in order of definition, so with the two swapped the function
// would push into a vector that is not yet constructed.
std::vector<std::uint8_t> row300_pixels;
const fw::bytes row300 = row_of_300_packets(row300_pixels);

// A row of 20 replicate packets of 16 pixels whose count byte says 255.
fw::bytes row_of_20_packets_counted_255() {
    // The count is too high here, where row_of_300_packets has it too low. A decoder that went on
    // to 255 packets would use up the next row's data, although 20 * 16 = 320 pixels already fill
    // this row.
    fw::bytes b = payload(255);
    for (int p = 0; p < 20; ++p) {
        b.push_back(16);
        b.push_back(static_cast<std::uint8_t>(0x80 + p));
    }
    return b;
}
// The pixels expected from row_of_20_packets_counted_255; the packet number, run length and 0x80
// base have to match in both.
fw::bytes row20_pixels() {
    fw::bytes b;
    for (int p = 0; p < 20; ++p) b.insert(b.end(), 16, static_cast<std::uint8_t>(0x80 + p));
    return b;
}

// In the first case row 0 has two packets: 3, 7 repeats 7 three times, and 0xFF is -1, a literal
// of the single pixel 9. Row 1 is one literal of -0xFC = 4 pixels. A packet that ends exactly at
// the row's end is normal, while one that passes it ends the chunk: after two pixels of 1, the
// literal 0xFD has three pixels but room for two, so only 5 and 6 are stored and row 1 keeps its
// old values although data for it follows.
INSTANTIATE_TEST_SUITE_P(ByteRun, ImageChunk,
                         testing::Values(image_case{"replicate and literal packets",
                                                    4,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(2, 3, 7, 0xFF, 9, 1, 0xFC, 1, 2, 3, 4),
                                                    {{0, {7, 7, 7, 9, 1, 2, 3, 4}}}},
                                         image_case{"count 0 replicates 256 pixels",
                                                    300,
                                                    1,
                                                    FLIC_BYTE_RUN,
                                                    payload(2, 0, 5, 44, 6),
                                                    {{0, repeat(256, 5)}, {256, repeat(44, 6)}}},
                                         image_case{"count 0x80 is a literal of 128",
                                                    128,
                                                    1,
                                                    FLIC_BYTE_RUN,
                                                    payload(1, 0x80, ramp(128)),
                                                    {{0, ramp(128)}}},
                                         image_case{"a packet ending at the row's end is whole and decoding goes on",
                                                    4,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(1, 4, 9, 1, 4, 8),
                                                    {{0, {9, 9, 9, 9, 8, 8, 8, 8}}}},
                                         image_case{"a packet past the row's end is clamped and ends the chunk",
                                                    4,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(2, 2, 1, 0xFD, 5, 6, 7, 1, 4, 8),
                                                    {{0, {1, 1, 5, 6}}}},
                                         image_case{"a row is decoded until full, whatever its count byte says",
                                                    320,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(row_of_20_packets_counted_255(), row300),
                                                    {{0, row20_pixels()}, {320, row300_pixels}}},
                                         image_case{"a row counted 0 is still decoded until full",
                                                    4,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(0, 4, 9, 0, 0xFE, 1, 2, 2, 3),
                                                    {{0, {9, 9, 9, 9, 1, 2, 3, 3}}}},
                                         image_case{"a clamped count-0 run fills only the row",
                                                    5,
                                                    2,
                                                    FLIC_BYTE_RUN,
                                                    payload(1, 0, 7, 1, 5, 8),
                                                    {{0, repeat(5, 7)}}}),
                         test_support::case_name());

// The payload starts with the first row and the number of rows; each row then has a packet count,
// and each packet a skip from where the last one ended. In the first case row 1 begins at pixel 4,
// skip 1 leads to 5, the literal stores 7 and 8, and 0xFF repeats 9 once, at pixel 7. A skip is
// one byte, so columns past 255 are reached through empty packets: 255 + 45 = 300, and 255 + 255 +
// 128 = 638. Clamping at the row's end drops the rest of the chunk, as in BYTE_RUN.
INSTANTIATE_TEST_SUITE_P(
    DeltaFli, ImageChunk,
    testing::Values(
        image_case{"band rows and skipped pixels keep their values",
                   4,
                   3,
                   FLIC_DELTA_FLI,
                   payload(w16{1}, w16{1}, 2, 1, 2, 7, 8, 0, 0xFF, 9),
                   {{5, {7, 8, 9}}}},
        image_case{
            "line count 0 changes nothing", 4, 3, FLIC_DELTA_FLI, payload(w16{0}, w16{0}, 1, 0, 4, 1, 2, 3, 4), {}},
        image_case{"count 0x80 replicates 128",
                   130,
                   1,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{1}, 1, 2, 0x80, 5),
                   {{2, repeat(128, 5)}}},
        image_case{"skip 255 with count 0 is an empty packet",
                   320,
                   1,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{1}, 3, 255, 0, 45, 2, 7, 8, 0, 0xFE, 9),
                   {{300, {7, 8, 9, 9}}}},
        image_case{"empty packets pass over a whole 640-pixel row",
                   640,
                   2,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{2}, 4, 255, 0, 255, 0, 128, 1, 3, 0, 0xFF, 4, 1, 0, 1, 6),
                   {{638, {3, 4}}, {640, {6}}}},
        image_case{"a band may start past the first 64 KiB",
                   320,
                   220,
                   FLIC_DELTA_FLI,
                   payload(w16{210}, w16{1}, 1, 0, 1, 5),
                   {{std::size_t{210} * 320, {5}}}},
        image_case{"a packet past the row's end is clamped and ends the chunk",
                   4,
                   2,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{2}, 1, 2, 0xFB, 6, 1, 0, 0xFC, 1),
                   {{2, {6, 6}}}},
        image_case{"a literal past the row's end copies only up to it",
                   4,
                   2,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{2}, 1, 3, 3, 1, 2, 3, 1, 0, 0xFC, 1),
                   {{3, {1}}}},
        image_case{"rows follow one another in the band",
                   3,
                   3,
                   FLIC_DELTA_FLI,
                   payload(w16{0}, w16{3}, 1, 0, 1, 1, 1, 2, 0xFF, 2, 1, 0, 0xFD, 3),
                   {{0, {1}}, {5, {2}}, {6, {3, 3, 3}}}}),
    test_support::case_name());

// The top two bits of a word choose its meaning: 11 is a line skip, 10 sets the row's last pixel
// from the low byte, and 00 or 01 is a packet count. Only a packet count uses up a line. In the
// second case 0xFFFD moves down 3 rows, 0x8007 sets pixel 3 * 5 + 4 to 7, and the count 0 closes
// that row as the first of two lines; the next packet then writes at pixel 20. Unlike the byte
// chunks, a packet here may run on into the following row.
INSTANTIATE_TEST_SUITE_P(
    DeltaFlc, ImageChunk,
    testing::Values(
        image_case{"line count 0 changes nothing", 4, 2, FLIC_DELTA_FLC, payload(w16{0}, w16{1}, 0, 1, 9, 9), {}},
        image_case{"line skip, last-byte word and an empty row use one line",
                   5,
                   6,
                   FLIC_DELTA_FLC,
                   payload(w16{2}, w16{0xFFFD}, w16{0x8007}, w16{0}, w16{1}, 0, 1, 8, 9),
                   {{std::size_t{3} * 5 + 4, {7}}, {std::size_t{4} * 5, {8, 9}}}},
        image_case{"line skip 0xFFFF moves down one row",
                   2,
                   3,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{0xFFFF}, w16{1}, 0, 1, 1, 2),
                   {{2, {1, 2}}}},
        image_case{"line skip of 212 rows at width 320 passes 64 KiB",
                   320,
                   214,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{0xFF2C}, w16{1}, 3, 1, 1, 2),
                   {{212 * 320 + 3, {1, 2}}}},
        image_case{"last-byte word ignores bits 8 to 13",
                   3,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{0xBF05}, w16{0}),
                   {{2, {5}}}},
        image_case{"replicate 0xFD writes three words",
                   8,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{1}, 1, 0xFD, 0x12, 0x34),
                   {{1, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34}}}},
        image_case{"literal 2 copies four bytes from an odd column",
                   8,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{1}, 3, 2, 1, 2, 3, 4),
                   {{3, {1, 2, 3, 4}}}},
        image_case{"count 0x80 replicates 128 words",
                   260,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{1}, 2, 0x80, 5, 6),
                   {{2,
                     [] {
                         // 128 words are 256 bytes. Starting at column 2 they end at column 257,
                         // so the last two of the 260 pixels show whether the run stopped in time.
                         fw::bytes b;
                         for (int i = 0; i < 128; ++i) b.insert(b.end(), {5, 6});
                         return b;
                     }()}}},
        image_case{"a packet's byte wins over the last-byte word of its row",
                   3,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{0x8007}, w16{1}, 1, 1, 4, 5),
                   {{1, {4, 5}}}},
        image_case{"a packet runs past its row's end into the next row",
                   3,
                   2,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{1}, 2, 2, 1, 2, 3, 4),
                   {{2, {1, 2, 3, 4}}}},
        image_case{"packets count their skips from the row's start",
                   10,
                   2,
                   FLIC_DELTA_FLC,
                   payload(w16{2}, w16{2}, 1, 1, 1, 2, 2, 0xFF, 3, 4, w16{1}, 8, 1, 5, 6),
                   {{1, {1, 2}}, {5, {3, 4}}, {18, {5, 6}}}},
        image_case{"packet count 0x4001 has bit 14 and is a count",
                   4,
                   1,
                   FLIC_DELTA_FLC,
                   // 16385 packets: the first writes, the rest of the chunk
                   // is the end of the file (nothing more is stored).
                   payload(w16{1}, w16{0x4001}, 0, 1, 1, 2),
                   {{0, {1, 2}}}},
        image_case{"skip 255 with count 0 is an empty packet",
                   600,
                   1,
                   FLIC_DELTA_FLC,
                   payload(w16{1}, w16{3}, 255, 0, 255, 0, 10, 1, 1, 2),
                   {{520, {1, 2}}}}),
    test_support::case_name());

// The image size alone decides how much these two chunks write. BLACK stores zeros even when its
// chunk has bytes in it, and the odd-sized FLI_COPY has a tenth byte that must not reach the
// image.
INSTANTIATE_TEST_SUITE_P(
    BlackAndCopy, ImageChunk,
    testing::Values(
        image_case{"BLACK clears every pixel", 5, 3, FLIC_BLACK, {}, {{0, repeat(15, 0)}}},
        image_case{"BLACK reads nothing", 2, 1, FLIC_BLACK, payload(1, 2), {{0, {0, 0}}}},
        image_case{"FLI_COPY fills from the top row down", 3, 2, FLIC_FLI_COPY, ramp(6, 1), {{0, ramp(6, 1)}}},
        image_case{"FLI_COPY at an odd size, padded", 3, 3, FLIC_FLI_COPY, payload(ramp(9, 1), 0), {{0, ramp(9, 1)}}}),
    test_support::case_name());

// If BLACK took one byte per pixel as FLI_COPY does, it would swallow the first two bytes of the
// next chunk's header, and the copy would never be decoded.
TEST(ImageChunkReads, BlackDoesNotConsumeTheNextChunk) {
    opened o(one_frame_file(2, 1, {fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_FLI_COPY, payload(3, 4))}));
    ASSERT_EQ(o.next(), 0);
    EXPECT_EQ(first_difference(o.image->view(), payload(3, 4), 2), "");
}

}  // namespace

namespace {

// Runs of every length each packet kind can have, at even and odd columns:
// the stores are made in size classes, and each class has its own edges.
TEST(RunLengths, EveryLengthWritesExactlyItsPixels) {
    // Wide enough for the longest run from the furthest column, 7 + 2 * 128 = 263, with old pixels
    // left behind it to reveal a store that goes too far.
    const std::uint16_t w = 300;
    const std::vector<std::uint8_t> before = background(w);
    for (std::size_t x0 : {0u, 1u, 2u, 7u}) {
        for (int k = 1; k <= 128; ++k) {
            const auto ku = static_cast<std::size_t>(k);
            // Two bytes for each count, enough for k words; the byte literal uses just the first
            // k. The values repeat every 50 bytes, which is no multiple of 4, 8 or 16, so a block
            // stored twice or shifted by such a size does not match.
            const fw::bytes data = [&] {
                fw::bytes b(2 * ku);
                for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(0xC0 + i % 50);
                return b;
            }();
            fw::bytes pairs;
            for (std::size_t i = 0; i < ku; ++i) pairs.insert(pairs.end(), {0x12, 0x34});
            // One chunk to decode and the patch it should leave; `what` only names the packet kind
            // in a failure message.
            struct run {
                const char* what;
                std::uint16_t type;
                fw::bytes body;
                patch want;
            };
            // A replicate count is stored as -k in one byte, so k = 1 becomes 0xFF and k = 128
            // becomes 0x80. That is why these two kinds alone go up to 128.
            std::vector<run> runs = {
                {"DELTA_FLC replicate",
                 FLIC_DELTA_FLC,
                 payload(w16{1}, w16{1}, static_cast<int>(x0), static_cast<std::uint8_t>(-k), 0x12, 0x34),
                 {x0, pairs}},
                {"DELTA_FLI replicate",
                 FLIC_DELTA_FLI,
                 payload(w16{0}, w16{1}, 1, static_cast<int>(x0), static_cast<std::uint8_t>(-k), 0x77),
                 {x0, repeat(ku, 0x77)}},
            };
            // 127 is the largest positive signed byte; a literal of 128 would be written as 0x80
            // and read back as a replicate.
            if (k <= 127) {
                runs.push_back({"DELTA_FLC literal",
                                FLIC_DELTA_FLC,
                                payload(w16{1}, w16{1}, static_cast<int>(x0), k, data),
                                {x0, data}});
                runs.push_back(
                    {"DELTA_FLI literal",
                     FLIC_DELTA_FLI,
                     payload(w16{0}, w16{1}, 1, static_cast<int>(x0), k, fw::bytes(data.begin(), data.begin() + k)),
                     {x0, fw::bytes(data.begin(), data.begin() + k)}});
            }
            // In BYTE_RUN the signs are reversed and the replicate is the positive count, so here
            // it is the replicate that stops at 127.
            if (k <= 127) {
                // BYTE_RUN rows are full: old pixels up to x0 as a literal,
                // the run, then the rest of the row as literals of old pixels.
                auto old_pixels = [&](std::size_t at, std::size_t n) {
                    // A negative count marks a literal in BYTE_RUN. n has to be from 1 to 128: 0
                    // would be read as a run of 256 pixels, and a larger n does not fit the signed
                    // byte.
                    return payload(static_cast<std::uint8_t>(-static_cast<int>(n)),
                                   fw::bytes(before.begin() + static_cast<std::ptrdiff_t>(at),
                                             before.begin() + static_cast<std::ptrdiff_t>(at + n)));
                };
                // The count need not match what follows, since a row is decoded until it is full.
                // With x0 = 7 and k = 1 there are really five packets.
                fw::bytes row = payload(3);
                // At column 0 there is nothing to put before the run, and old_pixels must not be
                // asked for zero pixels.
                if (x0 != 0) row = payload(row, old_pixels(0, x0));
                row = payload(row, k, 0x77);
                // The rest of the row is cut into literals of at most 128. With x0 = 7 and k = 1
                // they start at 8, 136 and 264 and hold 128, 128 and 36 pixels, which brings the
                // row to exactly 300.
                for (std::size_t at = x0 + ku; at < w; at += std::min<std::size_t>(128, w - at))
                    row = payload(row, old_pixels(at, std::min<std::size_t>(128, w - at)));
                runs.push_back({"BYTE_RUN replicate", FLIC_BYTE_RUN, row, {x0, repeat(ku, 0x77)}});
            }
            // Each run starts from a fresh copy of the same background, so a wrong store cannot
            // carry over into the next kind. The first failure ends the test, with the kind,
            // length and column in its message.
            for (const run& r : runs) {
                const chunk_result got = run_chunk(w, 1, r.type, r.body, before);
                ASSERT_EQ(got.damage, "") << r.what;
                ASSERT_EQ(first_difference(got.image, patched(before, {r.want}), w), "")
                    << r.what << " of " << k << (r.type == FLIC_DELTA_FLC ? " words" : " pixels") << " at column "
                    << x0;
            }
        }
    }
}

// A replicate cut by the end of the buffer, at every remaining length,
// odd ones included.
TEST(RunLengths, ReplicateCutAtTheBufferEndFillsToTheLastPixel) {
    // Small enough that 0x80, a run of 128 words or 256 bytes, reaches the end from every column,
    // so the buffer end is what cuts it in each pass.
    const std::uint16_t w = 40;
    const std::vector<std::uint8_t> before = background(w);
    for (int x0 = 0; x0 < w; ++x0) {
        const chunk_result got = run_chunk(w, 1, FLIC_DELTA_FLC, payload(w16{1}, w16{1}, x0, 0x80, 0xAB, 0xCD), before);
        fw::bytes tail;
        // The word pattern starts at x0, not at an even column. From column 37 three pixels remain
        // and get 0xAB, 0xCD, 0xAB: the last word is cut in half and its first byte must still be
        // stored.
        for (int x = x0; x < w; ++x) tail.push_back((x - x0) % 2 == 0 ? 0xAB : 0xCD);
        ASSERT_EQ(got.damage, "") << "from column " << x0;
        ASSERT_EQ(first_difference(got.image, patched(before, {{static_cast<std::size_t>(x0), tail}}), w), "")
            << "from column " << x0;
    }
}

}  // namespace
