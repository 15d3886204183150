// Writes one harness's seed files into a folder.
//   fuzz_seeds HARNESS FOLDER
// flic: small animations of every kind the writer makes, and fixtures of
// every chunk type and of the readings that matter (empty packets, rows
// counted short, cut files). player: those, and animations of sizes no page
// holds. export: frames as fuzz_export.cpp reads them. vga: the port
// operations of the Mode X module's mode sets, flips, palette loads and
// split screens, as the adapter traced them, in fuzz/vga_ops.h's form.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/vga_ops.h"
#include "modex/modex.h"
#include "tools/flicwriter/flic_writer.h"
#include "vga/vga.h"

namespace fw = flicwriter;

namespace {

// Each picture is drawn over the one before, since f is declared outside the loop and copied into
// the list. Pixels that a frame doesn't touch keep their earlier value, so neighbouring frames
// share much of their content and a delta encoder has both runs to skip and changes to store. n
// may be at most 256, as k * 3 indexes the 768 palette bytes.
std::vector<fw::animation_frame> frames_of(std::uint16_t w, std::uint16_t h, int n) {
    std::vector<fw::animation_frame> frames;
    fw::animation_frame f;
    f.image.assign(std::size_t{w} * h, 0);
    for (int i = 0; i < 768; ++i) f.colors[i] = static_cast<std::uint8_t>(i * 7);
    for (int k = 0; k < n; ++k) {
        for (std::size_t y = 0; y < h; ++y)
            for (std::size_t x = 0; x < w; ++x)
                if ((x + y + k) % 5 == 0 || (x / 4 + k) % 7 == 0)
                    f.image[y * w + x] = static_cast<std::uint8_t>(x * y + k);
        // Odd frames flip bits in the first component of entry k, and the change stays for later
        // frames. Frame 1 turns colors[3] from 21 into 64; frame 2 then repeats frame 1's palette,
        // so both changed and unchanged palettes occur.
        if (k % 2 == 1) f.colors[k * 3] ^= 0x55;
        frames.push_back(f);
    }
    return frames;
}

fw::bytes animation(fw::variant v, fw::delta_kind d, std::uint16_t w, std::uint16_t h, int n) {
    fw::animation_options o;
    o.width = w;
    o.height = h;
    o.kind = v;
    o.delta = d;
    return fw::write_animation(o, frames_of(w, h, n));
}

// Two frame records are written though the header counts one: the second, empty one stands for the
// ring frame that a FLIC file carries after its counted frames.
fw::bytes one_frame(std::uint16_t w, std::uint16_t h, std::vector<fw::bytes> chunks) {
    fw::flic_file f;
    f.header.frames = 1;
    f.header.width = w;
    f.header.height = h;
    f.add_frame(chunks);
    f.add_frame({});
    return f.build();
}

using seed_list = std::vector<std::pair<std::string, fw::bytes>>;

seed_list flic_seeds() {
    seed_list seeds;
    seeds.emplace_back("anim.fli", animation(fw::variant::fli, fw::delta_kind::automatic, 32, 20, 6));
    seeds.emplace_back("anim.flc", animation(fw::variant::flc, fw::delta_kind::automatic, 32, 20, 6));
    // 17 pixels make eight pairs and one left over, so a row can't be covered by the two-pixel
    // units of the FLC word delta alone.
    seeds.emplace_back("odd.flc", animation(fw::variant::flc, fw::delta_kind::automatic, 17, 9, 5));
    // The byte-wise FLI delta inside an FLC file, again with an odd width.
    seeds.emplace_back("bytedelta.flc", animation(fw::variant::flc, fw::delta_kind::delta_fli, 13, 7, 5));
    // The single pixel is 0 in all three frames, because neither drawing condition holds at x = y
    // = 0 for k = 1 or 2. Only the palette changes, in frame 1.
    seeds.emplace_back("tiny.fli", animation(fw::variant::fli, fw::delta_kind::automatic, 1, 1, 3));
    {
        // Row 0 changes at column 290 and row 1 at column 299, its last pixel. A packet's skip
        // count is one byte, so neither can be reached with one skip: 290 needs, for example, 255
        // and then 35, with a packet between them that changes nothing.
        std::vector<std::uint8_t> prev(300 * 2, 1), next = prev;
        next[290] = 5;
        next[599] = 6;
        seeds.emplace_back(
            "empty_packets.fli",
            one_frame(300, 2, {fw::make_chunk(FLIC_DELTA_FLI, *fw::encode_delta_fli(prev, next, 300, 2, true), true)}));
        // The same pair of pictures as a word delta, where the changes fall in the pixel pairs
        // that begin at columns 290 and 298, both still beyond a single skip.
        seeds.emplace_back(
            "long_skip.flc",
            one_frame(300, 2, {fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(prev, next, 300, 2), true)}));
    }
    {
        std::vector<std::uint8_t> img(9 * 4);
        for (std::size_t i = 0; i < img.size(); ++i) img[i] = static_cast<std::uint8_t>(i);
        fw::palette p{};
        // Entry 3's red at the top of the 6-bit range; every other component stays 0.
        p[9] = 63;
        seeds.emplace_back("black_copy.fli",
                           one_frame(9, 4,
                                     {fw::make_chunk(FLIC_BLACK, {}), fw::make_chunk(FLIC_FLI_COPY, img, true),
                                      fw::make_chunk(FLIC_COLOR_64, *fw::encode_colors(FLIC_COLOR_64, p), true),
                                      fw::make_chunk(FLIC_PSTAMP, fw::bytes{1, 2, 3, 4})}));
        // The last five bytes belong to the trailing empty frame record, so the first frame is
        // still complete and the file ends inside the second. Nothing in the header is adjusted to
        // the shorter length.
        const fw::bytes whole = seeds.back().second;
        seeds.emplace_back("cut.fli", fw::bytes(whole.begin(), whole.end() - 5));
    }
    return seeds;
}

// A frame that clears, loads a palette, and draws a diagonal through a
// picture of w x h, so that whatever part of it a page shows holds a line.
fw::bytes sized(std::uint16_t w, std::uint16_t h, std::uint16_t magic) {
    std::vector<std::uint8_t> image(std::size_t{w} * h, 0);
    // The | 1 keeps every pixel of the line different from the background 0, also where the index
    // wraps: i = 256 gives 1.
    for (std::size_t i = 0; i < w && i < h; ++i) image[i * w + i] = static_cast<std::uint8_t>(i | 1);
    std::vector<std::uint8_t> next = image;
    // The second frame differs in the last pixel alone, so its delta has to reach the very end of
    // the picture. An empty picture has no such pixel, and size() - 1 would wrap round.
    if (!next.empty()) next[next.size() - 1] ^= 0x5A;
    fw::palette p{};
    for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>((i * 5) & 63);
    fw::flic_file f;
    f.header.magic = magic;
    f.header.frames = 2;
    f.header.width = w;
    f.header.height = h;
    // The unit depends on the format: 1/70 s in an FLI file, milliseconds in an FLC file.
    f.header.speed = magic == FLIC_MAGIC_FLI ? 1 : 3;
    const fw::bytes colours = fw::make_chunk(FLIC_COLOR_256, *fw::encode_colors(FLIC_COLOR_256, p), true);
    if (magic == FLIC_MAGIC_FLC && image.size() > 4096) {
        // Big pictures: cleared, then the line as a delta, which skips the
        // empty rows, so the file stays small.
        const std::vector<std::uint8_t> black(image.size(), 0);
        // The delta is encoded against an all-zero picture, so the chunk that clears the buffer
        // must come before it. For 16 x 65535 only the first 16 rows hold a pixel of the line.
        f.add_frame({colours, fw::make_chunk(FLIC_BLACK, {}),
                     fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(black, image, w, h), true)});
    } else {
        f.add_frame({colours, fw::make_chunk(FLIC_BYTE_RUN, fw::encode_byte_run(image, w, h), true)});
    }
    // A picture without pixels has nothing to encode as a delta, so 0 x 0 and 320 x 0 get a
    // clearing chunk instead, as does every FLI file.
    if (magic == FLIC_MAGIC_FLC && w > 0 && h > 0)
        f.add_frame({fw::make_chunk(FLIC_DELTA_FLC, *fw::encode_delta_flc(image, next, w, h), true)});
    else
        f.add_frame({fw::make_chunk(FLIC_BLACK, {})});
    // The ring frame, not counted in header.frames.
    f.add_frame({});
    return f.build();
}

seed_list player_seeds() {
    seed_list seeds;
    seeds.emplace_back("anim.fli", animation(fw::variant::fli, fw::delta_kind::automatic, 32, 20, 4));
    seeds.emplace_back("anim.flc", animation(fw::variant::flc, fw::delta_kind::automatic, 17, 9, 4));
    struct size {
        const char* name;
        std::uint16_t w, h;
    };
    // The sizes step over the limits one at a time: 320 x 240, then one pixel more each way, then
    // the extremes of each dimension. The largest stay within the 1 MiB heap that fuzz_player.cpp
    // grants: 1024 x 1024 is exactly 1,048,576 bytes, 65535 x 16 is 16 fewer.
    for (const size& z :
         {size{"page.flc", 320, 240}, size{"past_page.flc", 321, 241}, size{"wide.flc", 2100, 20},
          size{"widest.flc", 65535, 16}, size{"tall.flc", 16, 800}, size{"tallest.flc", 16, 65535},
          size{"square.flc", 1024, 1024}, size{"one.flc", 1, 1}, size{"empty.flc", 0, 0}, size{"no_rows.flc", 320, 0}})
        seeds.emplace_back(z.name, sized(z.w, z.h, FLIC_MAGIC_FLC));
    // At 8,000 pixels this is above the 4,096 limit in sized, but the FLI magic still selects the
    // byte run.
    seeds.emplace_back("wide.fli", sized(1000, 8, FLIC_MAGIC_FLI));
    return seeds;
}

// fuzz_export.cpp's form: flags, width-1, height-1, frames-1, then per frame
// a delay, a palette step and a picture step; a transparent index after the
// header when flags bit 3 is set.
seed_list export_seeds() {
    seed_list seeds;
    // Bytes must be pushed in exactly the order the harness reads them, as one too many or too few
    // shifts the meaning of everything after it. Keep w and h within 1 to 64 and n within 1 to 8;
    // the harness reduces larger values by modulo, and the w * h pixels written here would no
    // longer match its picture.
    const auto frames = [](std::uint8_t flags, std::uint8_t w, std::uint8_t h, std::uint8_t n) {
        fw::bytes b{flags, static_cast<std::uint8_t>(w - 1), static_cast<std::uint8_t>(h - 1),
                    static_cast<std::uint8_t>(n - 1)};
        // The first picture uses indices 0 to 6, so index 3 does occur in it, at pixels 3, 10, 17
        // and so on.
        if (flags & 8) b.push_back(3);  // the transparent index
        for (int k = 0; k < n; ++k) {
            // In units of 1/100 ms: 0.07 ms for frame 0, 12.41 ms for frame 1, 24.75 ms for frame
            // 2. The delays thus lie on both sides of the 2 cs that check_gif demands as a
            // minimum.
            fw::put_u16(b, static_cast<std::uint16_t>(k * 1234 + 7));
            if (k == 0) {
                b.push_back(1);
                for (int i = 0; i < 768; ++i) b.push_back(static_cast<std::uint8_t>(i * 3));
            } else if (k % 2 == 1) {
                // Kind 2 with two entries: entry k becomes (1, 2, 3) and entry 200 becomes (9, 9,
                // 9).
                fw::put_bytes(b, {2, 2, static_cast<std::uint8_t>(k), 1, 2, 3, 200, 9, 9, 9});
            } else {
                b.push_back(0);
            }
            if (k == 0) {
                b.push_back(1);
                for (int i = 0; i < w * h; ++i) b.push_back(static_cast<std::uint8_t>(i % 7));
            } else if (k % 3 == 1) {
                // A rectangle at (k, 1). The harness adds 1 to the reduced size bytes, so in a 16
                // x 12 picture frame 1 gets 4 x 3 pixels of index 41, not 3 x 2.
                fw::put_bytes(b, {2, static_cast<std::uint8_t>(k), 1, 3, 2, static_cast<std::uint8_t>(k + 40)});
            } else if (k % 3 == 2) {
                // Two single pixels in opposite corners: index 200, whose colour an earlier odd
                // frame set, and index 0. In a 1 x 1 picture both hit the same pixel and the 0
                // remains.
                fw::put_bytes(b,
                              {3, 2, 0, 0, 200, static_cast<std::uint8_t>(w - 1), static_cast<std::uint8_t>(h - 1), 0});
            } else {
                // Frame 6 also keeps its palette, so it repeats frame 5 exactly; only the
                // eight-frame seed gets that far.
                b.push_back(0);
            }
        }
        return b;
    };
    // The first argument is the flags byte: 6 is loops with two threads, 5 is PNG with two
    // threads, 8 a transparent index in a GIF, 9 the same in a PNG.
    seeds.emplace_back("gif", frames(0, 16, 12, 6));
    seeds.emplace_back("gif_loops_threads", frames(6, 9, 5, 8));
    seeds.emplace_back("png", frames(1, 16, 12, 4));
    seeds.emplace_back("png_threads", frames(5, 1, 1, 3));
    seeds.emplace_back("gif_still", frames(0, 64, 64, 2));
    seeds.emplace_back("gif_transparent", frames(8, 16, 12, 6));
    seeds.emplace_back("png_transparent", frames(9, 7, 3, 2));
    return seeds;
}

// The adapter's trace of what `act` does, in fuzz/vga_ops.h's form, with a
// scanout and a sleep after it.
template <class Act>
fw::bytes traced(Act act) {
    // Both states are cleared before tracing starts, so a seed depends neither on the seeds made
    // before it nor records the reset itself.
    vga_reset();
    modex_state = {};
    vga_trace(true);
    act();
    const std::vector<vga_port_op> ops = vga_trace_take();
    vga_trace(false);
    vga_ops::writer w;
    // Counts the reads that directly follow a read of the same port; any other operation or port
    // sets it back to 0. The first read counts as 0, so a run of 1,000 keeps its first four.
    std::size_t same_reads = 0;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        const vga_port_op& o = ops[i];
        // Polling loops read one port thousands of times; a few reads keep
        // the pattern.
        same_reads =
            (o.kind == vga_port_op::in8 && i > 0 && ops[i - 1].kind == vga_port_op::in8 && ops[i - 1].port == o.port)
                ? same_reads + 1
                : 0;
        if (same_reads >= 4) continue;
        // Each operation is followed by operands of a fixed size, which must match what the reader
        // of this form expects. A read stores its port but not the value it returned.
        switch (o.kind) {
            case vga_port_op::out8:
                w.op(vga_ops::out8);
                w.port(o.port);
                w.byte(static_cast<std::uint8_t>(o.value));
                break;
            case vga_port_op::out16:
                w.op(vga_ops::out16);
                w.port(o.port);
                w.word(o.value);
                break;
            case vga_port_op::in8:
                w.op(vga_ops::in8);
                w.port(o.port);
                break;
            case vga_port_op::irq_off: w.op(vga_ops::irq_off); break;
            case vga_port_op::irq_on: w.op(vga_ops::irq_on); break;
            case vga_port_op::bios_mode:
                w.op(vga_ops::bios_mode);
                w.byte(static_cast<std::uint8_t>(o.value));
                break;
        }
    }
    // A few pixels through the window, so the scanout has a picture.
    for (std::uint16_t i = 0; i < 8; ++i) {
        w.op(vga_ops::window_write16);
        w.word(static_cast<std::uint16_t>(i * 81));
        w.word(static_cast<std::uint16_t>(0x0F01 + i));
    }
    w.op(vga_ops::scanout);
    w.op(vga_ops::sleep_us);
    // 20 ms is longer than one refresh at 60 or 70 Hz, so the second scanout belongs to a later
    // one.
    w.word(20'000);
    w.op(vga_ops::scanout);
    return w.bytes;
}

seed_list vga_seeds() {
    seed_list seeds;
    std::uint8_t palette[768];
    // The VGA's palette registers take 6 bits per component.
    for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i & 63);
    for (std::int16_t mode = 0; mode < MODEX_MODE_COUNT; ++mode)
        seeds.emplace_back("mode" + std::to_string(mode), traced([mode] { modex_set_mode(mode, 0); }));
    // Each action sets a mode first, because traced has just cleared modex_state.
    seeds.emplace_back("wide_flip", traced([] {
                           modex_set_mode(1, 2040);
                           modex_set_double_buffer(240);
                           modex_page_flip(8, 3);
                           modex_page_flip(0, 0);
                       }));
    // The palette is captured by reference, which is enough as traced runs the action before it
    // returns. None of the traced kinds is a memory write, so the line adds its port operations
    // but not its pixels.
    seeds.emplace_back("palette_line", traced([&palette] {
                           modex_set_mode(1, 320);
                           set_palette(palette);
                           modex_line(0, 0, 319, 239, 15, 0);
                       }));
    seeds.emplace_back("split", traced([] {
                           modex_set_mode(3, 0);
                           modex_set_split_screen(100);
                           modex_adjust_split_screen(50);
                           modex_hide_split_screen();
                       }));
    seeds.emplace_back("text", traced([] {
                           modex_set_mode(1, 0);
                           modex_text_mode();
                       }));
    return seeds;
}
}  // namespace

// Returns 2 for a wrong call or an unknown harness, before anything is written, and 1 when a file
// can't be written.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s flic|player|export|vga FOLDER\n", argv[0]);
        return 2;
    }
    const std::string harness = argv[1];
    const std::string dir = argv[2];
    seed_list seeds;
    if (harness == "flic")
        seeds = flic_seeds();
    else if (harness == "player")
        seeds = player_seeds();
    else if (harness == "export")
        seeds = export_seeds();
    else if (harness == "vga")
        seeds = vga_seeds();
    else {
        std::fprintf(stderr, "%s: no harness '%s'\n", argv[0], argv[1]);
        return 2;
    }
    // The first failure ends the run; seeds written before it stay in the folder.
    for (const auto& [name, bytes] : seeds) {
        const std::string path = dir + "/" + name;
        if (!fw::save_file(path, bytes)) {
            std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), std::strerror(errno));
            return 1;
        }
    }
    return 0;
}
