// libFuzzer harness for the exporter's encoders: any input describes a few
// small frames (pictures of palette indices, palettes, delays), which go
// through the GIF or the PNG sink into a private folder of this process.
// Every output is read back, the GIF with giflib (its images composed over
// each other as a viewer does) and the PNGs with libpng, and must give back
// the frames exactly, one frame per frame given: the GIF the same colour in
// every pixel (its indices are its own), each PNG the same indices and the
// same 256 colours.
//
// The input (missing bytes read as 0):
//   flags      bit 0 PNG (else GIF), bit 1 loops, bit 2 two encoder threads,
//              bit 3 a transparent index
//   width-1, height-1, frames-1   (6, 6 and 3 bits: up to 64 x 64, 8 frames)
//   the transparent index, when bit 3 is set
// then for each frame a delay (16 bits, in 1/100 ms), a palette step and a
// picture step, each a kind byte and its bytes:
//   palette: 0 as before; 1 all 768 bytes; 2 a count n, then n entries
//            (index, r, g, b)
//   picture: 0 as before; 1 every pixel; 2 a rectangle (x, y, w, h, index);
//            3 a count n, then n pixels (x, y, index)
#include <gif_lib.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/indexed_png.h"
#include "tools/export/export.h"
#include "tools/export/frame_sink.h"

namespace ke = korvelin_export;
namespace fs = std::filesystem;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "fuzz_export: %s\n", what);
    __builtin_trap();
}

struct input {
    const std::uint8_t* p;
    const std::uint8_t* end;
    std::uint8_t byte() { return p < end ? *p++ : 0; }
    std::uint16_t word() {
        const std::uint8_t lo = byte();
        return static_cast<std::uint16_t>(lo | (byte() << 8));
    }
};

struct frame {
    std::vector<std::uint8_t> pixels;
    std::array<std::uint8_t, 768> palette{};
    std::int64_t delay_ns = 0;
};

std::vector<frame> read_frames(input& in, int width, int height, int count) {
    std::vector<frame> frames;
    frame f;
    f.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    for (int k = 0; k < count; ++k) {
        f.delay_ns = std::int64_t{in.word()} * 10'000;
        switch (in.byte() % 3) {
            case 1:
                for (auto& c : f.palette) c = in.byte();
                break;
            case 2:
                for (int n = in.byte(); n > 0; --n) {
                    const std::size_t i = in.byte();
                    for (int c = 0; c < 3; ++c) f.palette[3 * i + c] = in.byte();
                }
                break;
            default: break;
        }
        switch (in.byte() % 4) {
            case 1:
                for (auto& v : f.pixels) v = in.byte();
                break;
            case 2: {
                const int x = in.byte() % width, y = in.byte() % height;
                const int w = in.byte() % (width - x) + 1, h = in.byte() % (height - y) + 1;
                const std::uint8_t v = in.byte();
                for (int r = y; r < y + h; ++r)
                    std::memset(&f.pixels[static_cast<std::size_t>(r) * width + x], v, static_cast<std::size_t>(w));
                break;
            }
            case 3:
                for (int n = in.byte(); n > 0; --n) {
                    const int x = in.byte() % width, y = in.byte() % height;
                    f.pixels[static_cast<std::size_t>(y) * width + x] = in.byte();
                }
                break;
            default: break;
        }
        frames.push_back(f);
    }
    return frames;
}

// The process's own folder, made once, removed at exit.
const fs::path& private_folder() {
    static const fs::path folder = [] {
        std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        std::string name = base + "/korvelin-fuzz-export-XXXXXX";
        if (mkdtemp(name.data()) == nullptr) fail("cannot make a private folder");
        std::atexit([] { fs::remove_all(private_folder()); });
        return fs::path(name);
    }();
    return folder;
}

// The colours a viewer shows after each image of the GIF, RGB per pixel:
// each image drawn over the screen with its own table (transparent pixels
// leave the screen as it is), then disposed of as it asks.
// A pixel of the transparent index must show nothing at all.
void check_gif(const std::string& path, int width, int height, bool loops, int transparent,
               const std::vector<frame>& frames) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) fail("giflib cannot open the GIF");
    if (DGifSlurp(gif) != GIF_OK) fail("giflib cannot read the GIF");
    if (gif->SWidth != width || gif->SHeight != height) fail("the GIF's screen has another size");
    if (gif->ImageCount != static_cast<int>(frames.size())) fail("the GIF holds another number of images");
    bool loop_extension = false;
    for (int e = 0; gif->ImageCount > 0 && e < gif->SavedImages[0].ExtensionBlockCount; ++e) {
        const ExtensionBlock& b = gif->SavedImages[0].ExtensionBlocks[e];
        if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
            std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0)
            loop_extension = true;
    }
    if (loop_extension != loops) fail("the GIF's loop extension is not as asked");

    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    std::vector<std::uint8_t> seen(3 * pixels, 0), before;
    std::vector<bool> drawn(pixels, false), drawn_before;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        GraphicsControlBlock gcb{};
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        if (gcb.DelayTime < 2) fail("a GIF delay is under 2 cs");
        const GifImageDesc& d = s.ImageDesc;
        if (d.Left < 0 || d.Top < 0 || d.Width < 1 || d.Height < 1 || d.Left + d.Width > width ||
            d.Top + d.Height > height)
            fail("a GIF image lies outside the screen");
        const ColorMapObject* map = d.ColorMap != nullptr ? d.ColorMap : gif->SColorMap;
        if (map == nullptr) fail("a GIF image has no colour table");
        if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            before = seen;
            drawn_before = drawn;
        }
        for (int y = 0; y < d.Height; ++y)
            for (int x = 0; x < d.Width; ++x) {
                const int v = s.RasterBits[static_cast<std::size_t>(y) * d.Width + x];
                if (v == gcb.TransparentColor) continue;
                if (v >= map->ColorCount) fail("a GIF image uses an index past its colour table");
                const std::size_t at = 3 * (static_cast<std::size_t>(d.Top + y) * width + d.Left + x);
                seen[at] = map->Colors[v].Red;
                seen[at + 1] = map->Colors[v].Green;
                seen[at + 2] = map->Colors[v].Blue;
                drawn[at / 3] = true;
            }
        const frame& want = frames[static_cast<std::size_t>(i)];
        for (std::size_t p = 0; p < pixels; ++p) {
            if (want.pixels[p] == transparent) {
                if (drawn[p]) fail("a GIF frame shows a colour where the frame given is transparent");
            } else if (!drawn[p] || std::memcmp(&seen[3 * p], &want.palette[3 * std::size_t{want.pixels[p]}], 3) != 0) {
                fail("a GIF frame shows other colours than the frame given");
            }
        }
        if (gcb.DisposalMode == DISPOSE_BACKGROUND) {
            for (int y = 0; y < d.Height; ++y)
                for (int x = 0; x < d.Width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(d.Top + y) * width + d.Left + x;
                    drawn[at] = false;
                    std::memset(&seen[3 * at], 0, 3);
                }
        } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
            seen = before;
            drawn = drawn_before;
        }
    }
    DGifCloseFile(gif, &error);
}

void check_pngs(const ke::name_pattern& pattern, int width, int height, const std::vector<frame>& frames) {
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const indexed_png png = read_indexed_png(ke::format_name(pattern, i + 1));
        if (!png.error.empty()) fail(png.error.c_str());
        if (png.width != width || png.height != height) fail("a PNG has another size");
        if (png.indices != frames[i].pixels) fail("a PNG shows other indices");
        if (png.palette != frames[i].palette) fail("a PNG shows other colours");
    }
    if (fs::exists(ke::format_name(pattern, frames.size() + 1))) fail("a PNG more than the frames given");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    input in{data, data + size};
    const std::uint8_t flags = in.byte();
    const bool png = (flags & 1) != 0;
    const bool loops = (flags & 2) != 0;
    const unsigned threads = (flags & 4) != 0 ? 2 : 1;
    const int width = in.byte() % 64 + 1;
    const int height = in.byte() % 64 + 1;
    const int count = in.byte() % 8 + 1;
    const int transparent = (flags & 8) != 0 ? in.byte() : -1;
    const std::vector<frame> frames = read_frames(in, width, height, count);

    const fs::path& folder = private_folder();
    const ke::file_identity no_input{};
    const std::string gif_path = (folder / "out.gif").string();
    const ke::name_pattern pattern{(folder / "frame").string(), ".png", 3};
    {
        ke::sink_options options;
        options.threads = threads;
        options.transparent = transparent;
        auto sink = png ? ke::make_png_sink(pattern, width, height, options, no_input)
                        : ke::make_gif_sink(gif_path, width, height, loops, options, no_input);
        for (const frame& f : frames) sink->add(f.pixels.data(), f.palette.data(), f.delay_ns);
        sink->finish();
    }
    if (png)
        check_pngs(pattern, width, height, frames);
    else
        check_gif(gif_path, width, height, loops, transparent, frames);

    // Nothing but the outputs: no temporary left beside them. The folder
    // itself stays, made by mkdtemp for this process alone.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) files.push_back(entry.path());
    if (files.size() != (png ? frames.size() : 1)) fail("the folder holds other files than the outputs");
    for (const auto& f : files) fs::remove(f);
    return 0;
}
