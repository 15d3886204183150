// The player's stream (dos/dos.h) that the decoder reads through: over real
// files and over blocks of memory, which must read alike.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "dos/dos.h"
#include "tests/flic/support.h"

using namespace flic_test;

namespace {

fw::bytes numbered_bytes(std::size_t n) {
    fw::bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    return b;
}

constexpr std::size_t window = dos_stream_window_bytes;

TEST(Stream, WordsAreLittleEndianAnd0xFFFFWhenAByteIsMissing) {
    for (source from : both_sources) {
        test_stream f = stream_from(from, payload(0x34, 0x12, 0x78));
        ASSERT_TRUE(f) << source_name(from);
        EXPECT_EQ(dos_read_word(f.get()), 0x1234) << source_name(from);
        EXPECT_EQ(dos_read_word(f.get()), 0xFFFF) << source_name(from) << ": one byte left";
        EXPECT_EQ(dos_read_byte(f.get()), -1) << source_name(from);
        EXPECT_EQ(dos_read_word(f.get()), 0xFFFF) << source_name(from) << ": none left";
        EXPECT_EQ(dos_tell(f.get()), 3u) << source_name(from);
        EXPECT_EQ(dos_stream_error(f.get()), 0) << source_name(from) << ": the end is no error";
    }
}

TEST(Stream, SeekPastTheEndIsAcceptedAndShowsAtTheNextRead) {
    for (source from : both_sources) {
        test_stream f = stream_from(from, payload(1, 2, 3));
        ASSERT_TRUE(f) << source_name(from);
        EXPECT_EQ(dos_seek(f.get(), 1000), 0) << source_name(from);
        EXPECT_EQ(dos_tell(f.get()), 1000u) << source_name(from);
        EXPECT_EQ(dos_read_byte(f.get()), -1) << source_name(from);
        EXPECT_EQ(dos_read_word(f.get()), 0xFFFF) << source_name(from);
        std::uint8_t dst[4] = {};
        EXPECT_EQ(dos_read_block(dst, 1, 4, f.get()), 0u) << source_name(from);
        EXPECT_EQ(dos_tell(f.get()), 1000u) << source_name(from) << ": reads that find nothing do not move";
        EXPECT_EQ(dos_seek(f.get(), 1), 0) << source_name(from);
        EXPECT_EQ(dos_read_byte(f.get()), 2) << source_name(from);
        // Just past the last byte, and far beyond: 32-bit offsets all the way.
        EXPECT_EQ(dos_seek(f.get(), 4), 0);
        EXPECT_EQ(dos_read_byte(f.get()), -1) << source_name(from);
        EXPECT_EQ(dos_seek(f.get(), 0xFFFFFFFFu), 0);
        EXPECT_EQ(dos_tell(f.get()), 0xFFFFFFFFu) << source_name(from);
        EXPECT_EQ(dos_read_byte(f.get()), -1) << source_name(from);
        EXPECT_EQ(dos_seek(f.get(), 0), 0);
        EXPECT_EQ(dos_read_word(f.get()), 0x0201) << source_name(from);
    }
}

TEST(Stream, BlocksCountCompleteItems) {
    for (source from : both_sources) {
        test_stream f = stream_from(from, numbered_bytes(10));
        ASSERT_TRUE(f) << source_name(from);
        std::uint8_t dst[12] = {};
        EXPECT_EQ(dos_read_block(dst, 3, 4, f.get()), 3u) << source_name(from) << ": 10 bytes hold 3 items of 3";
        EXPECT_EQ(dst[9], numbered_bytes(10)[9]) << source_name(from) << ": the part of an item is still read";
        EXPECT_EQ(dos_tell(f.get()), 10u) << source_name(from);
        EXPECT_EQ(dos_read_block(dst, 3, 0, f.get()), 0u);
        EXPECT_EQ(dos_read_block(dst, 0, 3, f.get()), 0u);
    }
}

// The cursor must give exactly the bytes of the file, in order, whatever
// mix of reads crosses the stream's window refills and the end of the file;
// and the stream must stand where the cursor stopped.
TEST(Stream, CursorReadsMatchTheFileAcrossBufferRefills) {
    const fw::bytes file = numbered_bytes(2 * window + 4465);
    for (source from : both_sources) {
        for (std::size_t step : {1u, 2u, 3u, 255u, 4096u, 5000u}) {
            test_stream f = stream_from(from, file);
            ASSERT_TRUE(f) << source_name(from);
            dos_cursor c = dos_cursor_open(f.get());
            std::size_t at = 0;
            int turn = 0;
            while (at < file.size()) {
                const std::size_t want = std::min(step, file.size() - at);
                if (turn % 3 == 0) {
                    const int b = dos_cursor_byte(c);
                    ASSERT_EQ(b, file[at]) << "byte at " << at << ", step " << step << ", " << source_name(from);
                    at += 1;
                } else if (turn % 3 == 1 && file.size() - at >= 2) {
                    const long w = dos_cursor_word(c);
                    ASSERT_EQ(w, file[at] | (file[at + 1] << 8))
                        << "word at " << at << ", step " << step << ", " << source_name(from);
                    at += 2;
                } else {
                    fw::bytes got(want);
                    ASSERT_EQ(dos_cursor_block(c, got.data(), want), want) << "block at " << at;
                    ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin() + static_cast<std::ptrdiff_t>(at)))
                        << "block at " << at << ", step " << step << ", " << source_name(from);
                    at += want;
                }
                ++turn;
            }
            EXPECT_EQ(dos_cursor_byte(c), -1) << "past the end";
            EXPECT_EQ(dos_cursor_word(c), -1) << "past the end";
            fw::bytes tail(4);
            EXPECT_EQ(dos_cursor_block(c, tail.data(), 4), 0u);
            dos_cursor_close(c);
            EXPECT_EQ(dos_tell(f.get()), file.size()) << "step " << step << ", " << source_name(from);
        }
    }
}

TEST(Stream, CursorGivesTheStreamItsPositionBack) {
    const fw::bytes file = numbered_bytes(window + 9000);
    for (source from : both_sources) {
        test_stream f = stream_from(from, file);
        ASSERT_TRUE(f) << source_name(from);
        // The window a file stream fills first ends at `window`.
        ASSERT_EQ(dos_read_byte(f.get()), file[0]);
        dos_seek(f.get(), window - 6);
        dos_cursor c = dos_cursor_open(f.get());
        fw::bytes got(20);
        ASSERT_EQ(dos_cursor_block(c, got.data(), 20), 20u);  // crosses a refill
        EXPECT_TRUE(std::equal(got.begin(), got.end(), file.begin() + (window - 6))) << source_name(from);
        EXPECT_EQ(dos_cursor_byte(c), file[window + 14]);
        dos_cursor_close(c);
        EXPECT_EQ(dos_tell(f.get()), window + 15) << source_name(from);
        EXPECT_EQ(dos_read_byte(f.get()), file[window + 15]) << source_name(from);
    }
}

}  // namespace

namespace {

// Files opened by name, closed and opened again, read alike each time.
TEST(Stream, FilesOpenedAgainAndAgainReadAlike) {
    const fw::bytes file = numbered_bytes(200000);
    const std::string path = testing::TempDir() + "korvelin_stream_test_" + std::to_string(::getpid()) + ".bin";
    ASSERT_TRUE(fw::save_file(path, file));
    for (int round = 0; round < 3; ++round) {
        dos_stream* a = dos_open_read(path.c_str());
        dos_stream* b = dos_open_read(path.c_str());  // two at once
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
    errno = 0;
    EXPECT_EQ(dos_open_read((path + ".absent").c_str()), nullptr);
    EXPECT_EQ(errno, ENOENT) << "the caller can say why";
    std::remove(path.c_str());
}

// Reads that run into the end of the window: each must give the bytes on
// both sides of the refill, and leave the stream just after them.
TEST(Stream, ReadsAcrossTheWindowsEndTakeBothSides) {
    const fw::bytes file = numbered_bytes(3 * window + 100);
    struct read_case {
        const char* name;
        std::size_t first;  // bytes read as one block from 0, to stand near the window's end
        std::size_t block;  // then a block of this many bytes (0: a word)
    };
    const read_case cases[] = {
        {"word with one byte in the window", window - 1, 0},
        {"word just after the window", window, 0},
        {"block with one byte in the window", window - 1, 7},
        {"block of exactly the rest of the window", window - 300, 300},
        {"block larger than a window, from inside one", 10, 2 * window + 5},
        {"block larger than a window, from its end", window, window + 1},
        {"first block larger than a window", 2 * window + 3, 1},
        {"block to the end of the file and beyond", window + 50, 3 * window},
    };
    for (const read_case& c : cases) {
        test_stream f = file_stream_of(file);
        ASSERT_TRUE(f);
        fw::bytes got(c.first);
        ASSERT_EQ(dos_read_block(got.data(), 1, c.first, f.get()), c.first) << c.name;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin())) << c.name;
        std::size_t at = c.first;
        if (c.block == 0) {
            EXPECT_EQ(dos_read_word(f.get()), file[at] | (file[at + 1] << 8)) << c.name;
            at += 2;
        } else {
            const std::size_t there = std::min(c.block, file.size() - at);
            fw::bytes block(c.block);
            EXPECT_EQ(dos_read_block(block.data(), 1, c.block, f.get()), there) << c.name;
            EXPECT_TRUE(std::equal(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(there),
                                   file.begin() + static_cast<std::ptrdiff_t>(at)))
                << c.name;
            at += there;
        }
        EXPECT_EQ(dos_tell(f.get()), at) << c.name;
        EXPECT_EQ(dos_read_byte(f.get()), at < file.size() ? file[at] : -1) << c.name << ": the byte after";
    }
}

// A seek inside the bytes the stream holds reads them from its window; one
// outside reads the file again. Seen by changing the file under the stream:
// only a read from the file shows the new bytes.
TEST(Stream, SeeksInsideTheWindowReadWhatItHoldsAndOthersReadTheFile) {
    const fw::bytes file = numbered_bytes(3 * window);
    const std::string path = testing::TempDir() + "korvelin_stream_window_" + std::to_string(::getpid()) + ".bin";
    ASSERT_TRUE(fw::save_file(path, file));
    dos_stream* s = dos_open_read(path.c_str());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(dos_seek(s, 100), 0);
    ASSERT_EQ(dos_read_byte(s), file[100]);  // the window now holds [100, 100 + window)
    {
        // Over the same file (the writer's save_file would put a new one in its place).
        std::FILE* out = std::fopen(path.c_str(), "r+b");
        ASSERT_NE(out, nullptr);
        const fw::bytes changed(file.size(), 0xEE);
        ASSERT_EQ(std::fwrite(changed.data(), 1, changed.size(), out), changed.size());
        ASSERT_EQ(std::fclose(out), 0);
    }

    struct seek_case {
        std::uint32_t to;
        bool inside;
    };
    const seek_case cases[] = {
        {100, true}, {5000, true}, {window + 99, true}, {300, true},  // forward and back inside
        {99, false},                                                  // just before the window
    };
    for (const seek_case& c : cases) {
        ASSERT_EQ(dos_seek(s, c.to), 0);
        EXPECT_EQ(dos_read_byte(s), c.inside ? file[c.to] : 0xEE) << "seek to " << c.to;
    }
    // The window holds [99, 99 + window) now, all of it new bytes.
    dos_seek(s, window + 98);
    EXPECT_EQ(dos_read_byte(s), 0xEE);
    dos_close(s);
    std::remove(path.c_str());
}

// The same random walk of seeks and reads over a file and over memory gives
// the same results at every step.
TEST(Stream, FileAndMemoryReadAlike) {
    const fw::bytes file = numbered_bytes(2 * window + 777);
    test_stream m = stream_of(file);
    test_stream f = file_stream_of(file);
    ASSERT_TRUE(m && f);
    std::mt19937 rng(8);
    fw::bytes a(3 * (window + 10)), b(a.size());
    for (int step = 0; step < 4000; ++step) {
        const unsigned op = rng() % 6;
        if (op == 0) {
            // Near the current place, anywhere in the file, or past its end.
            const std::uint32_t here = dos_tell(m.get());
            const std::uint32_t to = rng() % 3 == 0   ? here + rng() % 600 - 300
                                     : rng() % 2 == 0 ? static_cast<std::uint32_t>(rng() % file.size())
                                                      : static_cast<std::uint32_t>(file.size() + rng() % 100);
            ASSERT_EQ(dos_seek(m.get(), to), dos_seek(f.get(), to)) << "step " << step;
        } else if (op == 1) {
            ASSERT_EQ(dos_read_byte(m.get()), dos_read_byte(f.get())) << "step " << step;
        } else if (op == 2) {
            ASSERT_EQ(dos_read_word(m.get()), dos_read_word(f.get())) << "step " << step;
        } else {
            const std::size_t size = 1 + rng() % 3;
            const std::size_t n = op == 5 ? rng() % (window + 10) : rng() % 300;
            const std::size_t got = dos_read_block(a.data(), size, n, m.get());
            ASSERT_EQ(got, dos_read_block(b.data(), size, n, f.get())) << "step " << step;
            ASSERT_TRUE(std::equal(a.begin(), a.begin() + static_cast<std::ptrdiff_t>(got * size), b.begin()))
                << "step " << step;
        }
        ASSERT_EQ(dos_tell(m.get()), dos_tell(f.get())) << "step " << step;
    }
}

// The decoder gives the same frames, and the same results, from a file and
// from memory, also for files cut short anywhere (where the walk seeks past
// the end of the file).
TEST(Stream, DecodingFromFileAndMemoryGivesTheSameFrames) {
    constexpr std::uint16_t w = 9, h = 7;
    fw::flic_file f;
    f.header.frames = 3;
    f.header.width = w;
    f.header.height = h;
    std::vector<std::uint8_t> a(std::size_t{w} * h), b(a.size());
    for (int i = 0; i < w * h; ++i) {
        a[i] = static_cast<std::uint8_t>(i * 5);
        b[i] = static_cast<std::uint8_t>(i % 4 == 0 ? i : i * 5);
    }
    fw::palette pal{};
    for (int i = 0; i < 768; ++i) pal[i] = static_cast<std::uint8_t>(i * 3);
    f.add_frame({fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, pal), true),
                 fw::make_chunk(FLIC_BYTE_RUN, fw::encode_byte_run(a, w, h), true)});
    f.add_frame({fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(a, b, w, h), true)});
    f.add_frame({fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(b, a, w, h), true)});
    f.add_frame({fw::make_chunk(FLIC_FLI_COPY, a, true)});
    const fw::bytes whole = f.build();
    for (std::size_t n = 128; n <= whole.size(); n += 3) {
        const fw::bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
        std::vector<std::vector<std::uint8_t>> seen[2];
        for (source from : both_sources) {
            opened o(cut, 0x11, from);
            ASSERT_TRUE(o.file) << source_name(from);
            ASSERT_EQ(o.open_result, 0);
            auto& out = seen[from == source::file];
            for (int call = 0; call < 6; ++call) {
                const int result = o.next();
                out.push_back(std::vector<std::uint8_t>(o.image->view().begin(), o.image->view().end()));
                out.back().insert(out.back().end(), o.palette->view().begin(), o.palette->view().end());
                out.back().push_back(static_cast<std::uint8_t>(result));
                out.back().push_back(static_cast<std::uint8_t>(flic_state.frame_index));
            }
            ASSERT_EQ(o.guard_damage(), "") << source_name(from) << ", cut to " << n;
        }
        for (std::size_t call = 0; call < seen[0].size(); ++call)
            ASSERT_TRUE(seen[0][call] == seen[1][call]) << "cut to " << n << " bytes, call " << call + 1;
    }
}

// A read that fails (here: the "file" is a folder) says so through the
// stream's error, and every read gives what it gives at the end of a file.
TEST(Stream, AFailedReadKeepsItsErrorAndReadsAsTheEnd) {
    const std::string dir = testing::TempDir();
    dos_stream* s = dos_open_read(dir.c_str());
    if (s == nullptr) GTEST_SKIP() << "this system does not open folders for reading";
    EXPECT_EQ(dos_stream_error(s), 0) << "nothing read yet";
    EXPECT_EQ(dos_read_byte(s), -1);
    EXPECT_EQ(dos_stream_error(s), EISDIR);
    EXPECT_EQ(dos_read_word(s), 0xFFFF);
    fw::bytes dst(3 * window);
    EXPECT_EQ(dos_read_block(dst.data(), 1, 10, s), 0u);
    EXPECT_EQ(dos_read_block(dst.data(), 1, dst.size(), s), 0u) << "a block too large for the window";
    EXPECT_EQ(dos_tell(s), 0u);
    EXPECT_EQ(flic_open(nullptr, nullptr, s), FLIC_BAD_HEADER);
    EXPECT_EQ(dos_stream_error(s), EISDIR);
    dos_close(s);
}

TEST(Stream, MemoryStreamsReadTheCallersBytesInPlace) {
    fw::bytes bytes = numbered_bytes(16);
    dos_stream* s = dos_open_memory(bytes.data(), bytes.size());
    ASSERT_NE(s, nullptr);
    bytes[3] = 0xAB;  // no copy was taken
    dos_seek(s, 3);
    EXPECT_EQ(dos_read_byte(s), 0xAB);
    dos_close(s);
    EXPECT_EQ(bytes[3], 0xAB) << "closing leaves the caller's bytes alone";

    dos_stream* empty = dos_open_memory(nullptr, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(dos_read_byte(empty), -1);
    EXPECT_EQ(dos_read_word(empty), 0xFFFF);
    EXPECT_EQ(dos_seek(empty, 5), 0);
    EXPECT_EQ(dos_tell(empty), 5u);
    EXPECT_EQ(flic_open(nullptr, nullptr, empty), FLIC_BAD_HEADER);
    dos_close(empty);
    dos_close(nullptr);
}

}  // namespace
