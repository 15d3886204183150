// The binary stream helpers the decoder reads through, over real files.
#include <gtest/gtest.h>

#include "dos/dos.h"
#include "tests/flic/support.h"

using namespace flic_test;

namespace {

fw::bytes numbered_bytes(std::size_t n) {
    fw::bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return b;
}

TEST(Stream, WordsAreLittleEndianAnd0xFFFFWhenAByteIsMissing) {
    file_ptr f = stream_of(payload(0x34, 0x12, 0x78));
    EXPECT_EQ(dos_read_word(f.get()), 0x1234);
    EXPECT_EQ(dos_read_word(f.get()), 0xFFFF) << "one byte left";
    EXPECT_EQ(dos_read_byte(f.get()), -1);
    EXPECT_EQ(dos_read_word(f.get()), 0xFFFF) << "none left";
}

TEST(Stream, SeekPastTheEndIsAcceptedAndShowsAtTheNextRead) {
    file_ptr f = stream_of(payload(1, 2, 3));
    EXPECT_EQ(dos_seek(f.get(), 1000), 0);
    EXPECT_EQ(dos_tell(f.get()), 1000u);
    EXPECT_EQ(dos_read_byte(f.get()), -1);
    EXPECT_EQ(dos_seek(f.get(), 1), 0);
    EXPECT_EQ(dos_read_byte(f.get()), 2);
}

TEST(Stream, BlocksCountCompleteItems) {
    file_ptr f = stream_of(numbered_bytes(10));
    std::uint8_t dst[12] = {};
    EXPECT_EQ(dos_read_block(dst, 3, 4, f.get()), 3u) << "10 bytes hold 3 items of 3";
    EXPECT_EQ(dos_read_block(dst, 3, 0, f.get()), 0u);
}

// The cursor must give exactly the bytes of the file, in order, whatever
// mix of reads crosses the stream's buffer refills (every few KiB) and the
// end of the file; and the stream must stand where the cursor stopped.
TEST(Stream, CursorReadsMatchTheFileAcrossBufferRefills) {
    const fw::bytes file = numbered_bytes(70000);
    for (std::size_t step : {1u, 2u, 3u, 255u, 4096u, 5000u}) {
        file_ptr f = stream_of(file);
        dos_cursor c = dos_cursor_open(f.get());
        std::size_t at = 0;
        int turn = 0;
        while (at < file.size()) {
            const std::size_t want = std::min(step, file.size() - at);
            if (turn % 3 == 0) {
                const int b = dos_cursor_byte(c);
                ASSERT_EQ(b, file[at]) << "byte at " << at << ", step " << step;
                at += 1;
            } else if (turn % 3 == 1 && file.size() - at >= 2) {
                const long w = dos_cursor_word(c);
                ASSERT_EQ(w, file[at] | (file[at + 1] << 8)) << "word at " << at << ", step " << step;
                at += 2;
            } else {
                fw::bytes got(want);
                ASSERT_EQ(dos_cursor_block(c, got.data(), want), want) << "block at " << at;
                ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin() + static_cast<std::ptrdiff_t>(at)))
                    << "block at " << at << ", step " << step;
                at += want;
            }
            ++turn;
        }
        EXPECT_EQ(dos_cursor_byte(c), -1) << "past the end";
        EXPECT_EQ(dos_cursor_word(c), -1) << "past the end";
        fw::bytes tail(4);
        EXPECT_EQ(dos_cursor_block(c, tail.data(), 4), 0u);
        dos_cursor_close(c);
        EXPECT_EQ(dos_tell(f.get()), file.size()) << "step " << step;
    }
}

TEST(Stream, CursorGivesTheStreamItsPositionBack) {
    const fw::bytes file = numbered_bytes(9000);
    file_ptr f = stream_of(file);
    dos_seek(f.get(), 4090);
    dos_cursor c = dos_cursor_open(f.get());
    fw::bytes got(20);
    ASSERT_EQ(dos_cursor_block(c, got.data(), 20), 20u);  // crosses a refill
    EXPECT_EQ(dos_cursor_byte(c), file[4110]);
    dos_cursor_close(c);
    EXPECT_EQ(dos_tell(f.get()), 4111u);
    EXPECT_EQ(dos_read_byte(f.get()), file[4111]);
}

}  // namespace

namespace {

// Files opened by name, closed and opened again, read alike each time.
TEST(Stream, FilesOpenedAgainAndAgainReadAlike) {
    const fw::bytes file = numbered_bytes(200000);
    const std::string path = testing::TempDir() + "korvelin_stream_test.bin";
    ASSERT_TRUE(fw::save_file(path, file));
    for (int round = 0; round < 3; ++round) {
        std::FILE* a = dos_open_read(path.c_str());
        std::FILE* b = dos_open_read(path.c_str());  // two at once
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        fw::bytes got(file.size());
        ASSERT_EQ(dos_read_block(got.data(), 1, got.size(), a), got.size()) << "round " << round;
        EXPECT_TRUE(got == file) << "round " << round;
        ASSERT_EQ(dos_seek(b, 150000), 0);
        EXPECT_EQ(dos_read_byte(b), file[150000]) << "round " << round;
        dos_close(a);
        dos_close(b);
    }
    EXPECT_EQ(dos_open_read((path + ".absent").c_str()), nullptr);
    std::remove(path.c_str());
}

}  // namespace
