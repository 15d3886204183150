// The FLIC writer's files, played back by the decoder: every frame's image
// and palette as written, the ring frame back to frame 1.
#include <gtest/gtest.h>

#include <random>

#include "tests/flic/support.h"
#include "tests/support/case_name.h"

using namespace flic_test;

namespace {

// One animation to write and play back. The file format and the kind of delta chunk are separate
// fields, so the table can pair them freely, as in an FLI with word deltas.
struct animation_case {
    const char* name;
    fw::variant kind;
    fw::delta_kind delta;
    std::uint16_t width, height;
    int frames;
};

void PrintTo(const animation_case& c, std::ostream* os) { *os << c.name; }

// Frames that exercise every packet kind: a noisy background with flat
// areas, a block that moves and changes colour, scattered single pixels, and
// now and then a whole new image or an unchanged frame.
std::vector<fw::animation_frame> make_frames(const animation_case& c) {
    // The seed is fixed and the standard defines the sequence std::mt19937 gives, so a failing
    // frame number stands for the same image in every run.
    std::mt19937 rng(1234);
    const std::size_t w = c.width, h = c.height;
    std::vector<fw::animation_frame> frames;
    fw::animation_frame f;
    f.image.resize(w * h);
    // Of every 21 pixels the first 7 are noise and the other 14 take i / 50, which changes only
    // once in 50 pixels: pixels 0 to 6 are random, 7 to 20 are 0, and 21 to 27 are random again.
    for (std::size_t i = 0; i < f.image.size(); ++i)
        f.image[i] = static_cast<std::uint8_t>((i / 7) % 3 == 0 ? rng() : (i / 50) % 256);
    for (int i = 0; i < 768; ++i) f.colors[i] = static_cast<std::uint8_t>(rng());
    for (int n = 0; n < c.frames; ++n) {
        if (n > 0) {
            // Of 12 frames, n = 4 and 9 get a whole new image while n = 3 and 8 keep the old one.
            // The palette has its own cycle of three, so n = 3 still changes colours and n = 8
            // changes nothing at all.
            if (n % 5 == 4) {
                for (auto& p : f.image) p = static_cast<std::uint8_t>(rng());
            } else if (n % 5 != 3) {  // every fifth frame repeats the one before
                // The block moves 3 right and 2 down a frame and wraps round by the remainder: n =
                // 1 puts it at (3, 2) of a 320x200 image. The loops below clip it at the right and
                // bottom edges, which the tiny images need.
                const std::size_t bx = (static_cast<std::size_t>(n) * 3) % (w ? w : 1),
                                  by = (static_cast<std::size_t>(n) * 2) % (h ? h : 1);
                for (std::size_t y = by; y < std::min(h, by + 9); ++y)
                    for (std::size_t x = bx; x < std::min(w, bx + 13); ++x)
                        f.image[y * w + x] = static_cast<std::uint8_t>(n);
                for (int k = 0; k < 20 && !f.image.empty(); ++k)
                    f.image[rng() % f.image.size()] = static_cast<std::uint8_t>(rng());
            }
            if (n % 3 == 0) {
                for (int k = 0; k < 5; ++k) f.colors[rng() % 768] = static_cast<std::uint8_t>(rng());
            }
            // Bit 7 is among the six bits an FLI palette keeps, so the change shows in both
            // formats. Index 767 is the last component of entry 255, the far end of the palette.
            if (n == 6) f.colors[767] ^= 0x80;  // the last entry alone
        }
        // The list gets a copy and `f` carries on, so each frame builds on the one before.
        frames.push_back(f);
    }
    return frames;
}

// Returns an empty string when the palettes agree, otherwise the first component that differs;
// index 5 is reported as entry 1 component 2. With `six_bit` the wanted value loses its low two
// bits, so 0x43 must come back as 0x40.
std::string compare_palette(const std::uint8_t* got, const fw::palette& want, bool six_bit) {
    for (int i = 0; i < 768; ++i) {
        const std::uint8_t w = six_bit ? static_cast<std::uint8_t>(want[i] & 0xFC) : want[i];
        if (got[i] != w)
            return "palette entry " + std::to_string(i / 3) + " component " + std::to_string(i % 3) + ": got " +
                   std::to_string(got[i]) + ", want " + std::to_string(w);
    }
    return {};
}

class WriterRoundTrip : public testing::TestWithParam<animation_case> {};

TEST_P(WriterRoundTrip, DecodesEveryFrameAsWritten) {
    const animation_case& c = GetParam();
    const std::vector<fw::animation_frame> frames = make_frames(c);
    fw::animation_options o;
    o.width = c.width;
    o.height = c.height;
    o.kind = c.kind;
    o.delta = c.delta;
    o.speed = 5;
    const fw::bytes file = fw::write_animation(o, frames);
    opened d(file);
    ASSERT_EQ(d.open_result, 0);
    ASSERT_EQ(flic_state.frames, c.frames);
    // The file format alone decides how exact the palette is: an FLI written with word deltas
    // still comes back with six bits a component.
    const bool six_bit = c.kind == fw::variant::fli;
    // Twice through: frames 1..N, then (after the ring frame) 1..N again.
    for (int pass = 0; pass < 2; ++pass) {
        // The second pass starts at n = 1 because the ring frame has already shown frames[0]
        // again. Twelve frames thus take 12 calls, one for the ring frame and 11 more; with a
        // single frame the second pass is empty.
        for (int n = pass; n < c.frames; ++n) {
            ASSERT_EQ(d.next(), 0) << "pass " << pass + 1 << " frame " << n + 1;
            ASSERT_EQ(first_difference(d.image->view(), frames[n].image, c.width), "") << "frame " << n + 1;
            ASSERT_EQ(compare_palette(d.palette->data(), frames[n].colors, six_bit), "") << "frame " << n + 1;
        }
        if (pass == 0) {
            ASSERT_EQ(d.next(), 0) << "ring frame";
            ASSERT_EQ(first_difference(d.image->view(), frames[0].image, c.width), "") << "after the ring frame";
            ASSERT_EQ(compare_palette(d.palette->data(), frames[0].colors, six_bit), "") << "after the ring frame";
        }
    }
    EXPECT_EQ(d.guard_damage(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Table, WriterRoundTrip,
    testing::Values(animation_case{"fli", fw::variant::fli, fw::delta_kind::automatic, 320, 200, 12},
                    animation_case{"flc", fw::variant::flc, fw::delta_kind::automatic, 320, 200, 12},
                    animation_case{"flc odd size", fw::variant::flc, fw::delta_kind::automatic, 317, 203, 12},
                    animation_case{"flc with byte deltas", fw::variant::flc, fw::delta_kind::delta_fli, 101, 77, 12},
                    animation_case{"fli with word deltas", fw::variant::fli, fw::delta_kind::delta_flc, 64, 48, 12},
                    animation_case{"one pixel", fw::variant::flc, fw::delta_kind::automatic, 1, 1, 8},
                    animation_case{"3x2", fw::variant::fli, fw::delta_kind::automatic, 3, 2, 8},
                    animation_case{"wide rows, fli", fw::variant::fli, fw::delta_kind::automatic, 1500, 3, 8},
                    animation_case{"wide rows, flc", fw::variant::flc, fw::delta_kind::automatic, 1501, 3, 8},
                    animation_case{"one frame", fw::variant::flc, fw::delta_kind::automatic, 16, 16, 1}),
    test_support::case_name());

// Deltas whose rows need many packets or long skips, decoded over the
// previous image.
struct delta_case {
    const char* name;
    std::uint16_t width;
    int change_every;  // a changed pixel every so many
    // An index into the whole image, not into a row: the changes run on from row 0 into row 1
    // without starting afresh.
    std::size_t first_change;
    // Reaches encode_delta_fli only; the other two encoders take no such choice.
    bool empty_packets;
};

void PrintTo(const delta_case& c, std::ostream* os) { *os << c.name; }

class DeltaEncoders : public testing::TestWithParam<delta_case> {};

TEST_P(DeltaEncoders, DecodeToTheNextImage) {
    const delta_case& c = GetParam();
    const std::uint16_t h = 2;
    std::vector<std::uint8_t> prev(std::size_t{c.width} * h), next;
    // The old image holds 0 to 6 and the changed pixels get 200 to 212, so a changed pixel can
    // never happen to equal the old one.
    for (std::size_t i = 0; i < prev.size(); ++i) prev[i] = static_cast<std::uint8_t>(i % 7);
    next = prev;
    // A step of 257 leaves 256 unchanged pixels between two changes, and a step of 3 over rows of
    // 2000 changes 667 pixels in each. The step of 100000 is larger than the image, so only the
    // first change is made.
    for (std::size_t i = c.first_change; i < next.size(); i += static_cast<std::size_t>(c.change_every))
        next[i] = static_cast<std::uint8_t>(200 + i % 13);
    for (std::uint16_t type : {FLIC_DELTA_FLI, FLIC_DELTA_FLC}) {
        const auto body = type == FLIC_DELTA_FLI ? fw::encode_delta_fli(prev, next, c.width, h, c.empty_packets)
                                                 : fw::encode_delta_flc(prev, next, c.width, h);
        // An empty result means that the images are equal. Each row of the table changes at least
        // one pixel, so there must be a body, and it is dereferenced next.
        ASSERT_TRUE(body.has_value()) << c.name;
        const chunk_result r = run_chunk(c.width, h, type, *body, prev);
        EXPECT_EQ(r.damage, "");
        EXPECT_EQ(first_difference(r.image, next, c.width), "")
            << c.name << (type == FLIC_DELTA_FLI ? " (DELTA_FLI)" : " (DELTA_FLC)");
    }
    // A byte run codes the whole image, so it is decoded without the previous one that the deltas
    // need.
    const chunk_result full = run_chunk(c.width, h, FLIC_BYTE_RUN, fw::encode_byte_run(next, c.width, h));
    EXPECT_EQ(first_difference(full.image, next, c.width), "") << c.name << " (BYTE_RUN)";
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeltaEncoders,
    testing::Values(delta_case{"one change after a long gap", 2000, 100000, 1700, false},
                    delta_case{"one change after a long gap, empty packets", 2000, 100000, 1700, true},
                    delta_case{"changes every third pixel need over 255 packets", 2000, 3, 0, false},
                    delta_case{"gaps of 256 pixels", 3000, 257, 1, false},
                    delta_case{"gaps of 256 pixels, empty packets", 3000, 257, 1, true},
                    delta_case{"every pixel", 999, 1, 0, false},
                    delta_case{"a change every fifth pixel of rows longer than 4096", 5000, 5, 2, false},
                    delta_case{"a change every second pixel, empty packets", 700, 2, 1, true}),
    test_support::case_name());

TEST(Encoders, EqualImagesAndPalettesNeedNoChunk) {
    const std::vector<std::uint8_t> img(12, 3);
    EXPECT_FALSE(fw::encode_delta_fli(img, img, 4, 3));
    EXPECT_FALSE(fw::encode_delta_flc(img, img, 4, 3));
    fw::palette p{};
    p[5] = 0x41;
    fw::palette q = p;
    // 0x41 and 0x42 both give 16 when shifted right by two, so the 64-level chunk has nothing to
    // say while the 256-level chunk must record the change.
    q[5] = 0x42;  // the same 6-bit component
    EXPECT_FALSE(fw::encode_colors(FLIC_COLOR_256, p, &p));
    EXPECT_FALSE(fw::encode_colors(FLIC_COLOR_64, q, &p));
    EXPECT_TRUE(fw::encode_colors(FLIC_COLOR_256, q, &p));
}

TEST(Encoders, WrongImageSizeIsAnError) {
    // One pixel short of the 12 that 4x3 needs.
    const std::vector<std::uint8_t> img(11, 3);
    EXPECT_THROW(fw::encode_byte_run(img, 4, 3), std::invalid_argument);
    fw::animation_options o;
    o.width = 4;
    o.height = 3;
    EXPECT_THROW(fw::write_animation(o, {fw::animation_frame{img, {}}}), std::invalid_argument);
}

TEST(Raw, BuilderComputesTheHeaderOffsetsAndKeepsWhatIsSet) {
    fw::flic_file f;
    f.header.frames = 2;
    f.add_raw(fw::make_chunk(0xF100, payload(1, 2, 3, 4)));  // a prefix chunk before the first frame
    const std::uint32_t first = f.add_frame({});
    const std::uint32_t second = f.add_frame({});
    const fw::bytes b = f.build();
    const flic_header h = flic_parse_header(b.data());
    EXPECT_EQ(h.size, b.size());
    EXPECT_EQ(h.first_frame, first);
    EXPECT_EQ(h.second_frame, second);
    // The 128-byte file header is followed by the prefix chunk, which is 6 bytes of chunk header
    // and 4 of payload, so the first frame starts at 138.
    EXPECT_EQ(first, 128u + 10u);
    f.header.size = 7;
    // Zero counts as a value that was set: the builder must keep it and not put the computed 138
    // in its place.
    f.header.first_frame = 0;
    // The argument cuts the file to 100 bytes, while the size field still says the 7 set above.
    const fw::bytes c = f.build(100);
    EXPECT_EQ(c.size(), 100u);
    EXPECT_EQ(flic_parse_header(c.data()).size, 7u);
    EXPECT_EQ(flic_parse_header(c.data()).first_frame, 0u);
}

}  // namespace
