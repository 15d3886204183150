/*
 * Gives the export tests a second opinion on what the exporter wrote. GIF, PNG and WebP files are
 * decoded with giflib, libpng and libwebp into plain pictures, while the flic decoder turns the
 * input into the pictures they are measured against, which enlarged and as_shown can adapt first.
 * The comparisons return an empty string for a match and otherwise describe the first difference,
 * so a test can expect "" and print the reason. Readers of exported files record a test failure
 * and return what they have instead of throwing. The runners start the built program as a child
 * process and collect its output and status, and moving_block supplies repeatable input frames.
 */
#include "tests/export/support.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <utility>

#include <png.h>
#include <webp/demux.h>

#include "dos/dos.h"
#include "flic/flic.h"
#include "tests/support/indexed_png.h"

namespace export_test {

// Returns up to count pictures, and fewer, without recording a test failure, when the file does
// not open, is refused, or the decoder stops. Callers that need an exact number have to check the
// size. The decoder works on the global flic_state, so two files cannot be decoded side by side.
std::vector<picture> decode_frames(const std::string& path, std::size_t count) {
    std::vector<picture> out;
    dos_stream* f = dos_open_read(path.c_str());
    if (f == nullptr) return out;
    // Starts from a blank decoder state, so nothing from an earlier file carries over.
    flic_state = {};
    palette pal{};
    if (flic_open(nullptr, pal.data(), f) == FLIC_OK) {
        // The size is known only once flic_open has succeeded. The decoder draws into this memory
        // through flic_state.buffer, so the vector must stay alive and unresized during the loop.
        std::vector<std::uint8_t> buffer(static_cast<std::size_t>(flic_state.width) * flic_state.height);
        flic_state.buffer = buffer.data();
        // count is tested first, so no frame beyond the last wanted one is decoded. Each picture
        // takes its own copy of buffer and pal, which the next frame changes in place.
        while (out.size() < count && flic_next_frame() == 0)
            out.push_back(picture{flic_state.width, flic_state.height, buffer, pal});
    }
    dos_close(f);
    // The pixel buffer has already gone out of scope, so this also drops the pointer to it.
    flic_state = {};
    return out;
}

// Keeps palette indices rather than colours, so that compare_pictures can check index and palette
// separately.
picture read_png(const std::string& path) {
    indexed_png png = read_indexed_png(path);
    if (!png.error.empty()) {
        ADD_FAILURE() << png.error;
        return picture{};
    }
    picture pic;
    pic.width = png.width;
    pic.height = png.height;
    pic.pixels = std::move(png.indices);
    pic.colors = png.palette;
    return pic;
}

// Plays the GIF as a viewer would and records two views of each image. seen and opaque hold
// colours and coverage with disposal applied. shown holds the last index drawn at each pixel,
// ignores disposal, and pairs the whole canvas with the current image's table, so indices left by
// earlier images are read through that table too.
gif_file read_gif(const std::string& path) {
    gif_file out;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (gif == nullptr) {
        ADD_FAILURE() << path << ": " << GifErrorString(error);
        return out;
    }
    if (DGifSlurp(gif) != GIF_OK) {
        ADD_FAILURE() << path << ": " << GifErrorString(gif->Error);
        DGifCloseFile(gif, &error);
        return out;
    }
    out.width = gif->SWidth;
    out.height = gif->SHeight;
    // Entries past the end of a shorter table stay black, and a missing table gives an all-black
    // palette.
    auto colors_of = [](const ColorMapObject* map) {
        palette p{};
        for (int i = 0; map != nullptr && i < map->ColorCount && i < 256; ++i) {
            p[3 * static_cast<std::size_t>(i)] = map->Colors[i].Red;
            p[3 * static_cast<std::size_t>(i) + 1] = map->Colors[i].Green;
            p[3 * static_cast<std::size_t>(i) + 2] = map->Colors[i].Blue;
        }
        return p;
    };
    // The loop extension, wherever giflib filed it: with the first image.
    for (int i = 0; i < gif->ImageCount && i < 1; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        // The loop count sits in the sub-block after the NETSCAPE2.0 identifier, so the search
        // stops one short of the end and e + 1 is valid.
        for (int e = 0; e + 1 < s.ExtensionBlockCount; ++e) {
            const ExtensionBlock& b = s.ExtensionBlocks[e];
            if (b.Function == APPLICATION_EXT_FUNC_CODE && b.ByteCount == 11 &&
                std::memcmp(b.Bytes, "NETSCAPE2.0", 11) == 0) {
                const ExtensionBlock& d = s.ExtensionBlocks[e + 1];
                out.has_loop_extension = true;
                // The sub-block is the identifier 1 followed by a 16-bit little-endian count, in
                // which 0 means endless. A count of 5 would be the bytes 1, 5, 0 and leave this
                // false.
                out.loops_forever = d.ByteCount >= 3 && d.Bytes[0] == 1 && d.Bytes[1] == 0 && d.Bytes[2] == 0;
            }
        }
    }
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height));
    // The viewer's screen, in colours: each image drawn with its own table,
    // then disposed of as it asks before the next one is drawn.
    std::vector<std::uint8_t> seen(canvas.size() * 3), before_image;
    // One flag per pixel. Until an image covers it a pixel is transparent, although seen already
    // holds black there.
    std::vector<std::uint8_t> opaque(canvas.size(), 0), opaque_before;
    for (int i = 0; i < gif->ImageCount; ++i) {
        const SavedImage& s = gif->SavedImages[i];
        gif_frame f;
        GraphicsControlBlock gcb{};
        // Zero-initialising alone would name index 0 as transparent, which is a real colour. This
        // value, -1, matches no pixel.
        gcb.TransparentColor = NO_TRANSPARENT_COLOR;
        DGifSavedExtensionToGCB(gif, i, &gcb);
        f.delay_cs = gcb.DelayTime;
        f.transparent = gcb.TransparentColor;
        f.disposal = gcb.DisposalMode;
        f.left = s.ImageDesc.Left;
        f.top = s.ImageDesc.Top;
        f.width = s.ImageDesc.Width;
        f.height = s.ImageDesc.Height;
        f.local_table = s.ImageDesc.ColorMap != nullptr;
        // Has to come before the drawing and clearing loops, which index the canvas without
        // checking again. Leaving the loop still closes the file and returns the frames read so
        // far.
        if (f.left + f.width > out.width || f.top + f.height > out.height) {
            ADD_FAILURE() << path << ": image " << i + 1 << " lies outside the screen";
            break;
        }
        // An image's own table takes precedence over the global one.
        const ColorMapObject* map = f.local_table ? s.ImageDesc.ColorMap : gif->SColorMap;
        if (map == nullptr) {
            ADD_FAILURE() << path << ": image " << i + 1 << " has no colour table";
            break;
        }
        // Saved before drawing, because this disposal brings back the screen as it was without the
        // image.
        if (f.disposal == DISPOSE_PREVIOUS) before_image = seen, opaque_before = opaque;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x) {
                const std::uint8_t v = s.RasterBits[static_cast<std::size_t>(y) * static_cast<std::size_t>(f.width) +
                                                    static_cast<std::size_t>(x)];
                // A transparent pixel leaves index, colour and coverage from the earlier images in
                // place.
                if (v == f.transparent) continue;
                const std::size_t at = static_cast<std::size_t>(f.top + y) * static_cast<std::size_t>(out.width) +
                                       static_cast<std::size_t>(f.left + x);
                canvas[at] = v;
                opaque[at] = 1;
                // A pixel with an index beyond the table counts as covered but keeps its earlier
                // colour in seen, since there is no entry to read.
                if (v >= map->ColorCount) {
                    ADD_FAILURE() << path << ": image " << i + 1 << " uses index " << int{v} << " of a table of "
                                  << map->ColorCount;
                    continue;
                }
                seen[3 * at] = map->Colors[v].Red;
                seen[3 * at + 1] = map->Colors[v].Green;
                seen[3 * at + 2] = map->Colors[v].Blue;
            }
        // Taken after drawing and before disposal, which is the moment a viewer displays for the
        // length of delay_cs.
        f.seen = seen;
        f.opaque = opaque;
        // Clears only the image's own rectangle, and to transparent rather than to the file's
        // background colour.
        if (f.disposal == DISPOSE_BACKGROUND)
            for (int y = 0; y < f.height; ++y) {
                std::fill_n(opaque.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(f.top + y) *
                                                                             static_cast<std::size_t>(out.width) +
                                                                         static_cast<std::size_t>(f.left)),
                            f.width, std::uint8_t{0});
                std::fill_n(seen.begin() + static_cast<std::ptrdiff_t>(3 * (static_cast<std::size_t>(f.top + y) *
                                                                                static_cast<std::size_t>(out.width) +
                                                                            static_cast<std::size_t>(f.left))),
                            3 * f.width, std::uint8_t{0});
            }
        else if (f.disposal == DISPOSE_PREVIOUS)
            seen = before_image, opaque = opaque_before;
        f.shown.width = out.width;
        f.shown.height = out.height;
        f.shown.pixels = canvas;
        f.shown.colors = colors_of(f.local_table ? s.ImageDesc.ColorMap : gif->SColorMap);
        out.frames.push_back(std::move(f));
    }
    DGifCloseFile(gif, &error);
    return out;
}

// Looks each index up in the palette, giving three bytes per pixel. Index 255 reads bytes 765 to
// 767, the last of the 768.
std::vector<std::uint8_t> rgb_of(const picture& pic) {
    std::vector<std::uint8_t> out(pic.pixels.size() * 3);
    for (std::size_t i = 0; i < pic.pixels.size(); ++i)
        std::memcpy(&out[3 * i], &pic.colors[3 * static_cast<std::size_t>(pic.pixels[i])], 3);
    return out;
}

// Takes tightly packed RGB. width serves only to name the position: with width 320, byte 966 is
// pixel 322, reported as (2, 1).
std::string compare_rgb(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int width) {
    if (got.size() != want.size())
        return std::to_string(got.size() / 3) + " pixels, want " + std::to_string(want.size() / 3);
    const auto w = static_cast<std::size_t>(width);
    for (std::size_t i = 0; i < want.size(); i += 3)
        if (std::memcmp(&got[i], &want[i], 3) != 0)
            return "pixel (" + std::to_string(i / 3 % w) + ", " + std::to_string(i / 3 / w) + ") shows " +
                   std::to_string(got[i]) + ", " + std::to_string(got[i + 1]) + ", " + std::to_string(got[i + 2]) +
                   ", want " + std::to_string(want[i]) + ", " + std::to_string(want[i + 1]) + ", " +
                   std::to_string(want[i + 2]);
    return "";
}

// Indices must agree exactly, while palette components may differ in their low bits. With
// low_bits_ignored 2 the mask is 0xFC, so 0x83 and 0x80 count as equal.
std::string compare_pictures(const picture& got, const picture& want, int low_bits_ignored) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    for (std::size_t i = 0; i < want.pixels.size(); ++i)
        if (got.pixels[i] != want.pixels[i])
            return "pixel (" + std::to_string(i % static_cast<std::size_t>(want.width)) + ", " +
                   std::to_string(i / static_cast<std::size_t>(want.width)) + ") is " + std::to_string(got.pixels[i]) +
                   ", want " + std::to_string(want.pixels[i]);
    const auto mask = static_cast<std::uint8_t>(0xFF << low_bits_ignored);
    for (std::size_t i = 0; i < 768; ++i)
        if ((got.colors[i] & mask) != (want.colors[i] & mask))
            return "palette entry " + std::to_string(i / 3) + " component " + "RGB"[i % 3] + " is " +
                   std::to_string(got.colors[i]) + ", want " + std::to_string(want.colors[i]);
    return "";
}

// Nearest-neighbour scaling on indices, so no new colours appear and the palette carries over
// unchanged.
picture enlarged(const picture& pic, int out_width, int out_height) {
    picture out{out_width, out_height, {}, pic.colors};
    out.pixels.resize(static_cast<std::size_t>(out_width) * static_cast<std::size_t>(out_height));
    for (int y = 0; y < out_height; ++y)
        for (int x = 0; x < out_width; ++x) {
            // Multiplying before dividing lets factors that are not whole work: from 3 to 4
            // pixels, the columns 0, 1, 2, 3 read 0, 0, 1, 2. The result stays below pic.width
            // because x is below out_width.
            const long sx = static_cast<long>(x) * pic.width / out_width;
            const long sy = static_cast<long>(y) * pic.height / out_height;
            out.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(out_width) +
                       static_cast<std::size_t>(x)] = pic.pixels[static_cast<std::size_t>(sy * pic.width + sx)];
        }
    return out;
}

// Pixels of the transparent index get alpha 0 but keep their palette colour. A value outside 0 to
// 255, such as -1, leaves the whole picture opaque.
rgba_picture as_shown(const picture& pic, int transparent) {
    rgba_picture out{pic.width, pic.height, std::vector<std::uint8_t>(pic.pixels.size() * 4)};
    for (std::size_t i = 0; i < pic.pixels.size(); ++i) {
        const std::uint8_t v = pic.pixels[i];
        std::memcpy(&out.rgba[4 * i], &pic.colors[3 * std::size_t{v}], 3);
        out.rgba[4 * i + 3] = v == transparent ? 0 : 255;
    }
    return out;
}

// Alpha has to match everywhere, but colour counts only where the wanted pixel is visible, since
// writers may store anything under full transparency.
std::string compare_rgba(const rgba_picture& got, const rgba_picture& want) {
    if (got.width != want.width || got.height != want.height)
        return "size " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", want " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    if (got.rgba.size() != want.rgba.size()) return "wrong number of bytes";
    for (std::size_t i = 0; i < want.rgba.size(); i += 4) {
        const bool shown = want.rgba[i + 3] != 0;
        if (got.rgba[i + 3] == want.rgba[i + 3] && (!shown || std::memcmp(&got.rgba[i], &want.rgba[i], 3) == 0))
            continue;
        auto text = [&](const std::vector<std::uint8_t>& p) {
            return std::to_string(p[i]) + ", " + std::to_string(p[i + 1]) + ", " + std::to_string(p[i + 2]) + ", " +
                   std::to_string(p[i + 3]);
        };
        const std::size_t at = i / 4;
        return "pixel (" + std::to_string(at % static_cast<std::size_t>(want.width)) + ", " +
               std::to_string(at / static_cast<std::size_t>(want.width)) + ") shows " + text(got.rgba) + ", want " +
               text(want.rgba);
    }
    return "";
}

// Reads a PNG of whatever colour type as RGBA. indexed may be null; otherwise it reports whether
// the file itself had a palette.
rgba_picture read_png_rgba(const std::string& path, bool* indexed) {
    rgba_picture out;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        ADD_FAILURE() << path << ": " << image.message;
        return out;
    }
    // Must be read before the next line replaces the file's format with the requested one.
    if (indexed != nullptr) *indexed = (image.format & PNG_FORMAT_FLAG_COLORMAP) != 0;
    image.format = PNG_FORMAT_RGBA;
    out.width = static_cast<int>(image.width);
    out.height = static_cast<int>(image.height);
    // PNG_IMAGE_SIZE depends on image.format, so the buffer is sized only after RGBA has been set.
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        ADD_FAILURE() << path << ": " << image.message;
        png_image_free(&image);
        return rgba_picture{};
    }
    return out;
}

// Collects whole composed canvases, not the partial rectangles a file may store. A file that
// cannot be opened gives no bytes and is reported as not being WebP.
webp_file read_webp(const std::string& path) {
    webp_file out;
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only points into bytes, which therefore has to outlive the decoder and the demuxer.
    const WebPData data{bytes.data(), bytes.size()};
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) {
        ADD_FAILURE() << "libwebp version mismatch";
        return out;
    }
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (decoder == nullptr) {
        ADD_FAILURE() << path << ": not a WebP file libwebp reads";
        return out;
    }
    WebPAnimInfo info;
    WebPAnimDecoderGetInfo(decoder, &info);
    out.width = static_cast<int>(info.canvas_width);
    out.height = static_cast<int>(info.canvas_height);
    out.loop_count = static_cast<int>(info.loop_count);
    // The loop count as the container states it, through the demuxer: a
    // still picture has no ANIM chunk.
    if (WebPDemuxer* demux = WebPDemux(&data)) {
        // Without the animation flag, loop_count stays as the decoder reported it.
        if ((WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS) & ANIMATION_FLAG) != 0)
            out.loop_count = static_cast<int>(WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT));
        WebPDemuxDelete(demux);
    }
    // The decoder gives the time at which each frame ends, counted from the start. Ends of 100,
    // 200 and 350 ms become durations of 100, 100 and 150.
    int previous_end = 0;
    while (WebPAnimDecoderHasMoreFrames(decoder)) {
        std::uint8_t* pixels = nullptr;
        int end_ms = 0;
        if (!WebPAnimDecoderGetNext(decoder, &pixels, &end_ms)) {
            ADD_FAILURE() << path << ": frame " << out.frames.size() + 1 << " does not decode";
            break;
        }
        rgba_picture frame{out.width, out.height, {}};
        // The pixels belong to the decoder and are overwritten by the next frame, hence the copy.
        frame.rgba.assign(pixels,
                          pixels + static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4);
        out.frames.push_back(std::move(frame));
        out.durations_ms.push_back(end_ms - previous_end);
        previous_end = end_ms;
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

// Turns a GIF frame into the form compare_rgba takes, with coverage as alpha 255 or 0. frame
// counts from 0 and must be below gif.frames.size().
rgba_picture gif_shown(const gif_file& gif, std::size_t frame) {
    const gif_frame& f = gif.frames[frame];
    rgba_picture out{gif.width, gif.height, std::vector<std::uint8_t>(f.opaque.size() * 4)};
    for (std::size_t i = 0; i < f.opaque.size(); ++i) {
        std::memcpy(&out.rgba[4 * i], &f.seen[3 * i], 3);
        out.rgba[4 * i + 3] = f.opaque[i] != 0 ? 255 : 0;
    }
    return out;
}

// Returns while the program is still running, so the caller can signal it and must collect it with
// wait_program. out and err are paths of log files.
pid_t start_export(const std::vector<std::string>& args, const std::string& out, const std::string& err) {
    std::vector<std::string> argv{KORVELIN_EXPORT_EXE};
    argv.insert(argv.end(), args.begin(), args.end());
    return start_program(std::move(argv), "/dev/null", out, err);
}

// The logs are read only after the program has ended, so they are complete, and into strings,
// because the scratch directory does not outlive the call.
program_result run_program(const std::vector<std::string>& args) {
    scratch_dir logs;
    program_result r;
    r.status = wait_program(start_export(args, logs / "out", logs / "err"));
    r.out = read_text(logs / "out");
    r.err = read_text(logs / "err");
    return r;
}

// Standard output and standard error share the terminal, so both end up in r.out in the order
// written, and err stays empty.
program_result run_on_terminal(const std::vector<std::string>& args) {
    std::vector<std::string> words{KORVELIN_EXPORT_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    // These pointers lead into words, which must not change afterwards. Preparing the list before
    // the fork leaves the child nothing to do but execv, or exit with 127 if that fails.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    program_result r;
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    // No terminal could be had, so the result goes back with its initial status.
    if (pid < 0) return r;
    if (pid == 0) {
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    char buffer[256];
    // Reading comes before waiting, because a child that fills the terminal's buffer would block
    // and never end. On Linux the read fails once the child's side is closed, so an error is the
    // normal end here.
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        r.out.append(buffer, static_cast<std::size_t>(n));
    ::close(terminal);
    r.status = wait_program(pid);
    return r;
}

// Draws a 9 by 6 block moving over horizontal stripes, with a palette that turns now and then.
// This gives an exporter small changed areas, unchanged background and palette changes to deal
// with.
std::vector<fw::animation_frame> moving_block(int width, int height, int frames, int step, int palette_every) {
    std::vector<fw::animation_frame> out;
    fw::palette base{};
    // The fixed seed gives the same colours on every run.
    std::mt19937 random(7);
    for (auto& c : base) c = static_cast<std::uint8_t>(random() & 0xFC);  // survives a 6-bit palette
    for (int f = 0; f < frames; ++f) {
        fw::animation_frame frame;
        frame.image.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
        // Stripes four rows high cycle through the indices 1 to 8, so row 32 starts again at 1.
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                frame.image[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(1 + (y / 4) % 8);
        // The block moves step pixels right and half of that down per frame, and wraps to the
        // opposite edge. max keeps the divisor from being zero.
        const int bx = (f * step) % std::max(1, width), by = (f * step / 2) % std::max(1, height);
        // A block reaching past the right or bottom edge is cut off there. Its indices, 200 to
        // 206, never meet those of the stripes.
        for (int y = by; y < std::min(height, by + 6); ++y)
            for (int x = bx; x < std::min(width, bx + 9); ++x)
                frame.image[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(200 + (x + y) % 7);
        // With palette_every 5, frames 0 to 4 use the base palette. From frame 5, entry 0 takes
        // the colour of base entry 1 and entry 255 that of base entry 0. Zero or less keeps one
        // palette throughout.
        const int turn = palette_every > 0 ? f / palette_every : 0;
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < 3; ++c)
                frame.colors[3 * static_cast<std::size_t>(i) + c] =
                    base[3 * static_cast<std::size_t>((i + turn) % 256) + c];
        out.push_back(std::move(frame));
    }
    return out;
}

}  // namespace export_test
