// The demo animation as written: the chunks it is made of, and that the
// decoder plays it back as drawn, looping through its ring frame to the
// first image without a seam.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dos/dos.h"
#include "flic/flic.h"
#include "tools/demo/demo.h"

namespace {

// What tells the two formats of the same demo apart; both tests go through the whole table.
struct variant_case {
    const char* name;
    flicwriter::variant kind;
    std::uint16_t magic;
    std::uint32_t speed;
    std::uint16_t colour_chunk;
    std::uint16_t delta_chunk;
};

const variant_case variants[] = {
    {"FLC", flicwriter::variant::flc, FLIC_MAGIC_FLC, 40, FLIC_COLOR_256, FLIC_DELTA_FLC},
    {"FLI", flicwriter::variant::fli, FLIC_MAGIC_FLI, 1, FLIC_COLOR_64, FLIC_DELTA_FLI},
};

// The chunk types of each frame record, in file order.
std::vector<std::vector<std::uint16_t>> chunk_types(const flicwriter::bytes& file) {
    std::vector<std::vector<std::uint16_t>> frames;
    const flic_header h = flic_parse_header(file.data());
    // An FLC header says where its first frame is, since other chunks may come before it. For an
    // FLI the frames are taken to start right after the file header.
    std::size_t at = h.magic == FLIC_MAGIC_FLC ? h.first_frame : FLIC_HEADER_SIZE;
    while (at + 16 <= file.size()) {
        const frame_header f = flic_parse_frame_header(&file[at]);
        // A record that is damaged or runs past the end stops the walk, and the caller notices by
        // the number of frames. The lower limit of 16 also keeps the loop moving: a size of 0
        // would read the same record for ever.
        if (f.magic != FLIC_FRAME_MAGIC || f.size < 16 || at + f.size > file.size()) break;
        std::vector<std::uint16_t> types;
        std::size_t c = at + 16;
        // Two limits hold here, the count in the frame header and the end of the frame, so a count
        // that is too high cannot lead into the next frame.
        for (int i = 0; i < f.chunk_count && c + 6 <= at + f.size; ++i) {
            const chunk_header ch = flic_parse_chunk_header(&file[c]);
            types.push_back(ch.type);
            // The type is already recorded at this point. A size below the 6-byte chunk header
            // would not lead to a next chunk, so the rest of the frame is given up.
            if (ch.size < 6) break;
            c += ch.size;
        }
        frames.push_back(types);
        // The next frame is found by the frame's own size, even when its chunks were not all read.
        at += f.size;
    }
    return frames;
}

bool contains(const std::vector<std::uint16_t>& v, std::uint16_t t) {
    for (std::uint16_t x : v) {
        if (x == t) return true;
    }
    return false;
}

TEST(Demo, IsAByteRunFrameThenDeltasThenARingFrame) {
    for (const variant_case& v : variants) {
        const flicwriter::bytes file = demo_file(v.kind);
        ASSERT_GE(file.size(), FLIC_HEADER_SIZE) << v.name;
        const flic_header h = flic_parse_header(file.data());
        EXPECT_EQ(h.magic, v.magic) << v.name << ": magic";
        EXPECT_EQ(h.width, demo_width) << v.name << ": width";
        EXPECT_EQ(h.height, demo_height) << v.name << ": height";
        // Only the low 16 bits of the speed field are compared.
        EXPECT_EQ(h.speed & 0xFFFF, v.speed) << v.name << ": speed";
        EXPECT_EQ(h.frames, demo_frames) << v.name << ": frame count";
        const auto frames = chunk_types(file);
        // One record more than the header counts, for the ring frame. This has to stop the test on
        // failure, because frames[0] is read next.
        ASSERT_EQ(frames.size(), static_cast<std::size_t>(demo_frames) + 1)
            << v.name << ": frame records, ring frame included";
        // An exact match: the colours come first, then the full image, and nothing else.
        EXPECT_EQ(frames[0], (std::vector<std::uint16_t>{v.colour_chunk, FLIC_BYTE_RUN})) << v.name << ": first frame";
        // Runs through the ring frame too, which must be a delta from the last picture back to the
        // first. Other chunks beside these two are allowed.
        for (std::size_t i = 1; i < frames.size(); ++i) {
            EXPECT_TRUE(contains(frames[i], v.delta_chunk)) << v.name << ": frame " << i + 1 << " has no delta chunk";
            EXPECT_TRUE(contains(frames[i], v.colour_chunk)) << v.name << ": frame " << i + 1 << " changes no colour";
        }
    }
}

TEST(Demo, PlaysBackAsDrawnAndLoopsToTheFirstImage) {
    for (const variant_case& v : variants) {
        flicwriter::bytes file = demo_file(v.kind);
        dos_stream* f = dos_open_memory(file.data(), file.size());
        ASSERT_NE(f, nullptr);
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(demo_width) * demo_height);
        std::vector<std::uint8_t> palette(768);
        // The decoder keeps its state in this one global, so what the previous variant left behind
        // is cleared before opening.
        flic_state = {};
        ASSERT_EQ(flic_open(nullptr, palette.data(), f), 0) << v.name;
        // The palette is handed over in flic_open, the picture buffer through the state; it is set
        // after opening and before the first frame is decoded.
        flic_state.buffer = buffer.data();
        // One loop and the ring frame: frame 1 again at the end.
        for (int shown = 0; shown <= demo_frames; ++shown) {
            ASSERT_EQ(flic_next_frame(), 0) << v.name << ": frame " << shown + 1;
            // The last round has shown == demo_frames, which the remainder turns into picture 0:
            // the ring frame must give the first image again.
            const flicwriter::animation_frame want = demo_frame(shown % demo_frames);
            // Ends as the index of the first wrong pixel, or as the buffer's size when all agree.
            // In the message the remainder by the width gives x and the quotient y.
            std::size_t bad = 0;
            while (bad < buffer.size() && buffer[bad] == want.image[bad]) ++bad;
            ASSERT_EQ(bad, buffer.size()) << v.name << ": shown frame " << shown + 1 << ", pixel (" << bad % demo_width
                                          << ", " << bad / demo_width << ")";
            for (std::size_t i = 0; i < 768; ++i) {
                // FLI keeps 6 bits of each component.
                ASSERT_EQ(palette[i] >> 2, want.colors[i] >> 2)
                    << v.name << ": shown frame " << shown + 1 << ", colour " << i / 3 << " component " << i % 3;
            }
        }
        dos_close(f);
    }
}

TEST(Demo, NeverStandsStill) {
    // Each frame moves something and turns the colours, the last into the first too.
    for (int t = 0; t < demo_frames; ++t) {
        // Pictures are compared as drawn, without writing a file, so a standstill here lies in the
        // drawing and not in the encoder.
        const flicwriter::animation_frame a = demo_frame(t);
        const flicwriter::animation_frame b = demo_frame(t + 1);
        EXPECT_NE(a.image, b.image) << "frames " << t + 1 << " and " << (t + 1) % demo_frames + 1 << " look alike";
        EXPECT_NE(a.colors, b.colors) << "frames " << t + 1 << " and " << (t + 1) % demo_frames + 1
                                      << " have the same palette";
    }
}

}  // namespace
