// PNG sequences: every frame equals the decoder's display buffer and palette
// buffer after that frame, for fixtures and for the shared corpus.
#include <gtest/gtest.h>
#include <png.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <optional>

#include "tests/export/support.h"
#include "tests/support/corpus.h"
#include "tools/export/export.h"
#include "tools/export/frame_sink.h"

namespace {

using namespace export_test;

// Offset of frame record `index` (0 = the first) found by walking the frame sizes.
std::size_t record_offset(const fw::bytes& file, std::size_t index) {
    // The file header takes the first 128 bytes. A record begins with its own length, lowest byte
    // first, and that length includes the record's header, so adding it lands on the next record.
    // The top byte is widened before the shift, as it could otherwise reach the sign bit of an
    // int.
    std::size_t at = 128;
    for (std::size_t i = 0; i < index; ++i)
        at += file[at] | (file[at + 1] << 8) | (file[at + 2] << 16) | (static_cast<std::size_t>(file[at + 3]) << 24);
    return at;
}

// Must agree with the %04d.png pattern given to the exporter. The buffer holds the longest int
// with its sign, the extension and the final zero: 11 + 4 + 1 = 16.
std::string frame_name(int n) {
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", n);
    return name;
}

// One generated animation and the number of files its export must leave. The fields frames, step
// and palette_every shape the moving block; export_frames is the limit passed to the exporter, and
// when empty the exporter decides where to end.
struct png_case {
    const char* what;
    fw::animation_options file;
    int frames, step, palette_every;
    std::optional<std::uint64_t> export_frames;
    std::optional<std::size_t> cut_in_record;  // the file ends 8 bytes into this record
    int want_files;
};

fw::animation_options anim(fw::variant kind, std::uint16_t w, std::uint16_t h, bool ring = true) {
    fw::animation_options o;
    o.kind = kind;
    o.width = w;
    o.height = h;
    // The two variants count speed in different units, seventieths of a second for FLI and
    // milliseconds for FLC, so 5 is about 71 ms and 40 is 40 ms.
    o.speed = kind == fw::variant::fli ? 5 : 40;
    o.ring_frame = ring;
    return o;
}

TEST(PngExport, FramesEqualTheDecodersBuffers) {
    // With 6 frames and 15 asked for, the export gives two whole passes and then frames 1 to 3.
    // Without a ring frame there is no way back to frame 1, so asking for 20 still gives 6.
    // Records count from 0 in the cut case: index 4 is the fifth record, which leaves 4 whole
    // frames.
    const png_case cases[] = {
        {"FLC 64x48, one loop", anim(fw::variant::flc, 64, 48), 10, 5, 0, {}, {}, 10},
        {"FLI 33x17 with palette rotations", anim(fw::variant::fli, 33, 17), 9, 3, 2, {}, {}, 9},
        {"one pixel", anim(fw::variant::flc, 1, 1), 4, 1, 1, {}, {}, 4},
        {"--frames beyond the loop goes on through the ring frame",
         anim(fw::variant::flc, 40, 30),
         6,
         4,
         3,
         15,
         {},
         15},
        {"--frames fewer than the loop", anim(fw::variant::fli, 40, 30), 6, 4, 0, 2, {}, 2},
        {"no ring frame: ends after the last frame", anim(fw::variant::flc, 40, 30, false), 6, 4, 2, 20, {}, 6},
        {"record 5 cut short: ends at frame 4", anim(fw::variant::flc, 40, 30), 6, 4, 0, {}, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        fw::bytes bytes =
            fw::write_animation(c.file, moving_block(c.file.width, c.file.height, c.frames, c.step, c.palette_every));
        // Eight bytes are less than a record's 16-byte header, so the size can still be read but
        // the record cannot be decoded.
        if (c.cut_in_record) bytes.resize(record_offset(bytes, *c.cut_in_record) + 8);
        const std::string input = dir / "anim.flc";
        write_file(input, bytes);

        korvelin_export::options opts;
        opts.input = input;
        opts.output = dir / "%04d.png";
        opts.frames = c.export_frames;
        ASSERT_NO_THROW(korvelin_export::run(opts));

        // The frames are written beside the input, so the listing holds anim.flc as well.
        // Comparing the whole list catches an extra file as well as a missing one, and digits sort
        // ahead of the letter.
        std::vector<std::string> want_names{"anim.flc"};
        for (int n = 1; n <= c.want_files; ++n) want_names.insert(want_names.end() - 1, frame_name(n));
        std::sort(want_names.begin(), want_names.end());
        ASSERT_EQ(dir.names(), want_names);

        const auto decoded = decode_frames(input, static_cast<std::size_t>(c.want_files));
        ASSERT_EQ(decoded.size(), static_cast<std::size_t>(c.want_files));
        for (int n = 1; n <= c.want_files; ++n) {
            const picture got = read_png(dir / frame_name(n));
            const std::string diff = compare_pictures(got, decoded[static_cast<std::size_t>(n - 1)]);
            EXPECT_EQ(diff, "") << "frame " << n;
        }
        // Past the loop the pictures repeat from frame 1: the ring frame is not a frame of its own.
        if (c.want_files > c.frames) {
            // For 6 frames this compares 0007.png with 0001.png. If the ring frame were exported
            // as a picture of its own, each later frame would be shifted by one.
            const std::string diff =
                compare_pictures(read_png(dir / frame_name(c.frames + 1)), read_png(dir / "0001.png"));
            EXPECT_EQ(diff, "") << "frame " << c.frames + 1 << " against frame 1";
        }
    }
}

TEST(PngExport, FrameCountZeroStillShowsTheFirstRecord) {
    // A header that counts no frame: the first record is shown once, then
    // the second repeats.
    const std::uint16_t w = 4, h = 2;
    // No pixel is 0, so this picture cannot be confused with the black one of the second record.
    const fw::bytes first{1, 2, 3, 4, 5, 6, 7, 8};
    fw::palette colors{};
    // COLOR_256 stores components with all eight bits, so these values must come back exactly.
    for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>(i);
    fw::flic_file f;
    f.header.width = w, f.header.height = h, f.header.frames = 0, f.header.speed = 10;
    f.add_frame({fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, colors), true),
                 fw::make_chunk(FLIC_BYTE_RUN, fw::encode_byte_run(first, w, h), true)});
    // The black chunk sets each pixel to index 0 and leaves the palette alone.
    f.add_frame({fw::make_chunk(FLIC_BLACK, fw::encode_black())});
    struct zero_case {
        std::optional<std::uint64_t> frames;
        int want_files;
    };
    // The default export ends after the first record. With a limit of 3 the second record supplies
    // both frame 2 and frame 3, which is why the loop below expects zeros from frame 2 on.
    for (const zero_case c : {zero_case{{}, 1}, zero_case{3, 3}}) {
        SCOPED_TRACE(c.frames ? "--frames 3" : "default");
        scratch_dir dir;
        const std::string input = dir / "zero.flc";
        write_file(input, f.build());
        korvelin_export::options opts;
        opts.input = input;
        opts.output = dir / "%04d.png";
        opts.frames = c.frames;
        ASSERT_NO_THROW(korvelin_export::run(opts));
        // The one extra name is the input, which lies in the same directory.
        ASSERT_EQ(dir.names().size(), static_cast<std::size_t>(c.want_files + 1));
        const picture frame1 = read_png(dir / "0001.png");
        EXPECT_EQ(frame1.pixels, first) << "frame 1";
        EXPECT_EQ(frame1.colors, colors) << "frame 1 palette";
        for (int n = 2; n <= c.want_files; ++n)
            EXPECT_EQ(read_png(dir / frame_name(n)).pixels, fw::bytes(static_cast<std::size_t>(w) * h, 0))
                << "frame " << n;
    }
}

// The exporter learns how many frames decode and whether the file loops
// from the record headers alone; each of these record walks must give what
// the decoder gives when it decodes them.
TEST(PngExport, RecordWalksEndWhereTheDecoderEnds) {
    const std::uint16_t w = 8, h = 4;
    // Describes a file whose record headers may be false in one respect. The pictures themselves
    // are sound, so what ends or repeats the walk is the magic, the size or the header's count.
    struct walk_case {
        const char* what;
        std::uint16_t header_frames;
        int records;                                    // each a whole picture of its own number
        int broken_magic;                               // this record's magic is not the frame magic (0: none)
        std::optional<std::uint32_t> size_of_record_2;  // declared instead of the record's length
        bool record_3_back_to_1;                        // record 3's size wraps round to the first record
        bool want_loop;
    };
    // In these rows a loop means that frames never run out. A record of size 0 does not move the
    // walk forward, so the same record is decoded each time, while a broken ring frame leaves just
    // the three frames before it.
    const walk_case cases[] = {
        {"three frames and a ring frame", 3, 4, 0, {}, false, true},
        {"the ring frame's magic is broken", 3, 4, 4, {}, false, false},
        {"frame 2's magic is broken", 3, 4, 2, {}, false, false},
        {"the header counts more frames than there are", 5, 3, 0, {}, false, false},
        {"a record of size 0 is read again and again", 3, 3, 0, 0, false, true},
        {"a size past the end of the file", 3, 4, 0, 0xFFFF0000u, false, false},
        {"a size that wraps round to the first record", 3, 3, 0, {}, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fw::flic_file f;
        f.header.width = w, f.header.height = h, f.header.frames = c.header_frames, f.header.speed = 10;
        fw::palette colors{};
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>(i * 7);
        for (int r = 1; r <= c.records; ++r) {
            // The whole picture has the record's number as its colour index, so a wrong frame
            // shows which record it came from.
            const fw::bytes image(std::size_t{w} * h, static_cast<std::uint8_t>(r));
            std::vector<fw::bytes> chunks;
            // Only the first record carries a palette; the later ones keep what it set.
            if (r == 1)
                chunks.push_back(fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, colors), true));
            chunks.push_back(fw::make_chunk(FLIC_BYTE_RUN, fw::encode_byte_run(image, w, h), true));
            fw::bytes body;
            for (const auto& chunk : chunks) body.insert(body.end(), chunk.begin(), chunk.end());
            // The frame header is filled in by hand here, since the form of add_frame that takes
            // just chunks leaves no place to give a false magic or size.
            fw::frame_fields fields;
            fields.chunk_count = static_cast<std::uint16_t>(chunks.size());
            if (r == c.broken_magic) fields.magic = 0x1234;
            if (r == 2 && c.size_of_record_2) fields.size = *c.size_of_record_2;
            // The distance back to the first record is negative and wraps in 32 bits. If record 1
            // were at 128 and this one at 300, the size would be 4294967124, and adding it to 300
            // in 32 bits gives 128 again. The body must still end before this record, so the size
            // is worked out ahead of add_frame.
            if (r == 3 && c.record_3_back_to_1)
                fields.size = f.frame_offsets[0] - (FLIC_HEADER_SIZE + static_cast<std::uint32_t>(f.body.size()));
            f.add_frame(fields, body);
        }
        scratch_dir dir;
        const std::string input = dir / "walk.flc";
        write_file(input, f.build());

        // More than the largest frame count in the table, which is 5, so a walk that reaches 9
        // must be repeating records.
        const std::size_t asked = 9;
        const auto decoded = decode_frames(input, asked);
        ASSERT_FALSE(decoded.empty());
        // Checks the fixture before the exporter: if the decoder itself did not loop or end as the
        // row says, the comparisons below would prove something else.
        EXPECT_EQ(decoded.size() == asked, c.want_loop) << "the fixture decodes " << decoded.size() << " frames";
        korvelin_export::options opts;
        opts.input = input;
        opts.output = dir / "%04d.png";
        opts.frames = asked;
        ASSERT_NO_THROW(korvelin_export::run(opts));
        // Counted before the GIF is written, which would add one more name to the directory.
        ASSERT_EQ(dir.names().size(), decoded.size() + 1);
        for (std::size_t n = 1; n <= decoded.size(); ++n)
            EXPECT_EQ(compare_pictures(read_png(dir / frame_name(static_cast<int>(n))), decoded[n - 1]), "")
                << "frame " << n;

        // A GIF states outright whether it loops, so it shows the exporter's verdict on the file
        // directly. The limit is cleared so that the exporter picks the length from the record
        // headers.
        opts.output = dir / "walk.gif";
        opts.frames.reset();
        ASSERT_NO_THROW(korvelin_export::run(opts));
        EXPECT_EQ(read_gif(dir / "walk.gif").has_loop_extension, c.want_loop);
    }
}

TEST(PngExport, CorpusFramesEqualTheirReferences) {
    const fs::path corpus = KORVELIN_CORPUS_DIR;
    if (!fs::exists(corpus / "refs")) KORVELIN_SKIP_WITHOUT_CORPUS("no corpus at " << corpus << "; nothing compared");
    const std::vector<fs::path> manifests = corpus_manifests(corpus);
    ASSERT_FALSE(manifests.empty()) << "corpus at " << corpus << " holds no manifest";
    for (const auto& m : manifests) {
        std::ifstream in(m);
        const auto manifest = nlohmann::json::parse(in);
        const std::string name = m.parent_path().filename().string();
        SCOPED_TRACE(name);
        const int frames = manifest.at("frames").get<int>();
        // Zero, the value when the manifest has no such key, asks for an exact palette match.
        const int low_bits = manifest.value("palette_low_bits_ignored", 0);
        scratch_dir dir;
        korvelin_export::options opts;
        opts.input = (corpus / manifest.at("input").get<std::string>()).string();
        opts.output = dir / "%04d.png";
        ASSERT_NO_THROW(korvelin_export::run(opts));
        // No extra name is counted here, because the input stays in the corpus and the directory
        // holds only the exported frames.
        ASSERT_EQ(dir.names().size(), static_cast<std::size_t>(frames));
        for (int n = 1; n <= frames; ++n) {
            const picture want = read_png((m.parent_path() / "ref" / frame_name(n)).string());
            const std::string diff = compare_pictures(read_png(dir / frame_name(n)), want, low_bits);
            // Stops at the first difference, since later frames build on earlier ones and would
            // mostly repeat the same failure.
            ASSERT_EQ(diff, "") << name << " frame " << n;
        }
    }
}

}  // namespace

namespace {

// The tRNS chunk of an indexed PNG as alpha per entry (255 past its end); empty without one.
std::vector<int> png_alpha(const std::string& path) {
    std::vector<int> out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return out;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here with a nonzero value. The block is then skipped
    // and the cleanup below still releases the reader and closes the file.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_bytep alpha = nullptr;
        int count = 0;
        if (png_get_tRNS(png, info, &alpha, &count, nullptr) != 0) {
            // A tRNS chunk may be shorter than the palette, and entries past its end are opaque.
            // Filling with 255 first gives the caller 256 values whatever the length: a chunk that
            // stops after entry 77 leaves 78 to 255 opaque.
            out.assign(256, 255);
            for (int i = 0; i < count; ++i) out[static_cast<std::size_t>(i)] = alpha[i];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return out;
}

// Bands of rows that only runs code well (runs of one colour among noise)
// next to bands that repeat a pattern from further back, at a size of each
// compression setting: every picture comes back as it went in, whichever
// coding each band was given.
TEST(PngSink, PicturesMixingRunsAndRepeatsComeBackExactly) {
    struct mix_case {
        const char* what;
        int width, height;
        int band_rows;  // rows of each kind in turn; 0: all one kind (noise)
    };
    const mix_case cases[] = {
        {"640x480, bands of 40 rows", 640, 480, 40}, {"640x480, bands of 3 rows", 640, 480, 3},
        {"320x200, bands of 50 rows", 320, 200, 50}, {"97x61, noise only", 97, 61, 0},
        {"2000x70, bands of 7 rows", 2000, 70, 7},
    };
    // The seed is fixed, so each run of the test draws the same pictures and a failure can be
    // repeated.
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the result is taken from
        // higher up.
        return static_cast<std::uint8_t>(seed >> 16);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto w = static_cast<std::size_t>(c.width), h = static_cast<std::size_t>(c.height);
        std::vector<std::uint8_t> pixels(w * h);
        for (std::size_t y = 0; y < h; ++y) {
            // Even bands hold runs and noise, odd bands the repeating pattern. Zero rows per band
            // means noise bands throughout, and testing for it first also keeps the division from
            // seeing a zero.
            const bool runs = c.band_rows == 0 || (y / static_cast<std::size_t>(c.band_rows)) % 2 == 0;
            std::size_t x = 0;
            while (x < w) {
                // Runs are 4 to 19 pixels long and are cut at the end of the row. About one in
                // four is noise, where each pixel is drawn anew instead of taking the run's
                // colour.
                const std::size_t run = 4 + random() % 16;
                const std::uint8_t colour = random();
                const bool noisy = random() % 4 == 0;
                // The pattern depends on position alone: at x 45, y 3 it is 46 from the exclusive
                // or, plus 1 for the second 40-pixel block, so 47. That added 0 or 1 keeps
                // neighbouring blocks from being plain copies.
                for (std::size_t i = 0; i < run && x < w; ++i, ++x)
                    pixels[y * w + x] = runs ? (noisy ? random() : colour)
                                             : static_cast<std::uint8_t>(((x ^ y) & 0x3F) + (x / 40 + y / 30) % 2);
            }
        }
        palette colors{};
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>(255 - i);
        scratch_dir dir;
        const auto pattern = korvelin_export::parse_pattern(dir / "%d.png");
        ASSERT_TRUE(pattern.has_value());
        // The same picture goes through with one thread and with three, as the files must not
        // depend on how the work is shared. The second round overwrites the files of the first.
        for (const unsigned threads : {1u, 3u}) {
            korvelin_export::sink_options options;
            options.threads = threads;
            {
                auto sink = korvelin_export::make_png_sink(*pattern, c.width, c.height, options, {});
                for (int frame = 0; frame < 3; ++frame) sink->add(pixels.data(), colors.data(), 0);
                // The sink must be finished, and its scope left, before the files are read back.
                sink->finish();
            }
            for (int frame = 1; frame <= 3; ++frame) {
                const picture back = read_png(dir / (std::to_string(frame) + ".png"));
                EXPECT_EQ(back.width, c.width);
                EXPECT_EQ(back.pixels, pixels) << threads << " threads, frame " << frame;
                EXPECT_EQ(back.colors, colors);
            }
        }
    }
}

TEST(PngSink, TransparentIndexIsTheOneEntryOfAlphaZero) {
    // -1 stands for no transparency; 0 and 255 are the two ends of the palette, where an error of
    // one in the length of the tRNS chunk would show.
    for (const int transparent : {-1, 0, 77, 255}) {
        SCOPED_TRACE(transparent);
        scratch_dir dir;
        korvelin_export::sink_options options;
        options.transparent = transparent;
        const auto pattern = korvelin_export::parse_pattern(dir / "%d.png");
        ASSERT_TRUE(pattern.has_value());
        std::vector<std::uint8_t> pixels(std::size_t{12} * 5);
        // As 37 is odd, the 60 pixels all have different values modulo 256, so a misplaced pixel
        // cannot go unnoticed.
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 37);
        palette colors{};
        for (std::size_t i = 0; i < colors.size(); ++i) colors[i] = static_cast<std::uint8_t>(i);
        {
            auto sink = korvelin_export::make_png_sink(*pattern, 12, 5, options, {});
            sink->add(pixels.data(), colors.data(), 0);
            sink->finish();
        }
        const picture back = read_png(dir / "1.png");
        // Transparency lives only in the alpha table: the indices and the colours, that of the
        // transparent entry included, must come back unchanged.
        EXPECT_EQ(back.pixels, pixels);
        EXPECT_EQ(back.colors, colors);
        const std::vector<int> alpha = png_alpha(dir / "1.png");
        // An empty list means that the file has no tRNS chunk at all, which is not the same as one
        // with each entry opaque.
        if (transparent < 0) {
            EXPECT_TRUE(alpha.empty()) << "no tRNS chunk";
            continue;
        }
        ASSERT_EQ(alpha.size(), 256u);
        for (int i = 0; i < 256; ++i) EXPECT_EQ(alpha[static_cast<std::size_t>(i)], i == transparent ? 0 : 255) << i;
    }
}

}  // namespace
